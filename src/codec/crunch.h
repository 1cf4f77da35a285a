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

#include "run/settings.h"
#include "platform/dosfile.h"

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
    int32_t bytes_out = 1;      // the width byte included; readable between calls
    int32_t input_count = 1;
    int32_t next_check = 10000;
    int32_t best_ratio = 0;
    uint16_t prefix_code = 0;
    uint16_t first_byte = 1;
};

struct UncrunchState {
    uint16_t code_width = 9;
    uint16_t width_limit = 511;
    uint16_t next_code = 257;
    uint16_t reset_pending = 0;
    // Four bytes beyond the group stay 0, so that a code is always taken with
    // one three-byte read.
    unsigned char group[CRUNCH_GROUP_BYTES + 4] = {};
    int group_offset = 0;       // bit position of the next code in the group
    int group_bits = 0;         // positions at which a code may still start
    unsigned char stack[UNCRUNCH_STACK] = {};
};

// One coder per thread: the packer analyses files on several threads.
extern thread_local CrunchState crunch_state;
extern UncrunchState uncrunch_state;

// The encoder's hash table: 5003 signed 32-bit keys, -1 for an empty slot,
// one per thread like the rest of the coder.
int32_t* crunch_hash_table();
// The decoder's suffix table (one byte per code) lives in the shared static
// area; it is never in use at the same time as its other uses.
inline unsigned char* uncrunch_suffix_table() { return work_area; }

// Makes this thread's coder tables (about 380 KB, kept until the thread
// ends); false where memory runs short. A thread that crunches without having
// made them has them made at its first use, and the run stops there should
// memory run short.
bool crunch_reserve();

// Sets every field of crunch_state to its start value (all but prefix_code)
// and writes the width byte 12 to `out` through put_stored.
void crunch_start(DosFile* out);
// Feeds one packed-stream byte. `code_table` is the caller's table of 5003
// 16-bit codes, kept for the whole entry.
void crunch_byte(int c, DosFile* out, uint16_t* code_table);
// Feeds `n` packed-stream bytes, with the same effect as n calls of
// crunch_byte, finding each string through an index of the strings the table
// holds rather than by probing the table. An entry is crunched through one of
// the two, not both: crunch_byte leaves the index behind.
void crunch_block(const unsigned char* p, std::size_t n, DosFile* out, uint16_t* code_table);
// After crunch_block: completes the 5003-slot table and, for the slots it
// holds, the caller's code table, as crunch_byte would have left them (the
// block coder writes them only once they can change what it writes).
void crunch_settle(uint16_t* code_table);
// Sends the pending code, writes the last group's bytes and returns
// bytes_out, the exact size of the crunched data.
int32_t crunch_close(DosFile* out);

// Decodes the current entry's crunched data through get_stored and passes the
// packed stream to run_decode_byte, until the stored data are exhausted.
// `prefix_table` is the caller's table of 5003 16-bit entries. A first byte
// other than 12 prints "<8> Fails %d/%d\n" and makes the fatal stop.
void uncrunch(DosFile& in, DosFile* out, uint16_t* prefix_table);
// The same decoding a byte at a time, each string through its chain of
// prefixes, for comparison with uncrunch.
void uncrunch_chain(DosFile& in, DosFile* out, uint16_t* prefix_table);

} // namespace yol
