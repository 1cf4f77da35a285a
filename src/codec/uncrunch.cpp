// The crunch decoder: reads the codes group by group and expands each string
// from a window of the output it has produced, or through the prefix and
// suffix tables.
#include <cstring>

#include "codec/crunch.h"
#include "codec/stages.h"

namespace yol {

namespace {

// The stored bytes of the entry a block at a time, for the block decoder: the
// same bytes, counts and ends as get_stored gives one at a time.
struct StoredReader {
    unsigned char buf[4096];
    std::size_t at = 0;
    std::size_t n = 0;
    bool ended = false;     // the block came short: its -1 is counted already
};

inline int next_stored(StoredReader& r, StoredInput& in) {
    if (r.at < r.n) return r.buf[r.at++];
    if (r.ended) {
        r.ended = false;
        return -1;
    }
    std::size_t want = static_cast<std::size_t>(in.bytes_left) < sizeof r.buf
                           ? static_cast<std::size_t>(in.bytes_left)
                           : sizeof r.buf;
    r.n = get_stored_block(in, r.buf, sizeof r.buf);
    r.at = 0;
    if (r.n == 0) return -1;
    r.ended = r.n < want;
    return r.buf[r.at++];
}

// The byte source of a decoder that reads a byte at a time.
struct PlainSource {
    StoredInput& in;
    // Up to n bytes into p, as many calls of get_stored give them; returns
    // how many.
    int take(unsigned char* p, int n) {
        int k = 0;
        for (int c; k < n && (c = get_stored(in)) >= 0;) p[k++] = static_cast<unsigned char>(c);
        return k;
    }
};

// The block decoder's.
struct BlockSource {
    StoredInput& in;
    StoredReader& r;
    int take(unsigned char* p, int n) {
        if (r.n - r.at >= static_cast<std::size_t>(n)) {
            std::memcpy(p, r.buf + r.at, static_cast<std::size_t>(n));
            r.at += static_cast<std::size_t>(n);
            return n;
        }
        int k = 0;
        for (int c; k < n && (c = next_stored(r, in)) >= 0;) p[k++] = static_cast<unsigned char>(c);
        return k;
    }
    void skip_rest() {
        while (next_stored(r, in) >= 0) {
        }
    }
};

// Starts the next group, at the width in force for it, its bytes read into
// `group`; false when the stored data are exhausted. The counters come and
// go by value, so that a caller may keep its own in registers.
template <typename Source>
__attribute__((always_inline)) inline bool next_group(UncrunchCodes& codes, unsigned char* group, Source& in) {
    UncrunchCodes k = codes;
    if (k.next_code > k.width_limit) k.width_limit = crunch_width_limit(++k.code_width);
    if (k.reset_pending) {
        k.code_width = 9;
        k.width_limit = crunch_width_limit(9);
        k.reset_pending = 0;
    }
    // A group cut short by the end of the data reads its missing bytes as
    // 0, not as what an earlier group left there.
    std::memset(group, 0, CRUNCH_GROUP_BYTES + 4);
    int n = in.take(group, k.code_width);
    codes = k;
    if (n == 0) return false;
    codes.group_offset = 0;
    codes.group_bits = n * 8 - (k.code_width - 1);
    return true;
}

// The next code, or -1 when the stored data are exhausted.
template <typename Source>
inline int read_code(UncrunchCodes& k, unsigned char* group, Source& in) {
    if (k.reset_pending || k.group_offset >= k.group_bits || k.next_code > k.width_limit) {
        UncrunchCodes held = k;
        bool more = next_group(held, group, in);
        k = held;
        if (!more) return -1;
    }
    const unsigned char* p = group + (k.group_offset >> 3);
    uint32_t v = p[0] | (p[1] << 8) | (p[2] << 16);
    int code = static_cast<int>((v >> (k.group_offset & 7)) & ((1u << k.code_width) - 1));
    k.group_offset += k.code_width;
    return code;
}

} // namespace

void uncrunch_begin(UncrunchState& u, uint16_t* prefix_table, unsigned char* suffix) {
    // Every entry starts with a fresh group: what a previous entry left in the
    // group state (its data may have ended inside a group) is not read again.
    u.codes = UncrunchCodes{};
    for (int b = 0; b < 256; ++b) {
        prefix_table[b] = 0;
        suffix[b] = static_cast<unsigned char>(b);
    }
    // Damaged data may lead to codes not yet defined: with the prefix table
    // cleared by the caller they read as the string 00 00, whatever the
    // area held before.
    std::memset(suffix + 256, 0, CRUNCH_MAX_CODES - 256);
}

int uncrunch_next_code(UncrunchState& u, StoredInput& in) {
    PlainSource source{in};
    return read_code(u.codes, u.group, source);
}

namespace {

// The block decoder. The packed stream goes into a window first, and from
// there through the run decoder a span at a time. A string defined in the
// current dictionary from strings of that dictionary alone (its prefix a
// single byte or another such string) never changes until a reset, and its
// bytes are those the window took from where its prefix was sent on, one
// more than the prefix: so while they are still in the window they are
// copied from there, and only other strings walk their chain. The entry 256
// defined after a reset, and those built on it, take their prefix from an
// earlier dictionary whose entries are being replaced, so they always walk.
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

inline void window_drain(UncrunchState& u, Window& w, UnpackSink& sink) {
    unpack_span(sink, u.window + (w.done - w.base), static_cast<std::size_t>(w.pos - w.done));
    w.done = w.pos;
}

// Room for the longest string at the end of the window.
inline void window_room(UncrunchState& u, Window& w, UnpackSink& sink) {
    if (w.pos - w.base + UNCRUNCH_STACK + 1 <= UncrunchState::WINDOW_ROOM) return;
    window_drain(u, w, sink);
    std::size_t drop = static_cast<std::size_t>(w.pos - w.base) - UncrunchState::WINDOW_KEEP;
    std::memmove(u.window, u.window + drop, UncrunchState::WINDOW_KEEP);
    w.base += drop;
}

void uncrunch_blocks(UncrunchState& u, BlockSource& in, UnpackSink& sink, uint16_t* prefix_table,
                     unsigned char* suffix, Window& w) {
    uncrunch_begin(u, prefix_table, suffix);
    uint64_t* const string_start = u.string_start;
    uint16_t* const string_length = u.string_length;
    unsigned char* const window = u.window;
    std::memset(string_length, 0, sizeof u.string_length);

    // The counters live here for the whole entry: the window's bytes are
    // written through a byte pointer, which may alias anything in memory.
    UncrunchCodes k = u.codes;
    unsigned char* const group = u.group;
    int old = read_code(k, group, in);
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

    for (int code; (code = read_code(k, group, in)) >= 0;) {
        if (code == CRUNCH_RESET) {
            std::memset(prefix_table, 0, 256 * sizeof *prefix_table);
            std::memset(string_length, 0, sizeof u.string_length);
            k.reset_pending = 1;
            k.next_code = CRUNCH_RESET;
            // The string sent before the reset belongs to the old dictionary.
            last_fixed = false;
            code = read_code(k, group, in);
            if (code < 0) return;
        }
        window_room(u, w, sink);
        unsigned char* o = window + (w.pos - w.base);
        uint32_t length;
        bool fixed;
        if (code < 256) {
            *o = static_cast<unsigned char>(code);
            length = 1;
            fixed = true;
        } else if (code == k.next_code && last_fixed && last_start >= w.base) {
            // The string being defined right now: the one sent last, just
            // before, and its own first byte.
            const unsigned char* from = window + (last_start - w.base);
            copy_string(o, from, last_length);
            o[last_length] = *from;
            length = last_length + 1;
            fixed = true;
        } else if (code < k.next_code && string_length[code] != 0 && string_start[code] >= w.base) {
            length = string_length[code];
            copy_string(o, window + (string_start[code] - w.base), length);
            fixed = true;
        } else {
            // (A code above next_code, from damaged data, as the one being
            // defined: its chain is walked, and it is never copied.)
            int c = code;
            int depth = 0;
            if (c >= k.next_code) {
                u.stack[depth++] = last_char;
                c = old;
            }
            while (c >= 256) {
                if (depth == UNCRUNCH_STACK - 1) {
                    window_drain(u, w, sink);
                    return in.skip_rest();
                }
                u.stack[depth++] = suffix[c];
                c = prefix_table[c];
            }
            u.stack[depth++] = static_cast<unsigned char>(c);
            for (int k = 0; k < depth; ++k) o[k] = u.stack[depth - 1 - k];
            length = static_cast<uint32_t>(depth);
            fixed = code < 256 || (code < k.next_code && string_length[code] != 0);
        }
        last_char = *o;
        if (k.next_code < CRUNCH_MAX_CODES) {
            prefix_table[k.next_code] = static_cast<uint16_t>(old);
            suffix[k.next_code] = last_char;
            if (last_fixed && k.next_code != CRUNCH_RESET) {
                string_start[k.next_code] = last_start;
                string_length[k.next_code] = static_cast<uint16_t>(last_length + 1);
            }
            ++k.next_code;
        }
        old = code;
        last_start = w.pos;
        last_length = length;
        last_fixed = fixed;
        w.pos += length;
        if (w.pos - w.done >= UNPACK_BLOCK) window_drain(u, w, sink);
    }
}

} // namespace

void uncrunch(UncrunchState& u, StoredInput& in, UnpackSink& sink, uint16_t* prefix_table, unsigned char* suffix_table) {
    StoredReader reader;
    BlockSource source{in, reader};
    Window w;
    uncrunch_blocks(u, source, sink, prefix_table, suffix_table, w);
    window_drain(u, w, sink);
    unpack_flush(sink);
}

} // namespace yol
