// The crunch encoder: LZW with an open-addressed hash table of strings, codes
// sent in groups, and the ratio test that resets the dictionary.
#include "codec/crunch.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <type_traits>

#include "codec/stages.h"

namespace yol {

namespace {

constexpr int INDEX_BITS = 16;
constexpr uint32_t INDEX_MASK = (1u << INDEX_BITS) - 1;

// The word past the index, which crunch_block writes in place of a new
// string's word where there is none: no look-up reads it.
constexpr uint32_t INDEX_SPARE = 1u << INDEX_BITS;

// The value as it is, hidden from the optimiser: a condition made of two
// tests stays one value (and one branch, or none), rather than two branches
// that are mispredicted apart.
inline uint32_t as_is(uint32_t v) {
#if defined(__GNUC__)
    __asm__("" : "+r"(v));
#endif
    return v;
}

// e != 0 ? held : empty, without a branch: in the loops that ask it,
// whether a string is held is a branch the processor would mostly
// mispredict, and the compiler may make one of the plain form.
inline uint32_t held_or(uint32_t e, uint32_t held, uint32_t empty) {
#if defined(__GNUC__) && defined(__x86_64__)
    __asm__("test %1, %1\n\tcmovz %2, %0" : "+r"(held) : "r"(e), "r"(empty) : "cc");
    return held;
#else
    return e != 0 ? held : empty;
#endif
}

constexpr uint32_t NO_STEP = 0xFFFFFFFFu;
constexpr uint32_t NO_PAIR = CRUNCH_MAX_CODES;   // no step before

} // namespace

// The coder's tables, about 380 KB, made with the coder's first entry.
struct CrunchTables {
    // The 5003-slot table of the strings held (-1 for a free slot).
    int32_t hash_table[CRUNCH_TABLE_SLOTS];

    // The index of the strings the table holds, for crunch_block: an open
    // hash of 2^16 words, each the string's key (c << 12 | prefix) above its
    // 12-bit code, 0 for a free word. It holds exactly the keys of the
    // 5003-slot table: a key stored there is found again by the table's
    // probe for as long as it stays (the slots a probe passes hold keys above
    // 0, and those never change until the table is cleared), so a key the
    // index lacks is one the probe would not find, and one it holds has the
    // code the probe would return.
    uint32_t string_index[(1u << INDEX_BITS) + 1];   // and a spare word (INDEX_SPARE)

    // The words ever taken since the index was last cleared: a free word is
    // taken only by an insertion, at most one per code, and a removal only
    // moves words among taken ones, so clearing these clears the index.
    uint16_t index_taken[CRUNCH_MAX_CODES];

    // In front of the index, for crunch_block: per string code, the last two
    // steps taken from it one after the other (the two bytes, c1 << 8 | c2,
    // above the code of the string two bytes longer), or NO_STEP. A key once
    // in the table keeps its code until the table is cleared, but for the
    // key 0 (byte 0 after the code 0), whose slot a later string may take: a
    // pair whose first step that is is forgotten when it happens.
    // The entry after the last code takes the pair of a step with none
    // before it, so that a pair is recorded without a test (that entry is
    // never read).
    uint32_t pair_step[CRUNCH_MAX_CODES + 1];

    // Before the pairs, the same for two pairs of steps one after the other:
    // per string code, the four bytes (the first lowest) above the codes of
    // the strings two and four bytes longer, or 0; where only the first two
    // bytes agree, it still takes the first pair. The entry after the last
    // code takes the quadruple of a pair with none before it.
    uint64_t quad_step[CRUNCH_MAX_CODES + 1];

    // Per string code, how many strings of the table continue it by one
    // byte: where there are none, the index need not be asked. Kept only
    // while blocks are crunched with the pairs (longer_counted), and counted
    // again from the index when they start.
    uint16_t longer_strings[CRUNCH_MAX_CODES];

    // Per first slot of the table's probe, for crunch_block: the slot where
    // the last probe from there stopped, plus 1 (0 for none). The slots the
    // probe passed hold keys above 0, and so does that one now; such a slot
    // keeps its key until the table is cleared, and the first slot, once
    // taken, never again stops a probe, so a probe that is to stop at a free
    // slot (or one of the key 0) may start there.
    uint16_t probe_skip[CRUNCH_TABLE_SLOTS];

    // crunch_block finds every string through the index, so the 5003-slot
    // table matters to what it writes only where a new string would take the
    // slot of the string 00 00 (key 0): that happens only once key 0 sits off
    // its first slot 0, which it does only when a key sharing that first slot
    // came before it. Until then the table is not written: the index alone
    // takes the keys, and when key 0 is to go in with slot 0 taken they are
    // put into this list in the order of their codes (257 on) and the table
    // is made from it, probe by probe as crunch_byte would have made it; from
    // there on to the next clear the table is kept at every string
    // (table_kept).
    uint32_t keys_in_order[CRUNCH_MAX_CODES - CRUNCH_FIRST_FREE];
};

namespace {

// The pairs pay where strings run long (as in data full of run markers);
// elsewhere their tests cost more than the lookups they save, and so does
// the count of longer strings. Each block is crunched with both or with the
// index alone, as the bytes per code of the block before say (an entry
// starts with the index alone); the pairs recorded stay good while unused.
constexpr uint32_t PAIRS_FROM_BYTES_PER_CODE = 8;
// See crunch_plain in crunch_block: the look-ups take no branch where the
// stretch before ran 7/4 bytes a code or more (measured on text, machine
// code, program-like binaries and bytes of a skewed distribution).
constexpr std::size_t BRANCHLESS_BYTES = 7, BRANCHLESS_CODES = 4;

// The home word of a key (c << 12 | code): a word chosen by the byte alone,
// the code folded into its low twelve bits. Only the XOR lies on the path
// from one string to the next (the byte's part is ready well before), and
// bytes of a narrow range (text, or small numbers) are spread over the whole
// index rather than crowded into a few stretches of it, where the probes
// for a free word grow long.
inline uint32_t byte_home(uint32_t c) { return (c * 40503u) & INDEX_MASK; }
inline uint32_t index_home(uint32_t key) { return byte_home(key >> 12) ^ (key & 0xFFFu); }

inline void index_set(CrunchCoder& coder, uint32_t h, uint32_t word) {
    CrunchTables& t = *coder.tables;
    t.string_index[h] = word;
    t.index_taken[coder.index_taken_count++] = static_cast<uint16_t>(h);
}

void index_insert(CrunchCoder& coder, uint32_t key, uint32_t code) {
    CrunchTables& t = *coder.tables;
    uint32_t h = index_home(key);
    while (t.string_index[h] != 0) h = (h + 1) & INDEX_MASK;
    index_set(coder, h, key << 12 | code);
}

// Takes a key out, moving back the words after it that would otherwise no
// longer be reached from their home.
void index_remove(CrunchTables& t, uint32_t key) {
    uint32_t i = index_home(key);
    for (;;) {
        uint32_t e = t.string_index[i];
        if (e == 0) return;
        if ((e >> 12) == key) break;
        i = (i + 1) & INDEX_MASK;
    }
    for (uint32_t j = i;;) {
        j = (j + 1) & INDEX_MASK;
        uint32_t e = t.string_index[j];
        if (e == 0) break;
        uint32_t home = index_home(e >> 12);
        if (((j - home) & INDEX_MASK) >= ((j - i) & INDEX_MASK)) {
            t.string_index[i] = e;
            i = j;
        }
    }
    t.string_index[i] = 0;
}

// `table_written`: the 5003-slot table may hold keys (crunch_block leaves it
// empty until it is made).
void clear_hash_table(CrunchCoder& coder, bool table_written = true) {
    CrunchTables& t = *coder.tables;
    if (table_written) {
        for (int i = 0; i < CRUNCH_TABLE_SLOTS; ++i) t.hash_table[i] = -1;
        std::memset(t.probe_skip, 0, sizeof t.probe_skip);
    }
    coder.table_kept = false;
    for (int i = 0; i < coder.index_taken_count; ++i) t.string_index[t.index_taken[i]] = 0;
    coder.index_taken_count = 0;
    if (coder.longer_counted) std::memset(t.longer_strings, 0, sizeof t.longer_strings);
    // Only blocks crunched with the pairs write them: where none was since
    // the last clear, the 48 KB of them need no clearing. (A clear within
    // such a block leaves them to be written by the rest of it.)
    if (coder.pairs_written) {
        std::memset(t.pair_step, 0xFF, sizeof t.pair_step);
        std::memset(t.quad_step, 0, sizeof t.quad_step);
    }
    coder.pairs_written = coder.use_pairs;
}

// Writes the first `count` bytes of the group buffer, then clears it: the
// bytes of a group closed early that hold no code bits are thus 0, whatever
// was crunched before.
void write_group(CrunchState& s, int count, StoredOutput& out) {
    put_stored_block(out, s.group, static_cast<std::size_t>(count));
    s.bytes_out += count;
    std::memset(s.group, 0, sizeof s.group);
}

void send_code(CrunchState& s, int code, StoredOutput& out) {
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
        write_group(s, width, out);
        s.bit_offset = 0;
    }
    if (s.next_code > s.width_limit || s.reset_pending) {
        // The width changes after this code: the group is closed early.
        if (s.bit_offset > 0) write_group(s, width, out);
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
// The ratio test itself: sets the next test and the best ratio; true when the
// dictionary is to be reset.
bool ratio_has_fallen(CrunchState& s) {
    s.next_check = s.input_count + CRUNCH_CHECK_GAP;
    int64_t ratio;
    if (s.input_count > 0x7FFFFF) {
        int64_t r = s.bytes_out >> 8;
        ratio = r == 0 ? 0x7FFFFFFF : s.input_count / r;
    } else {
        ratio = (s.input_count * 256) / s.bytes_out;
    }
    if (ratio > s.best_ratio) {
        s.best_ratio = ratio;
        return false;
    }
    s.best_ratio = 0;
    return true;
}

void check_ratio(CrunchCoder& coder, StoredOutput& out) {
    CrunchState& s = coder.state;
    if (!ratio_has_fallen(s)) return;
    clear_hash_table(coder);
    s.next_code = CRUNCH_FIRST_FREE;
    s.reset_pending = 1;
    send_code(s, CRUNCH_RESET, out);
}

// The slot where the table's probe puts a new key: its first slot, or the
// first one on from there that is free or holds key 0.
inline int probe_free_slot(uint32_t key, const int32_t* hash) {
    int slot = static_cast<int>(((key >> 12) << 4) ^ (key & 0xFFF));
    if (hash[slot] >= 0) {
        int step = slot == 0 ? 1 : CRUNCH_TABLE_SLOTS - slot;
        do {
            slot -= step;
            if (slot < 0) slot += CRUNCH_TABLE_SLOTS;
        } while (hash[slot] > 0);
    }
    return slot;
}

// Makes the table from the keys listed since the last clear, codes 257 to
// next_code - 1. None of them met key 0 off slot 0, so each takes the slot
// crunch_byte gave it.
void make_table(CrunchCoder& coder, uint32_t next_code, uint16_t* code_table) {
    CrunchTables& t = *coder.tables;
    int32_t* hash = t.hash_table;
    // The index holds exactly the keys of codes 257 on, one in each word
    // taken: nothing was taken out of it before the table was made.
    for (int i = 0; i < coder.index_taken_count; ++i) {
        uint32_t e = t.string_index[t.index_taken[i]];
        t.keys_in_order[(e & 0xFFF) - CRUNCH_FIRST_FREE] = e >> 12;
    }
    for (uint32_t code = CRUNCH_FIRST_FREE; code < next_code; ++code) {
        uint32_t key = t.keys_in_order[code - CRUNCH_FIRST_FREE];
        int slot = probe_free_slot(key, hash);
        hash[slot] = static_cast<int32_t>(key);
        code_table[slot] = static_cast<uint16_t>(code);
    }
    coder.table_kept = true;
}

} // namespace

bool crunch_reserve(CrunchCoder& coder) {
    if (!coder.tables) coder.tables.reset(static_cast<CrunchTables*>(std::calloc(1, sizeof(CrunchTables))));
    return coder.tables != nullptr;
}

int32_t* crunch_hash_table(CrunchCoder& coder) { return coder.tables->hash_table; }

void crunch_settle(CrunchCoder& coder, uint16_t* code_table) {
    if (!coder.table_kept) make_table(coder, coder.state.next_code, code_table);
}

void crunch_start(CrunchCoder& coder, StoredOutput& out) {
    CrunchState& s = coder.state;
    uint16_t prefix = s.prefix_code;
    s = CrunchState{};
    s.prefix_code = prefix;
    clear_hash_table(coder);
    coder.use_pairs = false;
    put_stored(out, CRUNCH_MAX_BITS);
}

void crunch_byte(CrunchCoder& coder, int c, StoredOutput& out, uint16_t* code_table) {
    CrunchState& s = coder.state;
    if (s.first_byte) {
        // The first byte is already counted: input_count starts at 1.
        s.prefix_code = static_cast<uint16_t>(c);
        s.first_byte = 0;
        return;
    }
    ++s.input_count;
    int32_t* hash = coder.tables->hash_table;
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
    send_code(s, s.prefix_code, out);
    s.prefix_code = static_cast<uint16_t>(c);
    if (s.next_code < CRUNCH_MAX_CODES) {
        code_table[slot] = s.next_code++;
        hash[slot] = key;
    } else if (s.input_count >= s.next_check) {
        check_ratio(coder, out);
    }
}

namespace {

// crunch_block in two steps: the lookups of a stretch of the block send its
// codes into a list, and the list is then packed into groups. The width of
// each code, and where a group closes early, follow from the codes alone:
// every code sent while codes are left is followed by a new string, and the
// reset code 256 (no string has it) starts the count again. So the lookups
// keep nothing of the writer in their registers.
//
// A stretch of at most STRETCH bytes sends at most STRETCH codes and one
// reset code (the ratio tests are CRUNCH_CHECK_GAP bytes apart).
constexpr std::size_t STRETCH = 4096;
constexpr std::size_t STRETCH_CODES = STRETCH + 1;

// The code writer of crunch_block: the codes as one stream of bits, low bit
// first, in a local buffer. A group is 8 codes of one width, so groups start
// on byte boundaries; closing a group early is the same as filling it with
// codes of 0. Only whole groups leave the buffer; the one in progress goes
// back to the state's group buffer, as send_code keeps it.
struct CodeWriter {
    // Whole groups are written out once this much is in the buffer; the
    // codes of one stretch fit in the room beyond.
    static constexpr std::size_t ROOM = 8192;
    unsigned char buf[ROOM + STRETCH_CODES * CRUNCH_MAX_BITS / 8 + 256];
    unsigned char* o;           // next byte to write
    unsigned char* group;       // start of the group in progress
    uint64_t acc;               // bits not yet written, below `bits`
    int bits;
    int in_group;               // codes in the group in progress
    // The coder's counters as the codes packed so far leave them.
    int width;
    uint32_t width_limit;
    uint32_t next_code;
    int64_t bytes_out;
};

void writer_start(CodeWriter& w, const CrunchState& s) {
    int full = s.bit_offset >> 3;
    std::memcpy(w.buf, s.group, static_cast<std::size_t>(full));
    w.group = w.buf;
    w.o = w.buf + full;
    w.bits = s.bit_offset & 7;
    w.acc = w.bits ? (s.group[full] & ((1u << w.bits) - 1)) : 0;
    w.in_group = s.bit_offset / s.code_width;
    w.width = s.code_width;
    w.width_limit = s.width_limit;
    w.next_code = s.next_code;
    w.bytes_out = s.bytes_out;
}

// Writes out the whole groups.
void writer_flush(CodeWriter& w, StoredOutput& out) {
    std::size_t n = static_cast<std::size_t>(w.group - w.buf);
    if (n == 0) return;
    put_stored_block(out, w.buf, n);
    std::size_t partial = static_cast<std::size_t>(w.o - w.group);
    std::memmove(w.buf, w.group, partial);
    w.group = w.buf;
    w.o = w.buf + partial;
}

// Writes out the whole groups and leaves the one in progress and the
// counters in the state.
void writer_end(CodeWriter& w, CrunchState& s, StoredOutput& out) {
    writer_flush(w, out);
    std::size_t partial = static_cast<std::size_t>(w.o - w.group);
    std::memset(s.group, 0, sizeof s.group);
    std::memcpy(s.group, w.group, partial);
    if (w.bits) s.group[partial] = static_cast<unsigned char>(w.acc);
    s.bit_offset = static_cast<uint16_t>(partial * 8 + static_cast<std::size_t>(w.bits));
    s.code_width = static_cast<uint16_t>(w.width);
    s.width_limit = static_cast<uint16_t>(w.width_limit);
    s.reset_pending = 0;
    s.bytes_out = w.bytes_out;
}

// Writes a whole group of 8 codes of `width` bits at `o` (16 bytes are
// written, the group's `width` and beyond); returns where the next starts.
template <int width>
inline unsigned char* put_group(unsigned char* o, const uint16_t* codes) {
    uint64_t low = 0, high = 0;
    for (int k = 0; k < 8; ++k) {
        int at = k * width;
        uint64_t code = codes[k];
        if (at < 64) low |= code << at;
        if (at + width > 64) high |= at >= 64 ? code << (at - 64) : code >> (64 - at);
    }
    std::memcpy(o, &low, sizeof low);
    std::memcpy(o + 8, &high, sizeof high);
    return o + width;
}

// Packs `n` codes sent one after the other, as send_code would: a reset
// code comes only first (the list is packed before the ratio test).
void pack_codes(CodeWriter& w, const uint16_t* codes, std::size_t n, StoredOutput& out) {
    unsigned char* o = w.o;
    unsigned char* group = w.group;
    uint64_t acc = w.acc;
    int bits = w.bits;
    int in_group = w.in_group;
    int width = w.width;
    uint32_t width_limit = w.width_limit;
    uint32_t next_code = w.next_code;
    int64_t bytes_out = w.bytes_out;
    auto put = [&](uint32_t code) __attribute__((always_inline)) {
        acc |= static_cast<uint64_t>(code) << bits;
        bits += width;
        std::memcpy(o, &acc, sizeof acc);
        o += bits >> 3;
        acc >>= bits & ~7;
        bits &= 7;
        if (++in_group == 8) {
            in_group = 0;
            bytes_out += width;
            group = o;
        }
    };
    // The width changes after the code just put: the rest of the group is 0
    // bits (the byte at o holds the pending ones already).
    auto close_group = [&] {
        if (in_group > 0) {
            unsigned char* end = group + width;
            if (bits) ++o;
            while (o < end) *o++ = 0;
            acc = 0;
            bits = 0;
            in_group = 0;
            bytes_out += width;
            group = o;
        }
    };
    std::size_t i = 0;
    if (n > 0 && codes[0] == CRUNCH_RESET) {
        put(CRUNCH_RESET);
        close_group();
        width = 9;
        width_limit = crunch_width_limit(width);
        next_code = CRUNCH_FIRST_FREE;
        i = 1;
    }
    for (; i < n; ++i) {
        // A whole group at once, where it starts at a group and its width
        // holds for all of its codes.
        while (in_group == 0 && n - i >= 8 && (width == CRUNCH_MAX_BITS || static_cast<int>(width_limit - next_code) >= 7)) {
            switch (width) {
            case 9: o = put_group<9>(o, codes + i); break;
            case 10: o = put_group<10>(o, codes + i); break;
            case 11: o = put_group<11>(o, codes + i); break;
            default: o = put_group<12>(o, codes + i); break;
            }
            group = o;
            bytes_out += width;
            next_code = std::min<uint32_t>(next_code + 8, CRUNCH_MAX_CODES);
            i += 8;
        }
        if (i == n) break;
        put(codes[i]);
        if (next_code > width_limit) {
            close_group();
            ++width;
            width_limit = crunch_width_limit(width);
        }
        // The string that follows the code takes the next one.
        next_code += next_code < CRUNCH_MAX_CODES;
    }
    w.o = o;
    w.group = group;
    w.acc = acc;
    w.bits = bits;
    w.in_group = in_group;
    w.width = width;
    w.width_limit = width_limit;
    w.next_code = next_code;
    w.bytes_out = bytes_out;
    if (static_cast<std::size_t>(group - w.buf) >= CodeWriter::ROOM) writer_flush(w, out);
}

// Whether the 5003-slot table's first slot holds a string: a string whose
// first slot is 0 ((c << 4) ^ prefix), and only those, can take it. Asked
// only before the table is made, when the index holds exactly its strings.
bool first_slot_taken(const CrunchTables& t) {
    for (uint32_t c = 1; c < 256; ++c) {
        uint32_t key = c << 12 | c << 4;
        for (uint32_t h = index_home(key);; h = (h + 1) & INDEX_MASK) {
            uint32_t e = t.string_index[h];
            if (e == 0) break;
            if ((e >> 12) == key) return true;
        }
    }
    return false;
}

// Counts, for the pairs, the strings continuing each code (kept only while
// blocks are crunched with the pairs).
void count_longer_strings(CrunchCoder& coder) {
    CrunchTables& t = *coder.tables;
    std::memset(t.longer_strings, 0, sizeof t.longer_strings);
    for (int i = 0; i < coder.index_taken_count; ++i) {
        uint32_t e = t.string_index[t.index_taken[i]];
        if (e != 0) ++t.longer_strings[(e >> 12) & 0xFFF];
    }
    coder.longer_counted = true;
}

} // namespace

void crunch_block(CrunchCoder& coder, const unsigned char* p, std::size_t n, StoredOutput& out, uint16_t* code_table) {
    CrunchState& s = coder.state;
    if (n == 0) return;
    if (s.first_byte) {
        s.prefix_code = *p++;
        s.first_byte = 0;
        if (--n == 0) return;
    }
    CodeWriter w;
    writer_start(w, s);

    const bool pairs_on = coder.use_pairs;
    if (pairs_on) {
        if (!coder.longer_counted) count_longer_strings(coder);
        coder.pairs_written = true;
    } else {
        coder.longer_counted = false;
    }

    CrunchTables& t = *coder.tables;
    int32_t* hash = t.hash_table;
    uint32_t next_code = s.next_code;
    bool table_kept = coder.table_kept;
    int taken_count = coder.index_taken_count;
    auto put_back = [&] {
        coder.table_kept = table_kept;
        coder.index_taken_count = taken_count;
    };
    auto take_back = [&] {
        table_kept = coder.table_kept;
        taken_count = coder.index_taken_count;
    };
    uint32_t prefix = s.prefix_code;
    // The bytes fed so far, counted from where the block starts: byte i of
    // the block brings it to count_base + i + 1. The next ratio test is due
    // from byte check_at on.
    const int64_t count_base = s.input_count;
    int64_t check_at = s.next_check - count_base - 1;
    uint16_t codes[STRETCH_CODES];
    uint16_t* cp = codes;
    // The step before (c << 13 | code), while the last byte was one: the
    // pair of steps is kept once the second one is also found.
    uint32_t before = NO_PAIR;
    std::size_t sent = 0;

    // The ratio test, with the codes sent so far packed, as it needs the
    // bytes written.
    auto test_ratio = [&](std::size_t i) __attribute__((noinline)) {
        pack_codes(w, codes, static_cast<std::size_t>(cp - codes), out);
        sent += static_cast<std::size_t>(cp - codes);
        cp = codes;
        s.input_count = count_base + static_cast<int64_t>(i) + 1;
        s.bytes_out = w.bytes_out;
        bool fallen = ratio_has_fallen(s);
        check_at = s.next_check - count_base - 1;
        if (fallen) {
            put_back();
            clear_hash_table(coder, table_kept);
            take_back();
            next_code = CRUNCH_FIRST_FREE;
            *cp++ = CRUNCH_RESET;
        }
    };

    // A new string with the table made: it takes the slot where the table's
    // probe stops, and its word of the index. The loops pass the next code
    // and the count of words taken as they hold them.
    auto add_kept = [&](uint32_t key, uint32_t from, uint32_t c, uint32_t h, bool looked, uint32_t& code_next,
                        int& taken_next) __attribute__((always_inline)) {
        int slot = static_cast<int>((c << 4) ^ from);
        if (hash[slot] >= 0) {
            // The probe visits slot * k (mod 5003) for k = 1, 2, ...,
            // or from slot 0 the slots 5002, 5001, ...
            int first = slot;
            int step_back = slot == 0 ? 1 : CRUNCH_TABLE_SLOTS - slot;
            int known = t.probe_skip[first];
            if (known == 0) {
                slot = first - step_back;
                if (slot < 0) slot += CRUNCH_TABLE_SLOTS;
            } else {
                slot = known - 1;
            }
            while (hash[slot] > 0) {
                slot -= step_back;
                if (slot < 0) slot += CRUNCH_TABLE_SLOTS;
            }
            t.probe_skip[first] = static_cast<uint16_t>(slot + 1);
        }
        uint32_t code = code_next++;
        code_table[slot] = static_cast<uint16_t>(code);
        if (hash[slot] == 0) {
            // The string 00 00 loses its slot, and so its place in the
            // index and as the first of a pair of steps from the code 0.
            index_remove(t, 0);
            coder.index_taken_count = taken_next;
            index_insert(coder, key, code);
            taken_next = coder.index_taken_count;
            if ((t.pair_step[0] >> 20) == 0) t.pair_step[0] = NO_STEP;
            if (((t.quad_step[0] >> 32) & 0xFF) == 0) t.quad_step[0] = 0;
            if (coder.longer_counted) --t.longer_strings[0];
        } else {
            if (!looked) {
                while (t.string_index[h] != 0) h = (h + 1) & INDEX_MASK;
            }
            t.string_index[h] = key << 12 | code;
            t.index_taken[taken_next++] = static_cast<uint16_t>(h);
        }
        hash[slot] = static_cast<int32_t>(key);
        if (coder.longer_counted) ++t.longer_strings[from];
    };

    // The loop with the pairs.
    auto crunch_with_pairs = [&] {
        // The pair taken just before, while the last step was one: its code
        // and its two bytes.
        uint32_t pair_before = NO_PAIR;
        uint32_t pair_before_bytes = 0;
        for (std::size_t i = 0; i < n;) {
            const std::size_t stretch_end = std::min(n, i + STRETCH);
            for (; i < stretch_end; ++i) {
                uint32_t c = p[i];
                if (i + 3 < n) {
                    uint64_t quad = t.quad_step[prefix];
                    uint32_t next4;
                    std::memcpy(&next4, p + i, sizeof next4);
                    if ((quad >> 32) == next4 && quad != 0) {
                        prefix = static_cast<uint32_t>(quad) & 0xFFF;
                        i += 3;
                        before = NO_PAIR;
                        pair_before = NO_PAIR;
                        continue;
                    }
                    if (((quad >> 32) & 0xFFFF) == (next4 & 0xFFFF) && quad != 0) {
                        // The first two bytes agree: the string two bytes on is
                        // the one the quadruple passed.
                        uint32_t two = next4 & 0xFFFF;
                        uint32_t to = static_cast<uint32_t>(quad >> 12) & 0xFFF;
                        t.quad_step[pair_before] = static_cast<uint64_t>(pair_before_bytes | two << 16) << 32 |
                                                   prefix << 12 | to;
                        pair_before = prefix;
                        pair_before_bytes = two;
                        prefix = to;
                        ++i;
                        before = NO_PAIR;
                        continue;
                    }
                }
                if (i + 1 < n) {
                    uint32_t pair = t.pair_step[prefix];
                    if ((pair >> 12) == (c << 8 | p[i + 1])) {
                        uint32_t two = c | p[i + 1] << 8;
                        t.quad_step[pair_before] = static_cast<uint64_t>(pair_before_bytes | two << 16) << 32 |
                                                   prefix << 12 | (pair & 0xFFF);
                        pair_before = prefix;
                        pair_before_bytes = two;
                        prefix = pair & 0xFFF;
                        ++i;
                        before = NO_PAIR;
                        continue;
                    }
                }
                pair_before = NO_PAIR;
                uint32_t key = c << 12 | prefix;
                uint32_t word = key << 12;
                uint32_t h = byte_home(c) ^ prefix;
                bool looked = t.longer_strings[prefix] != 0;
                if (looked) {
                    uint32_t e;
                    for (;;) {
                        e = t.string_index[h];
                        // The word of this key less the key's part is its code, 257..4095.
                        if (e - word - 1 < 4095u) break;
                        if (e == 0) break;
                        h = (h + 1) & INDEX_MASK;
                    }
                    if (e != 0) {
                        t.pair_step[before & 0x1FFF] = (before >> 13) << 20 | c << 12 | (e - word);
                        before = c << 13 | prefix;
                        prefix = e - word;
                        continue;
                    }
                }
                // Not held: the code of the string so far goes out, and the
                // new string takes the next code.
                before = NO_PAIR;
                *cp++ = static_cast<uint16_t>(prefix);
                uint32_t from = prefix;
                prefix = c;
                if (next_code >= CRUNCH_MAX_CODES) {
                    if (static_cast<int64_t>(i) >= check_at) test_ratio(i);
                    continue;
                }
                if (!table_kept) {
                    if (key != 0 || !first_slot_taken(t)) {
                        // The table is left for later; the index takes the key
                        // (at the free word its look-up ended on).
                        if (!looked) {
                            while (t.string_index[h] != 0) h = (h + 1) & INDEX_MASK;
                        }
                        t.string_index[h] = word | next_code++;
                        t.index_taken[taken_count++] = static_cast<uint16_t>(h);
                        ++t.longer_strings[from];
                        continue;
                    }
                    put_back();
                    make_table(coder, next_code, code_table);
                    take_back();
                }
                add_kept(key, from, c, h, looked, next_code, taken_count);
            }
            std::size_t k = static_cast<std::size_t>(cp - codes);
            pack_codes(w, codes, k, out);
            sent += k;
            cp = codes;
        }
    };
    // The loop without the pairs, where every string is looked up in the
    // index: a string found at its home word takes the shortest way.
    auto crunch_plain = [&] {
        uint32_t* const index = t.string_index;
        uint16_t* const taken = t.index_taken;
        const unsigned char* q = p;
        const unsigned char* const end = p + n;
        // The look-up of the string so far followed by c: its word in the
        // index, or 0 with h at the free word where the look-up ended. The
        // home word mostly decides; probing on (where it holds another
        // string) is rare enough to be predicted.
        auto look_up = [&](uint32_t c, uint32_t word, uint32_t& h) __attribute__((always_inline)) {
            h = byte_home(c) ^ prefix;
            uint32_t e = index[h];
            // The word of this key less the key's part is its code, 257..4095.
            if (__builtin_expect(as_is((e - word - 1 >= 4095u) & (e != 0)), 0)) {
                do {
                    h = (h + 1) & INDEX_MASK;
                    e = index[h];
                } while (e - word - 1 >= 4095u && e != 0);
            }
            return e;
        };
        // All codes in use: a string not held only sends its code, until the
        // ratio test due from byte check_at on.
        auto run_full = [&](const unsigned char* stretch_end, auto no_branch) __attribute__((always_inline)) {
            std::ptrdiff_t at = q - p;
            std::ptrdiff_t quiet = static_cast<std::ptrdiff_t>(std::clamp<int64_t>(check_at, at, stretch_end - p));
            // The list's end held here: the calls out of the loops read cp.
            uint16_t* to = cp;
            for (const unsigned char* quiet_end = p + quiet; q != quiet_end;) {
                uint32_t c = *q++;
                uint32_t word = c << 24 | prefix << 12;
                uint32_t h;
                uint32_t e = look_up(c, word, h);
                if constexpr (decltype(no_branch)::value) {
                    *to = static_cast<uint16_t>(prefix);
                    to += e == 0;
                    prefix = held_or(e, e - word, c);
                } else {
                    if (e != 0) {
                        prefix = e - word;
                        continue;
                    }
                    *to++ = static_cast<uint16_t>(prefix);
                    prefix = c;
                }
            }
            cp = to;
            // From check_at on, the first string not held tests the ratio.
            while (q != stretch_end) {
                uint32_t c = *q++;
                uint32_t word = c << 24 | prefix << 12;
                uint32_t h;
                uint32_t e = look_up(c, word, h);
                if (e != 0) {
                    prefix = e - word;
                    continue;
                }
                *cp++ = static_cast<uint16_t>(prefix);
                prefix = c;
                test_ratio(static_cast<std::size_t>(q - p) - 1);
                break;
            }
        };
        // Codes are left and the table is not made: every string not held
        // goes into the index at the free word its look-up ended on, but for
        // the string 00 00 (key 0), which may need the table.
        auto run_filling = [&](const unsigned char* stretch_end, auto no_branch) __attribute__((always_inline)) {
            // The counters held here, put back before the loop ends.
            uint16_t* to = cp;
            uint32_t code = next_code;
            int count = taken_count;
            while (q != stretch_end) {
                uint32_t c = *q++;
                uint32_t word = c << 24 | prefix << 12;
                uint32_t h;
                uint32_t e = look_up(c, word, h);
                if (__builtin_expect((e | word) == 0, 0)) {
                    *to++ = static_cast<uint16_t>(prefix);
                    prefix = c;
                    if (first_slot_taken(t)) {
                        cp = to;
                        next_code = code;
                        taken_count = count;
                        put_back();
                        make_table(coder, next_code, code_table);
                        take_back();
                        add_kept(0, 0, 0, h, true, next_code, taken_count);
                        return;
                    }
                    index[h] = code++;
                    taken[count++] = static_cast<uint16_t>(h);
                } else if constexpr (decltype(no_branch)::value) {
                    // A string found writes its word to the spare word past
                    // the index, which no look-up reads, and the word taken
                    // after the last.
                    uint32_t miss = e == 0;
                    *to = static_cast<uint16_t>(prefix);
                    to += miss;
                    index[held_or(e, INDEX_SPARE, h)] = word | code;
                    taken[count] = static_cast<uint16_t>(h);
                    count += miss;
                    code += miss;
                    prefix = held_or(e, e - word, c);
                } else {
                    if (e != 0) {
                        prefix = e - word;
                        continue;
                    }
                    *to++ = static_cast<uint16_t>(prefix);
                    prefix = c;
                    index[h] = word | code++;
                    taken[count++] = static_cast<uint16_t>(h);
                }
                if (code == CRUNCH_MAX_CODES) break;
            }
            cp = to;
            next_code = code;
            taken_count = count;
        };
        // The table is made: each new string takes its slot too.
        auto run_kept = [&](const unsigned char* stretch_end) {
            uint16_t* to = cp;
            uint32_t code = next_code;
            int count = taken_count;
            while (q != stretch_end) {
                uint32_t c = *q++;
                uint32_t word = c << 24 | prefix << 12;
                uint32_t h;
                uint32_t e = look_up(c, word, h);
                if (e != 0) {
                    prefix = e - word;
                    continue;
                }
                *to++ = static_cast<uint16_t>(prefix);
                uint32_t from = prefix;
                prefix = c;
                add_kept(word >> 12, from, c, h, true, code, count);
                if (code == CRUNCH_MAX_CODES) break;
            }
            cp = to;
            next_code = code;
            taken_count = count;
        };
        // Whether a string is held decides a branch that is mispredicted at
        // nearly every code where strings run a few bytes long; where most
        // bytes start a string (data of little order), it is rightly
        // predicted, and the look-ups after a byte not held need not wait
        // for its own. The loops take it without a branch where the stretch
        // before ran BRANCHLESS_BYTES / BRANCHLESS_CODES bytes a code or more.
        bool no_branch = coder.plain_no_branch;
        while (q != end) {
            const unsigned char* const stretch_start = q;
            const unsigned char* const stretch_end = end - q > static_cast<std::ptrdiff_t>(STRETCH) ? q + STRETCH : end;
            std::size_t sent_before = sent;
            while (q != stretch_end) {
                if (next_code >= CRUNCH_MAX_CODES) {
                    if (no_branch) {
                        run_full(stretch_end, std::true_type{});
                    } else {
                        run_full(stretch_end, std::false_type{});
                    }
                } else if (!table_kept) {
                    if (no_branch) {
                        run_filling(stretch_end, std::true_type{});
                    } else {
                        run_filling(stretch_end, std::false_type{});
                    }
                } else {
                    run_kept(stretch_end);
                }
            }
            std::size_t k = static_cast<std::size_t>(cp - codes);
            pack_codes(w, codes, k, out);
            sent += k;
            cp = codes;
            no_branch = BRANCHLESS_CODES * static_cast<std::size_t>(stretch_end - stretch_start) >=
                        BRANCHLESS_BYTES * (sent - sent_before);
        }
        coder.plain_no_branch = no_branch;
    };
    if (pairs_on) {
        crunch_with_pairs();
    } else {
        crunch_plain();
    }
    put_back();
    coder.use_pairs = n >= PAIRS_FROM_BYTES_PER_CODE * sent;
    s.next_code = static_cast<uint16_t>(next_code);
    writer_end(w, s, out);
    s.prefix_code = static_cast<uint16_t>(prefix);
    s.input_count = count_base + static_cast<int64_t>(n);
}

int64_t crunch_close(CrunchCoder& coder, StoredOutput& out) {
    CrunchState& s = coder.state;
    if (!s.first_byte) send_code(s, s.prefix_code, out);
    write_group(s, (s.bit_offset + 7) / 8, out);
    s.bit_offset = 0;
    return s.bytes_out;
}

} // namespace yol
