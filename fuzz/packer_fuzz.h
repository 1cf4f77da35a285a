// What the whole-packer fuzzers share: arbitrary data packed through
// pack_entry as the add command packs a file (the work file made and deleted
// in a scratch directory, every method or one forced, with or without a
// password), and the entry so written read back through unpack_entry. Each
// input gets coders and an unpacker of its own.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "codec_fuzz.h"
#include "helpfile/entry.h"
#include "packer/pack.h"
#include "packer/unpack.h"
#include "run/settings.h"

namespace packerfuzz {

using namespace yol;
using codecfuzz::expect;
using codecfuzz::ScratchFile;

// The parameters of an input, from its first byte.
struct Choice {
    int forced = 0;           // 0, 2, 3, 4 or 8
    bool password = false;
    bool to_memory = false;   // the entry goes to a stream in memory
    bool stretched = false;   // the data repeated past the size at which two threads analyse
};

inline Choice choice_of(uint8_t b) {
    static const int FORCED[] = {0, 2, 3, 4, 8, 0, 0, 0};
    return Choice{FORCED[b & 7], (b & 8) != 0, (b & 16) != 0, (b & 0xE0) == 0xE0};
}

inline void use(const Choice& c) {
    settings = RunSettings{};
    settings.show_progress = false;
    settings.show_warnings = false;
    settings.forced_method = c.forced;
    settings.has_password = c.password;
    settings.password = c.password ? "SECRET" : "";
}

// The data of an input: its bytes after the first, stretched on request.
inline std::string data_of(const uint8_t* data, size_t size, const Choice& c) {
    std::string body(reinterpret_cast<const char*>(data + 1), size - 1);
    if (!c.stretched || body.empty()) return body;
    std::string out;
    while (out.size() < 300 * 1024) out += body;
    return out;
}

struct PackedEntry {
    EntryHeader header;
    int method = 0;
    std::string stored;       // the entry's stored data
};

// Packs `file` (a scratch file holding the data) as one entry.
inline PackedEntry pack(const Choice& c, DosFile& file, ScratchFile& help) {
    auto coders = std::make_unique<PackerState>();
    int32_t bytes_free = 0;
    DosFile memory;
    DosFile* out = &help.fresh();
    if (c.to_memory) {
        dos_open_memory(memory);
        out = &memory;
    }
    EntryHeader header;
    std::strcpy(header.name, "FUZZ.DAT");
    header.date = 0x146A;
    PackCall call;
    expect(pack_entry(*coders, call, file, out, header, bytes_free) == PackOutcome::written, "entry not written");
    pack_entry_end(call, header);

    PackedEntry e;
    e.header = header;
    e.method = method_number(current_method);
    std::string bytes;
    if (c.to_memory) {
        std::vector<unsigned char> v = dos_take_memory(memory);
        bytes.assign(v.begin(), v.end());
    } else {
        dos_flush(*out);
        dos_seek(*out, 0, 0);
        for (int ch; (ch = dos_getc(*out)) >= 0;) bytes += static_cast<char>(ch);
    }
    const std::size_t at = 2 + HEADER_SIZE;
    expect(bytes.size() == at + static_cast<std::size_t>(header.stored_size), "entry size");
    expect(static_cast<unsigned char>(bytes[0]) == ENTRY_MARKER && bytes[1] == e.method, "entry marker");
    e.stored = bytes.substr(at);
    return e;
}

// Unpacks stored data as the entry of `header`; returns unpack_entry's verdict
// and the bytes it wrote.
inline int unpack(const PackedEntry& e, const std::string& stored, ScratchFile& in_file, ScratchFile& out_file,
                  std::string& produced) {
    DosFile& in = in_file.hold(stored + "\x1A");
    DosFile& out = out_file.fresh();
    EntryHeader header = e.header;
    header.stored_size = static_cast<int32_t>(stored.size());
    current_method = static_cast<Method>(e.method);
    std::unique_ptr<Unpacker> unpacker = make_unpacker(work_area);
    int result = unpack_entry(*unpacker, in, &out, header);
    expect(result == 0 || result == 1, "verdict");
    int64_t end = dos_tell(in);
    if (e.method == 4)
        expect(end <= header.stored_size, "read beyond the stored data");
    else
        expect(end == header.stored_size, "not after the stored data");
    dos_flush(out);
    dos_seek(out, 0, 0);
    produced.clear();
    for (int ch; (ch = dos_getc(out)) >= 0;) produced += static_cast<char>(ch);
    return result;
}

} // namespace packerfuzz
