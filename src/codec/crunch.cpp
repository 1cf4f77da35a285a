// The crunch encoder: LZW with an open-addressed hash table of strings, codes
// sent in groups, and the ratio test that resets the dictionary.
#include "codec/crunch.h"

#include <cstring>

#include "codec/stages.h"

namespace yol {

CrunchState crunch_state;

namespace {

void clear_hash_table() {
    int32_t* hash = crunch_hash_table();
    for (int i = 0; i < CRUNCH_TABLE_SLOTS; ++i) hash[i] = -1;
}

// Writes the first `count` bytes of the group buffer, then clears it: the
// bytes of a group closed early that hold no code bits are thus 0, whatever
// was crunched before.
void write_group(int count, DosFile* out) {
    CrunchState& s = crunch_state;
    for (int i = 0; i < count; ++i) put_stored(s.group[i], out);
    s.bytes_out += count;
    std::memset(s.group, 0, sizeof s.group);
}

void send_code(int code, DosFile* out) {
    CrunchState& s = crunch_state;
    int width = s.code_width;
    // The buffer is clear from bit_offset on, so the code is ORed in. It
    // touches two bytes, or three when it starts late in its first byte.
    int shift = s.bit_offset & 7;
    unsigned char* p = s.group + (s.bit_offset >> 3);
    uint32_t v = static_cast<uint32_t>(code) << shift;
    p[0] = static_cast<unsigned char>(p[0] | v);
    p[1] = static_cast<unsigned char>(v >> 8);
    if (shift + width > 16) p[2] = static_cast<unsigned char>(v >> 16);
    s.bit_offset = static_cast<uint16_t>(s.bit_offset + width);
    if (s.bit_offset == width * 8) {
        write_group(width, out);
        s.bit_offset = 0;
    }
    if (s.next_code > s.width_limit || s.reset_pending) {
        // The width changes after this code: the group is closed early.
        if (s.bit_offset > 0) write_group(width, out);
        s.bit_offset = 0;
        if (s.reset_pending) {
            s.code_width = 9;
            s.reset_pending = 0;
        } else {
            ++s.code_width;
        }
        s.width_limit = crunch_width_limit(s.code_width);
    }
}

// With all codes in use: resets the dictionary when the ratio of bytes fed to
// bytes written has not improved since the last test.
void check_ratio(DosFile* out) {
    CrunchState& s = crunch_state;
    s.next_check = s.input_count + CRUNCH_CHECK_GAP;
    int32_t ratio;
    if (s.input_count > 0x7FFFFF) {
        int32_t r = s.bytes_out >> 8;
        ratio = r == 0 ? 0x7FFFFFFF : s.input_count / r;
    } else {
        ratio = (s.input_count * 256) / s.bytes_out;
    }
    if (ratio > s.best_ratio) {
        s.best_ratio = ratio;
        return;
    }
    s.best_ratio = 0;
    clear_hash_table();
    s.next_code = CRUNCH_FIRST_FREE;
    s.reset_pending = 1;
    send_code(CRUNCH_RESET, out);
}

} // namespace

void crunch_start(DosFile* out) {
    CrunchState& s = crunch_state;
    uint16_t prefix = s.prefix_code;
    s = CrunchState{};
    s.prefix_code = prefix;
    clear_hash_table();
    put_stored(CRUNCH_MAX_BITS, out);
}

void crunch_byte(int c, DosFile* out, uint16_t* code_table) {
    CrunchState& s = crunch_state;
    if (s.first_byte) {
        // The first byte is already counted: input_count starts at 1.
        s.prefix_code = static_cast<uint16_t>(c);
        s.first_byte = 0;
        return;
    }
    ++s.input_count;
    int32_t* hash = crunch_hash_table();
    int32_t key = (c << 12) + s.prefix_code;
    int slot = (c << 4) ^ s.prefix_code;
    if (hash[slot] == key) {
        s.prefix_code = code_table[slot];
        return;
    }
    if (hash[slot] >= 0) {
        // Probe with a step that depends on the first slot. An entry of 0
        // (the string 00 00) ends a probe like an empty slot, though it ends
        // no search at the first slot.
        int step = slot == 0 ? 1 : CRUNCH_TABLE_SLOTS - slot;
        for (;;) {
            slot -= step;
            if (slot < 0) slot += CRUNCH_TABLE_SLOTS;
            if (hash[slot] == key) {
                s.prefix_code = code_table[slot];
                return;
            }
            if (hash[slot] <= 0) break;
        }
    }
    send_code(s.prefix_code, out);
    s.prefix_code = static_cast<uint16_t>(c);
    if (s.next_code < CRUNCH_MAX_CODES) {
        code_table[slot] = s.next_code++;
        hash[slot] = key;
    } else if (s.input_count >= s.next_check) {
        check_ratio(out);
    }
}

int32_t crunch_close(DosFile* out) {
    CrunchState& s = crunch_state;
    if (!s.first_byte) send_code(s.prefix_code, out);
    write_group((s.bit_offset + 7) / 8, out);
    s.bit_offset = 0;
    return s.bytes_out;
}

} // namespace yol
