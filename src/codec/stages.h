// The byte stages between files and coders, and run-length packing.
//
// Packed stream: any byte but 0x90 stands for itself; 0x90 0x00 is one 0x90;
// 0x90 n (n = 1..255) is n - 1 more copies of the byte before the marker.
// Byte values pass as integers 0..255, and -1 for the end of the data.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "codec/crc16.h"
#include "codec/garble.h"
#include "helpfile/entry.h"
#include "platform/dosfile.h"

namespace yol {

// The block stages and coders take up to eight bytes at once as one word,
// its first byte lowest.
static_assert(std::endian::native == std::endian::little, "the block stages need a little-endian machine");

inline constexpr int RUN_MARKER = 0x90;

struct PackTally {
    uint16_t crc = 0;
    uint32_t length = 0;
};

struct RunEncoder {
    uint8_t state = 0;      // 0 start, 1 current returned, 2 following waits, 3 count waits
    int current = -1;
    int16_t run_length = 0;
    int following = -1;
};

struct UnpackTally {
    int32_t bytes_left = 0;
    uint16_t crc = 0;
};

struct RunDecoder {
    int16_t state = 0;      // 0 plain bytes, 1 after a marker
    uint8_t last = 0;       // kept from one entry to the next
};

// The packer's, one per thread.
extern thread_local PackTally pack_tally;
extern thread_local RunEncoder run_encoder;
extern UnpackTally unpack_tally;
extern RunDecoder run_decoder;

// Reads one byte of the file being packed, keeping its CRC and length.
inline int read_source_byte(DosFile& file) {
    int c = dos_getc(file);
    if (c < 0) return -1;
    pack_tally.crc = crc16_update(pack_tally.crc, c);
    ++pack_tally.length;
    return c;
}

// Run-length packing a block at a time, for the packer's passes: the same
// stream run_encode_next gives. A run that reaches the end of a block is held
// until the next block shows where it ends.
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

[[noreturn]] void run_encoder_bad_state();
[[noreturn]] void run_decoder_bad_state(int state);

// The next byte of the packed stream of the file, or -1 when it is exhausted.
inline int run_encode_next(DosFile& file) {
    RunEncoder& e = run_encoder;
    switch (e.state) {
    case 0:
        e.current = read_source_byte(file);
        e.state = 1;
        return e.current;
    case 1: {
        if (e.current < 0) return -1;
        if (e.current == RUN_MARKER) {
            e.state = 0;
            return 0x00;
        }
        e.run_length = 1;
        for (;;) {
            e.following = read_source_byte(file);
            if (e.following != e.current || e.run_length >= 255) break;
            ++e.run_length;
        }
        if (e.run_length == 1) {
            e.current = e.following;
            return e.current;
        }
        if (e.run_length == 2) {
            e.state = 2;
            return e.current;
        }
        e.state = 3;
        return RUN_MARKER;
    }
    case 2:
        e.current = e.following;
        e.state = 1;
        return e.current;
    case 3:
        e.state = 2;
        return e.run_length;
    default:
        run_encoder_bad_state();
    }
}

// Garbles a stored byte and writes it (fatal stop on a failed write).
inline void put_stored(int c, DosFile* out) { write_data_byte(garble_byte(c), out); }

// The next stored byte of the current entry, ungarbled, or -1.
inline int get_stored(DosFile& in) {
    if (unpack_tally.bytes_left == 0) return -1;
    --unpack_tally.bytes_left;
    int c = dos_getc(in);
    if (c < 0) return -1;
    return garble_byte(c);
}

// Garbles and writes a block of stored bytes (fatal stop on a failed write).
// With no output nothing is garbled either: the garbling goes on with the
// next bytes that are written.
inline void put_stored_block(unsigned char* p, std::size_t n, DosFile* out) {
    if (out == nullptr) return;
    garble_block(p, n);
    if (!dos_write(*out, p, n)) disk_write_failed();
}

// Two stored bytes as a signed 16-bit word, low byte first; negative when the
// data end inside the word.
int get_stored_word(DosFile& in);

// Keeps the CRC of a produced byte and writes it (with no output, as when
// testing, only the CRC is kept).
inline void put_unpacked(int c, DosFile* out) {
    unpack_tally.crc = crc16_update(unpack_tally.crc, c);
    write_data_byte(c & 0xFF, out);
}

// Keeps the CRC of a block of produced bytes and writes it: the same as
// put_unpacked for each byte.
inline void put_unpacked_block(const unsigned char* p, std::size_t n, DosFile* out) {
    unpack_tally.crc = crc16_block(unpack_tally.crc, p, n);
    if (out != nullptr && !dos_write(*out, p, n)) disk_write_failed();
}

// Feeds one byte of a packed stream; writes what it stands for through
// put_unpacked.

inline void run_decode_byte(int b, DosFile* out) {
    RunDecoder& d = run_decoder;
    if (d.state == 0) {
        if (b == RUN_MARKER) {
            d.state = 1;
        } else {
            d.last = static_cast<uint8_t>(b);
            put_unpacked(b, out);
        }
    } else if (d.state == 1) {
        if (b == 0) {
            put_unpacked(RUN_MARKER, out);
        } else {
            for (int n = (b & 0xFF) - 1; n > 0; --n) put_unpacked(d.last, out);
        }
        d.state = 0;
    } else {
        run_decoder_bad_state(d.state);
    }
}

// The decoders' way out: produced bytes gather in a block, whose CRC is taken
// and which is written once full, and at the end of the entry.
inline constexpr std::size_t UNPACK_BLOCK = 32 * 1024;

struct UnpackBlock {
    unsigned char bytes[UNPACK_BLOCK + 256];   // room for one run beyond the block
    std::size_t n = 0;
    int state = 0;          // the run decoder's, while the block is in use
    uint8_t last = 0;
};

extern UnpackBlock unpack_block;

// Takes over the run decoder's state.
inline void unpack_block_start(UnpackBlock& b) {
    b.n = 0;
    b.state = run_decoder.state;
    b.last = run_decoder.last;
}

// Writes what the block holds and gives the run decoder its state back.
inline void unpack_block_end(UnpackBlock& b, DosFile* out) {
    put_unpacked_block(b.bytes, b.n, out);
    b.n = 0;
    run_decoder.state = static_cast<int16_t>(b.state);
    run_decoder.last = b.last;
}

inline void unpack_block_room(UnpackBlock& b, DosFile* out) {
    if (b.n >= UNPACK_BLOCK) {
        put_unpacked_block(b.bytes, b.n, out);
        b.n = 0;
    }
}

// A produced byte, as put_unpacked.
inline void unpack_plain(UnpackBlock& b, int c, DosFile* out) {
    b.bytes[b.n++] = static_cast<unsigned char>(c);
    unpack_block_room(b, out);
}

// A packed-stream byte, as run_decode_byte.
inline void unpack_run(UnpackBlock& b, int c, DosFile* out) {
    if (b.state == 0) {
        if (c == RUN_MARKER) {
            b.state = 1;
            return;
        }
        b.last = static_cast<uint8_t>(c);
        b.bytes[b.n++] = static_cast<unsigned char>(c);
    } else if (b.state == 1) {
        if (c == 0) {
            b.bytes[b.n++] = RUN_MARKER;
        } else {
            for (int k = (c & 0xFF) - 1; k > 0; --k) b.bytes[b.n++] = b.last;
        }
        b.state = 0;
    } else {
        run_decoder_bad_state(b.state);
    }
    unpack_block_room(b, out);
}

// Up to `cap` stored bytes of the current entry, ungarbled, as get_stored
// gives them one at a time; returns how many. Fewer than asked (and than
// are left) means the file has ended, which takes one count as get_stored does.
inline std::size_t get_stored_block(DosFile& in, unsigned char* p, std::size_t cap) {
    std::size_t want = static_cast<std::size_t>(unpack_tally.bytes_left) < cap ? static_cast<std::size_t>(unpack_tally.bytes_left) : cap;
    if (want == 0) return 0;
    std::size_t got = dos_read(in, p, want);
    unpack_tally.bytes_left -= static_cast<int32_t>(got);
    if (got < want) --unpack_tally.bytes_left;
    garble_block(p, got);
    return got;
}

} // namespace yol
