// The crunch decoder: reads the codes group by group and expands each through
// the prefix and suffix tables.
#include <cstring>

#include "codec/crunch.h"
#include "codec/stages.h"
#include "platform/fatal.h"

namespace yol {

UncrunchState uncrunch_state;

namespace {

// The stored bytes of the entry a block at a time, for the block decoder: the
// same bytes, counts and ends as get_stored gives one at a time.
struct StoredReader {
    unsigned char buf[4096];
    std::size_t at = 0;
    std::size_t n = 0;
    bool ended = false;     // the block came short: its -1 is counted already
};

inline int next_stored(StoredReader& r, DosFile& in) {
    if (r.at < r.n) return r.buf[r.at++];
    if (r.ended) {
        r.ended = false;
        return -1;
    }
    std::size_t want = static_cast<std::size_t>(unpack_tally.bytes_left) < sizeof r.buf
                           ? static_cast<std::size_t>(unpack_tally.bytes_left)
                           : sizeof r.buf;
    r.n = get_stored_block(in, r.buf, sizeof r.buf);
    r.at = 0;
    if (r.n == 0) return -1;
    r.ended = r.n < want;
    return r.buf[r.at++];
}

// The plain decoder's byte source.
struct PlainSource {
    DosFile& in;
    int next() { return get_stored(in); }
    void skip_rest() {
        while (get_stored(in) >= 0) {
        }
    }
};

// The block decoder's.
struct BlockSource {
    DosFile& in;
    StoredReader& r;
    int next() { return next_stored(r, in); }
    void skip_rest() {
        while (next_stored(r, in) >= 0) {
        }
    }
};

// Starts the next group, at the width in force for it; false when the stored
// data are exhausted.
template <typename Source>
bool next_group(Source& in) {
    UncrunchState& u = uncrunch_state;
    if (u.next_code > u.width_limit) u.width_limit = crunch_width_limit(++u.code_width);
    if (u.reset_pending) {
        u.code_width = 9;
        u.width_limit = crunch_width_limit(9);
        u.reset_pending = 0;
    }
    // A group cut short by the end of the data reads its missing bytes as
    // 0, not as what an earlier group left there.
    std::memset(u.group, 0, sizeof u.group);
    int n = 0;
    while (n < u.code_width) {
        int c = in.next();
        if (c < 0) break;
        u.group[n++] = static_cast<unsigned char>(c);
    }
    if (n == 0) return false;
    u.group_offset = 0;
    u.group_bits = n * 8 - (u.code_width - 1);
    return true;
}

// The next code, or -1 when the stored data are exhausted.
template <typename Source>
inline int read_code(Source& in) {
    UncrunchState& u = uncrunch_state;
    if (u.reset_pending || u.group_offset >= u.group_bits || u.next_code > u.width_limit) {
        if (!next_group(in)) return -1;
    }
    const unsigned char* p = u.group + (u.group_offset >> 3);
    uint32_t v = p[0] | (p[1] << 8) | (p[2] << 16);
    int code = static_cast<int>((v >> (u.group_offset & 7)) & ((1u << u.code_width) - 1));
    u.group_offset += u.code_width;
    return code;
}


} // namespace

namespace {

// The bytes of a string, last first on the stack, through the run decoder
// into the block: unpack_run for each, with the decoder kept in registers.
// The first byte of an entry has gone through unpack_run, so the state is 0
// or 1 here.
inline void emit_string(UnpackBlock& block, const unsigned char* stack, int depth, DosFile* out) {
    unsigned char* o = block.bytes + block.n;
    unsigned char* const end = block.bytes + UNPACK_BLOCK;
    int state = block.state;
    unsigned char last = block.last;
    while (depth > 0) {
        unsigned char b = stack[--depth];
        if (state == 0) {
            if (b == RUN_MARKER) {
                state = 1;
            } else {
                last = b;
                *o++ = b;
            }
        } else {
            if (b == 0) {
                *o++ = RUN_MARKER;
            } else {
                std::memset(o, last, static_cast<std::size_t>(b - 1));
                o += b - 1;
            }
            state = 0;
        }
        if (o >= end) {
            put_unpacked_block(block.bytes, static_cast<std::size_t>(o - block.bytes), out);
            o = block.bytes;
        }
    }
    block.n = static_cast<std::size_t>(o - block.bytes);
    block.state = state;
    block.last = last;
}

// Resets the group state and the tables for a new entry.
void uncrunch_begin(uint16_t* prefix_table) {
    UncrunchState& u = uncrunch_state;
    unsigned char* suffix = uncrunch_suffix_table();
    // Every entry starts with a fresh group: what a previous entry left in the
    // group state (its data may have ended inside a group) is not read again.
    u.code_width = 9;
    u.width_limit = crunch_width_limit(9);
    u.reset_pending = 0;
    u.group_offset = 0;
    u.group_bits = 0;
    for (int b = 0; b < 256; ++b) {
        prefix_table[b] = 0;
        suffix[b] = static_cast<unsigned char>(b);
    }
    // Damaged data may lead to codes not yet defined: with the prefix table
    // cleared by the caller they read as the string 00 00, whatever the
    // area held before.
    std::memset(suffix + 256, 0, CRUNCH_MAX_CODES - 256);
    u.next_code = CRUNCH_FIRST_FREE;
}

// The plain decoder: each string through its chain of prefixes. Reading what
// is left of the entry's stored data when decoding stops at damaged data, so
// that the input stands after them.
void uncrunch_codes(PlainSource& in, DosFile* out, uint16_t* prefix_table, UnpackBlock& block) {
    UncrunchState& u = uncrunch_state;
    unsigned char* suffix = uncrunch_suffix_table();
    uncrunch_begin(prefix_table);

    int old = read_code(in);
    if (old < 0) return;
    // The first code stands for a single byte; anything else is damage.
    if (old >= 256) return in.skip_rest();
    unsigned char last_char = static_cast<unsigned char>(old);
    unpack_run(block, last_char, out);

    // A code above next_code, which the encoder never sends, is taken as the
    // one being defined (the string sent last and its first byte), and is
    // what the next entry is defined from. A chain of prefixes that would
    // overflow the stack, as one made to loop through the entry defined after
    // a reset could, stops the decoding (the CRC check then reports the
    // entry). Codes have 12 bits, so every look-up stays within the tables.
    for (int code; (code = read_code(in)) >= 0;) {
        if (code == CRUNCH_RESET) {
            std::memset(prefix_table, 0, 256 * sizeof *prefix_table);
            u.reset_pending = 1;
            u.next_code = CRUNCH_RESET;
            code = read_code(in);
            if (code < 0) return;
        }
        int this_code = code;
        int depth = 0;
        if (code >= u.next_code) {
            // The string being defined right now: the previous one and its
            // own first byte.
            u.stack[depth++] = last_char;
            code = old;
        }
        while (code >= 256) {
            if (depth == UNCRUNCH_STACK - 1) return in.skip_rest();
            u.stack[depth++] = suffix[code];
            code = prefix_table[code];
        }
        last_char = static_cast<unsigned char>(code);
        u.stack[depth++] = last_char;
        emit_string(block, u.stack, depth, out);
        if (u.next_code < CRUNCH_MAX_CODES) {
            prefix_table[u.next_code] = static_cast<uint16_t>(old);
            suffix[u.next_code] = last_char;
            ++u.next_code;
        }
        old = this_code;
    }
}

// The block decoder. The packed stream goes into a window first, and from
// there through the run decoder a span at a time. A string defined in the
// current dictionary from strings of that dictionary alone (its prefix a
// single byte or another such string) never changes until a reset, and its
// bytes are those the window took from where its prefix was sent on, one
// more than the prefix: so while they are still in the window they are
// copied from there, and only other strings walk their chain. The entry 256
// defined after a reset, and those built on it, take their prefix from an
// earlier dictionary whose entries are being replaced, so they always walk.
constexpr std::size_t WINDOW_KEEP = 64 * 1024;
constexpr std::size_t WINDOW_ROOM = 2 * WINDOW_KEEP + UNCRUNCH_STACK + 8;
unsigned char window[WINDOW_ROOM];
uint64_t string_start[CRUNCH_MAX_CODES];   // stream position of a copied string
uint16_t string_length[CRUNCH_MAX_CODES];  // its length; 0: walk the chain

// The run decoder over a span of the packed stream, as unpack_run for each
// byte: eight plain bytes without a marker are copied at once.
void unpack_span(UnpackBlock& b, const unsigned char* p, std::size_t n, DosFile* out) {
    const unsigned char* const end = p + n;
    unsigned char* o = b.bytes + b.n;
    unsigned char* const full = b.bytes + UNPACK_BLOCK;
    int state = b.state;
    unsigned char last = b.last;
    while (p < end) {
        if (state == 0 && end - p >= 8) {
            uint64_t x;
            std::memcpy(&x, p, 8);
            uint64_t v = x ^ 0x9090909090909090ull;
            if (((v - 0x0101010101010101ull) & ~v & 0x8080808080808080ull) == 0) {
                std::memcpy(o, &x, 8);
                o += 8;
                p += 8;
                last = static_cast<unsigned char>(x >> 56);
                if (o >= full) {
                    put_unpacked_block(b.bytes, static_cast<std::size_t>(o - b.bytes), out);
                    o = b.bytes;
                }
                continue;
            }
        }
        unsigned char c = *p++;
        if (state == 0) {
            if (c == RUN_MARKER) {
                state = 1;
            } else {
                last = c;
                *o++ = c;
            }
        } else {
            if (c == 0) {
                *o++ = RUN_MARKER;
            } else {
                std::memset(o, last, static_cast<std::size_t>(c - 1));
                o += c - 1;
            }
            state = 0;
        }
        if (o >= full) {
            put_unpacked_block(b.bytes, static_cast<std::size_t>(o - b.bytes), out);
            o = b.bytes;
        }
    }
    b.n = static_cast<std::size_t>(o - b.bytes);
    b.state = state;
    b.last = last;
}

// Copies a string from earlier in the window to its end: the source ends at
// or before the destination, so copying eight bytes at a time from the start
// gives the string (and up to seven more bytes, written over later).
inline void copy_string(unsigned char* o, const unsigned char* from, std::size_t n) {
    if (n > 64) {
        std::memcpy(o, from, n);
        return;
    }
    for (std::size_t k = 0; k < n; k += 8) {
        uint64_t x;
        std::memcpy(&x, from + k, 8);
        std::memcpy(o + k, &x, 8);
    }
}

struct Window {
    uint64_t base = 0;      // stream position of window[0]
    uint64_t pos = 0;       // stream position of the next byte
    uint64_t done = 0;      // bytes up to here went through the run decoder
};

inline void window_drain(Window& w, UnpackBlock& block, DosFile* out) {
    unpack_span(block, window + (w.done - w.base), static_cast<std::size_t>(w.pos - w.done), out);
    w.done = w.pos;
}

// Room for the longest string at the end of the window.
inline void window_room(Window& w, UnpackBlock& block, DosFile* out) {
    if (w.pos - w.base + UNCRUNCH_STACK + 1 <= WINDOW_ROOM) return;
    window_drain(w, block, out);
    std::size_t drop = static_cast<std::size_t>(w.pos - w.base) - WINDOW_KEEP;
    std::memmove(window, window + drop, WINDOW_KEEP);
    w.base += drop;
}

void uncrunch_blocks(BlockSource& in, DosFile* out, uint16_t* prefix_table, UnpackBlock& block, Window& w) {
    UncrunchState& u = uncrunch_state;
    unsigned char* suffix = uncrunch_suffix_table();
    uncrunch_begin(prefix_table);
    std::memset(string_length, 0, sizeof string_length);

    int old = read_code(in);
    if (old < 0) return;
    if (old >= 256) return in.skip_rest();
    unsigned char last_char = static_cast<unsigned char>(old);
    window[0] = last_char;
    w.pos = 1;
    // The string sent last: where it starts in the stream, its length, and
    // whether it may be copied (0 when not).
    uint64_t last_start = 0;
    uint32_t last_length = 1;
    bool last_fixed = true;

    for (int code; (code = read_code(in)) >= 0;) {
        if (code == CRUNCH_RESET) {
            std::memset(prefix_table, 0, 256 * sizeof *prefix_table);
            std::memset(string_length, 0, sizeof string_length);
            u.reset_pending = 1;
            u.next_code = CRUNCH_RESET;
            // The string sent before the reset belongs to the old dictionary.
            last_fixed = false;
            code = read_code(in);
            if (code < 0) return;
        }
        window_room(w, block, out);
        unsigned char* o = window + (w.pos - w.base);
        uint32_t length;
        bool fixed;
        if (code < 256) {
            *o = static_cast<unsigned char>(code);
            length = 1;
            fixed = true;
        } else if (code == u.next_code && last_fixed && last_start >= w.base) {
            // The string being defined right now: the one sent last, just
            // before, and its own first byte.
            const unsigned char* from = window + (last_start - w.base);
            copy_string(o, from, last_length);
            o[last_length] = *from;
            length = last_length + 1;
            fixed = true;
        } else if (code < u.next_code && string_length[code] != 0 && string_start[code] >= w.base) {
            length = string_length[code];
            copy_string(o, window + (string_start[code] - w.base), length);
            fixed = true;
        } else {
            // (A code above next_code, from damaged data, as the one being
            // defined: its chain is walked, and it is never copied.)
            int c = code;
            int depth = 0;
            if (c >= u.next_code) {
                u.stack[depth++] = last_char;
                c = old;
            }
            while (c >= 256) {
                if (depth == UNCRUNCH_STACK - 1) {
                    window_drain(w, block, out);
                    return in.skip_rest();
                }
                u.stack[depth++] = suffix[c];
                c = prefix_table[c];
            }
            u.stack[depth++] = static_cast<unsigned char>(c);
            for (int k = 0; k < depth; ++k) o[k] = u.stack[depth - 1 - k];
            length = static_cast<uint32_t>(depth);
            fixed = code < 256 || (code < u.next_code && string_length[code] != 0);
        }
        last_char = *o;
        if (u.next_code < CRUNCH_MAX_CODES) {
            prefix_table[u.next_code] = static_cast<uint16_t>(old);
            suffix[u.next_code] = last_char;
            if (last_fixed && u.next_code != CRUNCH_RESET) {
                string_start[u.next_code] = last_start;
                string_length[u.next_code] = static_cast<uint16_t>(last_length + 1);
            }
            ++u.next_code;
        }
        old = code;
        last_start = w.pos;
        last_length = length;
        last_fixed = fixed;
        w.pos += length;
        if (w.pos - w.done >= UNPACK_BLOCK) window_drain(w, block, out);
    }
}

} // namespace

void uncrunch(DosFile& in, DosFile* out, uint16_t* prefix_table) {
    int first = get_stored(in);
    if (first != CRUNCH_MAX_BITS) fatal_stop("<8> Fails %d/%d\n", first, CRUNCH_MAX_BITS);
    UnpackBlock& block = unpack_block;
    unpack_block_start(block);
    StoredReader reader;
    BlockSource source{in, reader};
    Window w;
    uncrunch_blocks(source, out, prefix_table, block, w);
    window_drain(w, block, out);
    unpack_block_end(block, out);
}

void uncrunch_chain(DosFile& in, DosFile* out, uint16_t* prefix_table) {
    int first = get_stored(in);
    if (first != CRUNCH_MAX_BITS) fatal_stop("<8> Fails %d/%d\n", first, CRUNCH_MAX_BITS);
    UnpackBlock& block = unpack_block;
    unpack_block_start(block);
    PlainSource source{in};
    uncrunch_codes(source, out, prefix_table, block);
    unpack_block_end(block, out);
}

} // namespace yol
