// Method 8: LZW over the packed stream, 9 to 12-bit codes in groups, with the
// reset code 256 when the compression ratio stops improving.
//
// Crunched data: the width byte 12, then the codes in groups. A group holds
// up to 8 codes of the width in force and takes `code_width` bytes; codes fill
// it from bit 0 of its first byte upward. A group is written once full, and in
// full (however many codes it holds) when the width changes; the last group
// only as far as it holds code bits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "codec/stages.h"

namespace yol {

inline constexpr int CRUNCH_TABLE_SLOTS = 5003;
inline constexpr int CRUNCH_TABLE_BYTES = 10006;   // the caller's code/prefix table
inline constexpr int CRUNCH_MAX_BITS = 12;
inline constexpr int CRUNCH_RESET = 256;
inline constexpr int CRUNCH_FIRST_FREE = 257;
inline constexpr int CRUNCH_MAX_CODES = 4096;
inline constexpr int CRUNCH_GROUP_BYTES = 12;
inline constexpr int32_t CRUNCH_CHECK_GAP = 10000;  // bytes fed between ratio tests
inline constexpr int UNCRUNCH_STACK = 5003;
// The decoder's suffix table: one byte per code, in the caller's area.
inline constexpr std::size_t UNCRUNCH_SUFFIX_BYTES = CRUNCH_MAX_CODES;

// Storage taken from the C library rather than through new: where memory
// runs short it comes back empty, and the caller stops with its own message
// (new on the program's thread makes the general fatal stop, see
// platform_start).
struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
using CodeTable = std::unique_ptr<uint16_t[], FreeDeleter>;
// The caller's code or prefix table of one entry, cleared; empty where
// memory runs short.
inline CodeTable make_code_table() {
    return CodeTable(static_cast<uint16_t*>(std::calloc(CRUNCH_TABLE_SLOTS, sizeof(uint16_t))));
}

// Highest code of a width: 2^width - 1, except 4096 at 12 bits, which
// next_code never exceeds, so the width stays at 12 until a reset.
inline uint16_t crunch_width_limit(int width) {
    return static_cast<uint16_t>(width >= CRUNCH_MAX_BITS ? CRUNCH_MAX_CODES : (1 << width) - 1);
}

struct CrunchState {
    uint16_t code_width = 9;
    uint16_t width_limit = 511;
    uint16_t next_code = 257;
    uint16_t reset_pending = 0;
    uint16_t bit_offset = 0;
    unsigned char group[CRUNCH_GROUP_BYTES] = {};
    // The counters are 64-bit: a packed stream may run past 2^31 bytes (a
    // file of 0x90 bytes packs to twice its length), and the coder's output
    // too. Below 2^31 they take the values the format's 32-bit counters take.
    int64_t bytes_out = 1;      // the width byte included; readable between calls
    int64_t input_count = 1;
    int64_t next_check = 10000;
    int64_t best_ratio = 0;
    uint16_t prefix_code = 0;
    uint16_t first_byte = 1;
};

// The tables of crunch_block (about 380 KB); see crunch.cpp.
struct CrunchTables;

// One crunch coder: its counters, and the tables and marks that crunch_block
// keeps from one block to the next. Each thread that crunches owns one.
struct CrunchCoder {
    CrunchState state;
    std::unique_ptr<CrunchTables, FreeDeleter> tables;
    int index_taken_count = 0;
    bool use_pairs = false;
    bool pairs_written = true;      // the pairs' tables may hold steps (they start unset)
    bool table_kept = false;
    bool longer_counted = false;    // the counts of longer strings are kept (blocks with the pairs)
    bool plain_no_branch = false;   // the look-ups without the pairs take no branch (see crunch_block)
};

// Makes the coder's tables (kept until the coder goes); false where memory
// runs short. Every other call needs them made.
bool crunch_reserve(CrunchCoder& coder);

// The coder's hash table: 5003 signed 32-bit keys, -1 for an empty slot.
int32_t* crunch_hash_table(CrunchCoder& coder);

// Sets every counter to its start value (all but prefix_code) and writes the
// width byte 12 to `out`.
void crunch_start(CrunchCoder& coder, StoredOutput& out);
// Feeds one packed-stream byte. `code_table` is the caller's table of 5003
// 16-bit codes, kept for the whole entry.
void crunch_byte(CrunchCoder& coder, int c, StoredOutput& out, uint16_t* code_table);
// Feeds `n` packed-stream bytes, with the same effect as n calls of
// crunch_byte, finding each string through an index of the strings the table
// holds rather than by probing the table. An entry is crunched through one of
// the two, not both: crunch_byte leaves the index behind.
void crunch_block(CrunchCoder& coder, const unsigned char* p, std::size_t n, StoredOutput& out, uint16_t* code_table);
// After crunch_block: completes the 5003-slot table and, for the slots it
// holds, the caller's code table, as crunch_byte would have left them (the
// block coder writes them only once they can change what it writes).
void crunch_settle(CrunchCoder& coder, uint16_t* code_table);
// Sends the pending code, writes the last group's bytes and returns
// bytes_out, the exact size of the crunched data.
int64_t crunch_close(CrunchCoder& coder, StoredOutput& out);

// The crunch decoder's state for one entry at a time: its groups, the stack
// of a string walked through its chain, and the window of recent output that
// strings are copied from (about 180 KB). The unpacker owns one.
// The code reader's counters: a small record of their own, so that the
// block decoder holds them in registers while it writes its window.
struct UncrunchCodes {
    uint16_t code_width = 9;
    uint16_t width_limit = 511;
    uint16_t next_code = 257;
    uint16_t reset_pending = 0;
    int group_offset = 0;       // bit position of the next code in the group
    int group_bits = 0;         // positions at which a code may still start
};

struct UncrunchState {
    UncrunchCodes codes;
    // Four bytes beyond the group stay 0, so that a code is always taken with
    // one three-byte read.
    unsigned char group[CRUNCH_GROUP_BYTES + 4] = {};
    unsigned char stack[UNCRUNCH_STACK] = {};

    static constexpr std::size_t WINDOW_KEEP = 64 * 1024;
    static constexpr std::size_t WINDOW_ROOM = 2 * WINDOW_KEEP + UNCRUNCH_STACK + 8;
    unsigned char window[WINDOW_ROOM];
    uint64_t string_start[CRUNCH_MAX_CODES];   // stream position of a copied string
    uint16_t string_length[CRUNCH_MAX_CODES];  // its length; 0: walk the chain
};

// Decodes the current entry's crunched data after their first byte (the
// width byte, which the caller has read and found to be 12) and passes the
// packed stream to the run decoder of `sink`, until the stored data are
// exhausted. `prefix_table` is the caller's table of 5003 16-bit entries,
// `suffix_table` its area of UNCRUNCH_SUFFIX_BYTES.
void uncrunch(UncrunchState& u, StoredInput& in, UnpackSink& sink, uint16_t* prefix_table,
              unsigned char* suffix_table);

// The decoder's parts, for a decoder that walks every string: uncrunch_begin
// readies the state and the tables for an entry, uncrunch_next_code reads the
// next code (-1 when the stored data are exhausted).
void uncrunch_begin(UncrunchState& u, uint16_t* prefix_table, unsigned char* suffix_table);
int uncrunch_next_code(UncrunchState& u, StoredInput& in);

} // namespace yol
