// Run-length packing and expansion a block at a time, and the stored word.
#include "codec/stages.h"

#include <bit>
#include <cstring>

namespace yol {

namespace {

constexpr uint64_t HIGH_BITS = 0x8080808080808080ull;

// The high bit of each byte of v that is not 0.
inline uint64_t nonzero_bytes(uint64_t v) {
    constexpr uint64_t low = 0x7F7F7F7F7F7F7F7Full;
    return (((v & low) + low) | v) & HIGH_BITS;
}

unsigned char* put_run(unsigned char* o, int byte, int count) {
    *o++ = static_cast<unsigned char>(byte);
    if (count == 2) {
        *o++ = static_cast<unsigned char>(byte);
    } else if (count >= 3) {
        *o++ = RUN_MARKER;
        *o++ = static_cast<unsigned char>(count);
    }
    return o;
}

} // namespace

std::size_t run_pack_block(RunPacker& r, const unsigned char* p, std::size_t n, unsigned char* out) {
    unsigned char* o = out;
    std::size_t i = 0;
    if (r.count > 0) {
        int k = r.count;
        while (i < n && p[i] == r.byte && k < 255) {
            ++i;
            ++k;
        }
        if (i == n && k < 255) {
            r.count = k;
            return 0;
        }
        o = put_run(o, r.byte, k);
        r.count = 0;
    }
    while (i < n) {
        // Eight bytes none of which but a marker equals the byte after it
        // stand for themselves, each marker followed by 0x00.
        while (i + 9 <= n) {
            uint64_t x, y;
            std::memcpy(&x, p + i, 8);
            std::memcpy(&y, p + i + 1, 8);
            uint64_t not_marker = nonzero_bytes(x ^ 0x9090909090909090ull);
            if ((not_marker & ~nonzero_bytes(x ^ y)) != 0) break;
            if (not_marker == HIGH_BITS) {
                std::memcpy(o, &x, 8);
                o += 8;
            } else {
                // Without a branch per byte: the 0x00 after every byte is
                // kept only after a marker, the next byte taking its place
                // otherwise (the room of a block is two bytes a byte).
                for (int k = 0; k < 8; ++k) {
                    unsigned char b = static_cast<unsigned char>(x >> (8 * k));
                    o[0] = b;
                    o[1] = 0x00;
                    o += 1 + (b == RUN_MARKER);
                }
            }
            i += 8;
        }
        if (i >= n) break;
        unsigned char b = p[i];
        if (b == RUN_MARKER) {
            // A marker byte is never counted as a run: each stands as 0x90 0x00.
            do {
                o[0] = RUN_MARKER;
                o[1] = 0x00;
                o += 2;
                ++i;
            } while (i < n && p[i] == RUN_MARKER);
            continue;
        }
        std::size_t end = n - i > 255 ? i + 255 : n;
        std::size_t j = i + 1;
        while (j < end && p[j] == b) ++j;
        int k = static_cast<int>(j - i);
        if (j == n && k < 255) {
            r.byte = b;
            r.count = k;
            break;
        }
        o = put_run(o, b, k);
        i = j;
    }
    return static_cast<std::size_t>(o - out);
}

std::size_t run_pack_end(RunPacker& r, unsigned char* out) {
    if (r.count == 0) return 0;
    std::size_t n = static_cast<std::size_t>(put_run(out, r.byte, r.count) - out);
    r.count = 0;
    return n;
}

int get_stored_word(StoredInput& in) {
    int low = get_stored(in);
    int high = get_stored(in);
    // Data that end inside the word give a negative value: -1 when the low
    // byte is missing, 0xFF00 | low (as a signed word) when only the high one is.
    if (low < 0) return -1;
    if (high < 0) high = 0xFF;
    return static_cast<int16_t>(static_cast<uint16_t>(low | (high << 8)));
}

void unpack_span(UnpackSink& s, const unsigned char* p, std::size_t n) {
    const unsigned char* const end = p + n;
    unsigned char* o = s.bytes + s.n;
    unsigned char* const full = s.bytes + UNPACK_BLOCK;
    RunDecoder d = s.run;
    while (p < end) {
        // Plain bytes before a marker (eight at most) are copied at once.
        if (!d.after_marker && end - p >= 8) {
            uint64_t x;
            std::memcpy(&x, p, 8);
            uint64_t v = x ^ 0x9090909090909090ull;
            // The lowest byte flagged is the first marker (flags above it
            // may be false).
            uint64_t markers = (v - 0x0101010101010101ull) & ~v & HIGH_BITS;
            int plain = markers == 0 ? 8 : std::countr_zero(markers) >> 3;
            if (plain > 0) {
                std::memcpy(o, &x, 8);
                o += plain;
                p += plain;
                d.last = p[-1];
                if (o >= full) {
                    unpack_write(s, s.bytes, static_cast<std::size_t>(o - s.bytes));
                    o = s.bytes;
                }
                continue;
            }
        }
        o = run_decode_step(d, *p++, o);
        if (o >= full) {
            unpack_write(s, s.bytes, static_cast<std::size_t>(o - s.bytes));
            o = s.bytes;
        }
    }
    s.n = static_cast<std::size_t>(o - s.bytes);
    s.run = d;
}

} // namespace yol
