// Drives the codec stages over temporary files: the encoders as the packer
// runs them, and unpack_entry over stored data with a made-up header.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "codec/crunch.h"
#include "codec/squeeze.h"
#include "codec/stages.h"
#include "packer/unpack.h"
#include "reference/reference.h"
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

// The key of the password in force, as the program's stages take it.
inline StoredOutput stored_to(DosFile* out) { return StoredOutput{out, Garble{password_key()}}; }

// Crunches a packed stream a byte at a time (`block` 0) or through the
// packer's block coder in blocks of `block` bytes; returns the data.
inline std::string crunched_in_blocks(const std::string& stream, std::size_t block) {
    std::vector<uint16_t> table(CRUNCH_TABLE_SLOTS);
    CrunchCoder coder;
    crunch_reserve(coder);
    return capture([&](DosFile* out) {
        StoredOutput stored = stored_to(out);
        crunch_start(coder, stored);
        const auto* p = reinterpret_cast<const unsigned char*>(stream.data());
        if (block == 0) {
            for (unsigned char c : stream) crunch_byte(coder, c, stored, table.data());
        } else {
            for (std::size_t at = 0; at < stream.size(); at += block)
                crunch_block(coder, p + at, std::min(block, stream.size() - at), stored, table.data());
        }
        crunch_close(coder, stored);
    });
}

inline void set_password(const char* password) {
    settings.has_password = password != nullptr;
    settings.password = password ? password : "";
}

// The packed stream of `data`, and the CRC and length the encoder read.
struct PackedStream {
    std::string bytes;
    uint16_t crc = 0;
    uint32_t length = 0;
};

inline PackedStream packed_stream_of(const std::string& data) {
    InputFile in(data);
    reference::RunEncoder e;
    PackedStream s;
    for (int c; (c = reference::run_encode_next(e, in.f)) >= 0;) s.bytes += static_cast<char>(c);
    s.crc = e.crc;
    s.length = e.length;
    return s;
}

inline std::string packed_stream(const std::string& data) { return packed_stream_of(data).bytes; }

struct Encoded {
    std::string bytes;
    int32_t size = -1;      // what the coder said it would write
};

inline Encoded packed_data(const std::string& data) {
    std::string stream = packed_stream(data);
    Encoded e;
    e.bytes = capture([&](DosFile* out) {
        StoredOutput stored = stored_to(out);
        for (unsigned char c : stream) put_stored(stored, c);
    });
    e.size = static_cast<int32_t>(e.bytes.size());
    return e;
}

inline Encoded squeezed_data(const std::string& data) {
    InputFile in(data);
    Encoded e;
    SqueezeState squeeze;
    squeeze_clear(squeeze);
    for (unsigned char c : packed_stream(data)) squeeze_count(squeeze, c);
    e.size = squeeze_build(squeeze);
    int32_t written = -1;
    e.bytes = capture([&](DosFile* out) {
        StoredOutput stored = stored_to(out);
        written = reference::squeeze_write(squeeze, in.f, stored);
    });
    if (written != static_cast<int32_t>(e.bytes.size())) e.size = -2;
    return e;
}

// Crunches a packed stream as it is (not a file).
inline Encoded crunched_stream(const std::string& stream) {
    std::vector<uint16_t> table(CRUNCH_TABLE_SLOTS);
    CrunchCoder coder;
    crunch_reserve(coder);
    Encoded e;
    e.bytes = capture([&](DosFile* out) {
        StoredOutput stored = stored_to(out);
        crunch_start(coder, stored);
        for (unsigned char c : stream) crunch_byte(coder, c, stored, table.data());
        e.size = crunch_close(coder, stored);
    });
    return e;
}

inline Encoded crunched_data(const std::string& data) { return crunched_stream(packed_stream(data)); }

inline uint16_t crc_of(const std::string& data) {
    uint16_t crc = 0;
    for (unsigned char c : data) crc = crc16_update(crc, c);
    return crc;
}

// What a packed stream expands to through the run decoder.
inline std::string run_expanded(const std::string& stream) {
    auto sink = std::make_unique<UnpackSink>();
    return capture([&](DosFile* out) {
        sink->file = out;
        for (unsigned char c : stream) unpack_run(*sink, c);
        unpack_flush(*sink);
    });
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
    current_method = static_cast<Method>(method);
    Unpacked u;
    // One unpacker for all, as a command's walk keeps one for its entries.
    static std::unique_ptr<Unpacker> unpacker = make_unpacker(work_area);
    u.bytes = capture([&](DosFile* out) { u.result = unpack_entry(*unpacker, in.f, out, header); });
    u.end = dos_tell(in.f);
    return u;
}

} // namespace codectest
