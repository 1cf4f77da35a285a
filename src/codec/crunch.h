// Method 8: LZW over the packed stream, 9 to 12-bit codes in groups, with the
// reset code 256 when the compression ratio stops improving.
#pragma once

#include <cstdint>

#include "platform/dosfile.h"

namespace yol {

inline constexpr int CRUNCH_TABLE_SLOTS = 5003;
inline constexpr int CRUNCH_TABLE_BYTES = 10006;   // the caller's code/prefix table
inline constexpr int CRUNCH_MAX_BITS = 12;
inline constexpr int CRUNCH_RESET = 256;

struct CrunchState {
    uint16_t code_width = 9;
    uint16_t width_limit = 511;
    uint16_t next_code = 257;
    uint16_t reset_pending = 0;
    uint16_t bit_offset = 0;
    unsigned char group[12] = {};
    int32_t bytes_out = 1;
    int32_t input_count = 1;
    int32_t next_check = 10000;
    int32_t best_ratio = 0;
    uint16_t prefix_code = 0;
    uint16_t first_byte = 1;
};

extern CrunchState crunch_state;

void crunch_start(DosFile* out);
void crunch_byte(int c, DosFile* out, uint16_t* code_table);
int32_t crunch_close(DosFile* out);

// Decodes the current entry's crunched data through get_stored and passes the
// packed stream to run_decode_byte, until the stored data are exhausted.
void uncrunch(DosFile& in, DosFile* out, uint16_t* prefix_table);

} // namespace yol
