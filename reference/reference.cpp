/*
 * Packs and unpacks the slow, direct way, one symbol at a time. The squeeze writer pulls
 * run-encoded bytes from the file through a small state machine and appends each one's code after
 * the tree, so its codes must already be built. The crunch decoder rebuilds each string by
 * following prefix links back to a single byte, then sends it through the run decoder.
 */
#include "reference/reference.h"

#include <cstdlib>

namespace yol::reference {

namespace {

int read_source_byte(RunEncoder& e, DosFile& file) {
    int c = dos_getc(file);
    if (c < 0) return -1;
    e.crc = crc16_update(e.crc, c);
    ++e.length;
    return c;
}

} // namespace

// Returns one packed byte per call, or -1 at the end. The caller keeps `e` between calls, since it
// holds one source byte read ahead.
int run_encode_next(RunEncoder& e, DosFile& file) {
    switch (e.state) {
    case 0:
        e.current = read_source_byte(e, file);
        e.state = 1;
        return e.current;
    case 1: {
        if (e.current < 0) return -1;
        // A literal marker goes out as the marker and a zero, so even repeated markers are never
        // counted as a run.
        if (e.current == RUN_MARKER) {
            e.state = 0;
            return 0x00;
        }
        // The run's first byte is already out. AAAAB gives A, marker, 4, B, while AAB stays as it
        // is. At 255 the run is cut and the byte read ahead starts a new one.
        e.run_length = 1;
        for (;;) {
            e.following = read_source_byte(e, file);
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
        std::abort();
    }
}

int32_t squeeze_write(const SqueezeState& s, DosFile& file, StoredOutput& out) {
    int32_t written = squeeze_write_tree(s, out);
    // Codes are at most 16 bits and fewer than 8 bits wait before one is added.
    RunEncoder e;
    uint32_t acc = 0;
    int acc_bits = 0;
    for (;;) {
        int c = run_encode_next(e, file);
        // The end symbol has a code too, and it must be written before the loop stops.
        int symbol = c < 0 ? SQUEEZE_END : c;
        acc |= static_cast<uint32_t>(s.code_bits[symbol]) << acc_bits;
        acc_bits += s.code_length[symbol];
        while (acc_bits >= 8) {
            put_stored(out, static_cast<int>(acc & 0xFF));
            ++written;
            acc >>= 8;
            acc_bits -= 8;
        }
        if (symbol == SQUEEZE_END) break;
    }
    if (acc_bits > 0) {
        put_stored(out, static_cast<int>(acc & 0xFF));   // the high bits are 0
        ++written;
    }
    return written;
}

namespace {

// The bytes of a string, last first on the stack, through the run decoder.
void emit_string(UnpackSink& sink, const unsigned char* stack, int depth) {
    while (depth > 0) unpack_run(sink, stack[--depth]);
}

void skip_rest(StoredInput& in) {
    while (get_stored(in) >= 0) {
    }
}

void decode(UncrunchState& u, StoredInput& in, UnpackSink& sink, uint16_t* prefix_table, unsigned char* suffix) {
    uncrunch_begin(u, prefix_table, suffix);
    int old = uncrunch_next_code(u, in);
    if (old < 0) return;
    // The first code stands for a single byte; anything else is damage.
    if (old >= 256) return skip_rest(in);
    unsigned char last_char = static_cast<unsigned char>(old);
    unpack_run(sink, last_char);

    // A code above next_code stands for the one being defined; a chain that
    // would overflow the stack stops the decoding.
    for (int code; (code = uncrunch_next_code(u, in)) >= 0;) {
        if (code == CRUNCH_RESET) {
            for (int b = 0; b < 256; ++b) prefix_table[b] = 0;
            u.codes.reset_pending = 1;
            // The next addition fills this slot using the code from before the reset, so later
            // strings start one slot higher.
            u.codes.next_code = CRUNCH_RESET;
            code = uncrunch_next_code(u, in);
            if (code < 0) return;
        }
        int this_code = code;
        int depth = 0;
        if (code >= u.codes.next_code) {
            // Pushed first because it comes out last: after a lone A, an undefined code gives AA.
            u.stack[depth++] = last_char;
            code = old;
        }
        while (code >= 256) {
            // One place is kept for the root byte pushed after the loop.
            if (depth == UNCRUNCH_STACK - 1) return skip_rest(in);
            u.stack[depth++] = suffix[code];
            code = prefix_table[code];
        }
        last_char = static_cast<unsigned char>(code);
        u.stack[depth++] = last_char;
        emit_string(sink, u.stack, depth);
        if (u.codes.next_code < CRUNCH_MAX_CODES) {
            prefix_table[u.codes.next_code] = static_cast<uint16_t>(old);
            suffix[u.codes.next_code] = last_char;
            ++u.codes.next_code;
        }
        // `code` has been walked down to its root by now, so the code as read is kept.
        old = this_code;
    }
}

} // namespace

void uncrunch_chain(UncrunchState& u, StoredInput& in, UnpackSink& sink, uint16_t* prefix_table,
                    unsigned char* suffix_table) {
    decode(u, in, sink, prefix_table, suffix_table);
    // Runs after every early return in decode as well.
    unpack_flush(sink);
}

} // namespace yol::reference
