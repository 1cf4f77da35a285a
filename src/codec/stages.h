// The byte stages between files and coders, and run-length packing.
//
// Packed stream: any byte but 0x90 stands for itself; 0x90 0x00 is one 0x90;
// 0x90 n (n = 1..255) is n - 1 more copies of the byte before the marker.
//
// Every stage keeps its state in a record its caller owns and passes.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "codec/crc16.h"
#include "codec/garble.h"
#include "platform/dosfile.h"

namespace yol {

// The block stages and coders take up to eight bytes at once as one word,
// its first byte lowest.
static_assert(std::endian::native == std::endian::little, "the block stages need a little-endian machine");

inline constexpr int RUN_MARKER = 0x90;

// ---- Stored data: what an entry holds, garbled --------------------------

// Where an encoder's stored bytes go: garbled, then written. With no file
// they are only counted by the coder that makes them.
struct StoredOutput {
    DosFile* file = nullptr;
    Garble garble;
};

// Garbles a stored byte and writes it (fatal stop on a failed write).
inline void put_stored(StoredOutput& o, int c) { write_data_byte(garble_byte(o.garble, c), o.file); }

// Garbles and writes a block of stored bytes (fatal stop on a failed write).
// With no file nothing is garbled either: the garbling goes on with the next
// bytes that are written.
inline void put_stored_block(StoredOutput& o, unsigned char* p, std::size_t n) {
    if (o.file == nullptr) return;
    garble_block(o.garble, p, n);
    if (!dos_write(*o.file, p, n)) disk_write_failed();
}

// The stored data of the entry being decoded: the bytes left of them, and
// their garbling.
struct StoredInput {
    DosFile* file = nullptr;
    int32_t bytes_left = 0;
    Garble garble;
};

// The next stored byte, ungarbled, or -1.
inline int get_stored(StoredInput& s) {
    if (s.bytes_left == 0) return -1;
    --s.bytes_left;
    int c = dos_getc(*s.file);
    if (c < 0) return -1;
    return garble_byte(s.garble, c);
}

// Gives back the last `n` stored bytes read (0 to 8), so that get_stored
// gives them again; `count_too` gives back the count that a read at the end
// of the file took as well.
inline void unget_stored(StoredInput& s, int n, bool count_too) {
    if (count_too) ++s.bytes_left;
    if (n == 0) return;
    dos_seek(*s.file, -n, 1);
    s.bytes_left += n;
    if (!s.garble.key.empty()) {
        // As garble_byte leaves it: one past the key byte of the last byte
        // read (1 to the key's length).
        std::size_t size = s.garble.key.size();
        s.garble.at = (s.garble.at + size * 8 - 1 - static_cast<std::size_t>(n)) % size + 1;
    }
}

// Up to `cap` stored bytes, ungarbled, as get_stored gives them one at a
// time; returns how many. Fewer than asked (and than are left) means the
// file has ended, which takes one count as get_stored does.
inline std::size_t get_stored_block(StoredInput& s, unsigned char* p, std::size_t cap) {
    std::size_t want = static_cast<std::size_t>(s.bytes_left) < cap ? static_cast<std::size_t>(s.bytes_left) : cap;
    if (want == 0) return 0;
    std::size_t got = dos_read(*s.file, p, want);
    s.bytes_left -= static_cast<int32_t>(got);
    if (got < want) --s.bytes_left;
    garble_block(s.garble, p, got);
    return got;
}

// Two stored bytes as a signed 16-bit word, low byte first; negative when the
// data end inside the word.
int get_stored_word(StoredInput& s);

// ---- Run-length packing ---------------------------------------------------

// Run-length packing a block at a time. A run that reaches the end of a
// block is held until the next block shows where it ends.
struct RunPacker {
    int byte = -1;
    int count = 0;      // bytes of the held run; 0 for none
};

// The room `out` needs for a block of n bytes.
inline constexpr std::size_t run_pack_room(std::size_t n) { return 2 * n + 4; }
// Packs n bytes into `out`; returns the bytes written.
std::size_t run_pack_block(RunPacker& r, const unsigned char* p, std::size_t n, unsigned char* out);
// The held run at the end of the file; returns the bytes written (at most 3).
std::size_t run_pack_end(RunPacker& r, unsigned char* out);

// ---- Run-length expansion -------------------------------------------------

struct RunDecoder {
    bool after_marker = false;
    uint8_t last = 0;       // the last plain byte
};

// The longest expansion of one packed byte (a count of 255).
inline constexpr std::size_t RUN_STEP_MAX = 254;

// One byte of a packed stream: what it stands for goes to `o` (at most
// RUN_STEP_MAX bytes); returns the end of what was written. Loops call it on
// a local copy of the decoder, so that its state stays in registers while
// they write.
inline unsigned char* run_decode_step(RunDecoder& d, unsigned char c, unsigned char* o) {
    if (!d.after_marker) {
        if (c == RUN_MARKER) {
            d.after_marker = true;
            return o;
        }
        d.last = c;
        *o = c;
        return o + 1;
    }
    d.after_marker = false;
    if (c == 0) {
        *o = RUN_MARKER;
        return o + 1;
    }
    std::memset(o, d.last, static_cast<std::size_t>(c - 1));
    return o + (c - 1);
}

// The decoders' way out: the packed stream through the run decoder, the bytes
// it stands for gathered in a block whose CRC is taken and which is written
// once full, and at the end of the entry (with no file only the CRC is kept).
inline constexpr std::size_t UNPACK_BLOCK = 32 * 1024;

struct UnpackSink {
    DosFile* file = nullptr;
    uint16_t crc = 0;
    RunDecoder run;
    std::size_t n = 0;
    unsigned char bytes[UNPACK_BLOCK + RUN_STEP_MAX + 2];   // room for one step beyond the block
};

// Takes the CRC of produced bytes and writes them.
inline void unpack_write(UnpackSink& s, const unsigned char* p, std::size_t n) {
    s.crc = crc16_block(s.crc, p, n);
    if (s.file != nullptr && !dos_write(*s.file, p, n)) disk_write_failed();
}

// Writes what the block holds.
inline void unpack_flush(UnpackSink& s) {
    unpack_write(s, s.bytes, s.n);
    s.n = 0;
}

// One packed-stream byte.
inline void unpack_run(UnpackSink& s, int c) {
    RunDecoder d = s.run;
    s.n = static_cast<std::size_t>(run_decode_step(d, static_cast<unsigned char>(c), s.bytes + s.n) - s.bytes);
    s.run = d;
    if (s.n >= UNPACK_BLOCK) unpack_flush(s);
}

// A span of the packed stream, as unpack_run for each byte.
void unpack_span(UnpackSink& s, const unsigned char* p, std::size_t n);

} // namespace yol
