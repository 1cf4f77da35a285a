// The coders' plain forms: a byte at a time, each step as the format reads.
// They are no part of the program; the tests, the differential fuzzers and
// the benchmarks hold the program's block forms against them.
#pragma once

#include <cstdint>

#include "codec/crunch.h"
#include "codec/squeeze.h"
#include "codec/stages.h"
#include "platform/dosfile.h"

namespace yol::reference {

// Run-length packing as a state machine over the file's bytes, with the CRC
// and length of what it read.
struct RunEncoder {
    uint8_t state = 0;      // 0 start, 1 current returned, 2 following waits, 3 count waits
    int current = -1;
    int16_t run_length = 0;
    int following = -1;
    uint16_t crc = 0;
    uint32_t length = 0;
};

// The next byte of the packed stream of the file, or -1 when it is exhausted.
int run_encode_next(RunEncoder& e, DosFile& file);

// The squeezed data of the file (its packed stream read again through
// run_encode_next), one symbol at a time; returns the bytes written.
int32_t squeeze_write(const SqueezeState& s, DosFile& file, StoredOutput& out);

// The crunched data after their width byte, each string walked through its
// chain of prefixes, into the run decoder of `sink` (flushed at the end).
void uncrunch_chain(UncrunchState& u, StoredInput& in, UnpackSink& sink, uint16_t* prefix_table,
                    unsigned char* suffix_table);

} // namespace yol::reference
