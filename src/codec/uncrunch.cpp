// The crunch decoder: reads the codes group by group and expands each through
// the prefix and suffix tables.
#include <cstring>

#include "codec/crunch.h"
#include "codec/stages.h"
#include "platform/fatal.h"

namespace yol {

UncrunchState uncrunch_state;

namespace {

// The next code, or -1 when the stored data are exhausted.
int read_code(DosFile& in) {
    UncrunchState& u = uncrunch_state;
    if (u.reset_pending || u.group_offset >= u.group_bits || u.next_code > u.width_limit) {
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
            int c = get_stored(in);
            if (c < 0) break;
            u.group[n++] = static_cast<unsigned char>(c);
        }
        if (n == 0) return -1;
        u.group_offset = 0;
        u.group_bits = n * 8 - (u.code_width - 1);
    }
    const unsigned char* p = u.group + (u.group_offset >> 3);
    uint32_t v = p[0] | (p[1] << 8) | (p[2] << 16);
    int code = static_cast<int>((v >> (u.group_offset & 7)) & ((1u << u.code_width) - 1));
    u.group_offset += u.code_width;
    return code;
}

// Reads what is left of the entry's stored data, so that the input stands
// after them once decoding has stopped at damaged data.
void skip_rest(DosFile& in) {
    while (get_stored(in) >= 0) {
    }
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

void uncrunch_codes(DosFile& in, DosFile* out, uint16_t* prefix_table, UnpackBlock& block) {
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
    u.next_code = CRUNCH_FIRST_FREE;

    int old = read_code(in);
    if (old < 0) return;
    // The first code stands for a single byte; anything else is damage.
    if (old >= 256) return skip_rest(in);
    unsigned char last_char = static_cast<unsigned char>(old);
    unpack_run(block, last_char, out);

    // Damaged data stop the decoding (the CRC check then reports the entry):
    // a code above next_code, which the encoder never sends, before it is
    // looked up; a chain of prefixes that would overflow the stack, as one
    // made to loop through the entry defined after a reset could. Codes have
    // 12 bits, so every look-up stays within the tables.
    for (int code; (code = read_code(in)) >= 0;) {
        if (code == CRUNCH_RESET) {
            std::memset(prefix_table, 0, 256 * sizeof *prefix_table);
            u.reset_pending = 1;
            u.next_code = CRUNCH_RESET;
            code = read_code(in);
            if (code < 0) return;
        }
        if (code > u.next_code) return skip_rest(in);
        int this_code = code;
        int depth = 0;
        if (code == u.next_code) {
            // The string being defined right now: the previous one and its
            // own first byte.
            u.stack[depth++] = last_char;
            code = old;
        }
        while (code >= 256) {
            if (depth == UNCRUNCH_STACK - 1) return skip_rest(in);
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

} // namespace

void uncrunch(DosFile& in, DosFile* out, uint16_t* prefix_table) {
    int first = get_stored(in);
    if (first != CRUNCH_MAX_BITS) fatal_stop("<8> Fails %d/%d\n", first, CRUNCH_MAX_BITS);
    UnpackBlock& block = unpack_block;
    unpack_block_start(block);
    uncrunch_codes(in, out, prefix_table, block);
    unpack_block_end(block, out);
}

} // namespace yol
