// Drives the codec stages over temporary files: the encoders as the packer
// runs them, and unpack_entry over stored data with a made-up header.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "codec/crunch.h"
#include "codec/squeeze.h"
#include "codec/stages.h"
#include "packer/unpack.h"
#include "run/settings.h"
#include "support/harness.h"

namespace codectest {

using namespace yol;

// A file of `data` opened for reading, removed at the end.
struct InputFile {
    yoltest::ScratchDir dir;
    DosFile f;
    explicit InputFile(const std::string& data) {
        dir.write("IN", data);
        dos_open_read(f, dir.at("IN"));
    }
};

// Runs `fill` with an output stream on a temporary file; returns its bytes.
template <class Fill>
std::string capture(Fill fill) {
    yoltest::ScratchDir dir;
    DosFile out;
    dos_create(out, dir.at("OUT"));
    fill(&out);
    dos_close(out);
    return dir.read("OUT");
}

// Crunches a packed stream a byte at a time (`block` 0) or through the
// packer's block coder in blocks of `block` bytes; returns the data.
inline std::string crunched_in_blocks(const std::string& stream, std::size_t block) {
    std::vector<uint16_t> table(CRUNCH_TABLE_SLOTS);
    return capture([&](DosFile* out) {
        garble_reset();
        crunch_start(out);
        const auto* p = reinterpret_cast<const unsigned char*>(stream.data());
        if (block == 0) {
            for (unsigned char c : stream) crunch_byte(c, out, table.data());
        } else {
            for (std::size_t at = 0; at < stream.size(); at += block)
                crunch_block(p + at, std::min(block, stream.size() - at), out, table.data());
        }
        crunch_close(out);
    });
}

inline void set_password(const char* password) {
    settings.has_password = password != nullptr;
    settings.password = password ? password : "";
}

inline std::string packed_stream(const std::string& data) {
    InputFile in(data);
    run_encoder.state = 0;
    pack_tally = PackTally{};
    std::string s;
    for (int c; (c = run_encode_next(in.f)) >= 0;) s += static_cast<char>(c);
    return s;
}

struct Encoded {
    std::string bytes;
    int32_t size = -1;      // what the coder said it would write
};

inline Encoded packed_data(const std::string& data) {
    InputFile in(data);
    Encoded e;
    run_encoder.state = 0;
    pack_tally = PackTally{};
    garble_reset();
    e.bytes = capture([&](DosFile* out) {
        for (int c; (c = run_encode_next(in.f)) >= 0;) put_stored(c, out);
    });
    e.size = static_cast<int32_t>(e.bytes.size());
    return e;
}

inline Encoded squeezed_data(const std::string& data) {
    InputFile in(data);
    Encoded e;
    squeeze_clear();
    run_encoder.state = 0;
    for (int c; (c = run_encode_next(in.f)) >= 0;) squeeze_count(c);
    e.size = squeeze_build();
    dos_seek(in.f, 0, 0);
    run_encoder.state = 0;
    garble_reset();
    int32_t written = -1;
    e.bytes = capture([&](DosFile* out) { written = squeeze_write(in.f, out); });
    if (written != static_cast<int32_t>(e.bytes.size())) e.size = -2;
    return e;
}

// Crunches a packed stream as it is (not a file).
inline Encoded crunched_stream(const std::string& stream) {
    std::vector<uint16_t> table(CRUNCH_TABLE_SLOTS);
    Encoded e;
    garble_reset();
    e.bytes = capture([&](DosFile* out) {
        crunch_start(out);
        for (unsigned char c : stream) crunch_byte(c, out, table.data());
        e.size = crunch_close(out);
    });
    return e;
}

inline Encoded crunched_data(const std::string& data) { return crunched_stream(packed_stream(data)); }

inline uint16_t crc_of(const std::string& data) {
    uint16_t crc = 0;
    for (unsigned char c : data) crc = crc16_update(crc, c);
    return crc;
}

struct Unpacked {
    int result = -1;
    std::string bytes;
    int64_t end = -1;       // input position after unpack_entry
};

// unpack_entry over `stored` (followed in the file by `trailer`) as an entry
// of `method` whose header says `crc`.
inline Unpacked unpack(const std::string& stored, int method, uint16_t crc,
                       const std::string& trailer = "\x1A") {
    InputFile in(stored + trailer);
    EntryHeader header;
    std::snprintf(header.name, sizeof header.name, "ENTRY.DAT");
    header.stored_size = static_cast<int32_t>(stored.size());
    header.crc = crc;
    current_method = static_cast<int8_t>(method);
    Unpacked u;
    u.bytes = capture([&](DosFile* out) { u.result = unpack_entry(in.f, out, header); });
    u.end = dos_tell(in.f);
    return u;
}

} // namespace codectest
