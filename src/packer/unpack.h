// Unpacking one entry and checking its CRC.
#pragma once

#include <memory>

#include "codec/crunch.h"
#include "codec/squeeze.h"
#include "codec/stages.h"
#include "helpfile/entry.h"

namespace yol {

// The decoders of a walk over a help file, kept from one entry to the next
// (about 400 KB): the run decoder's last byte carries over from one entry to
// the next, as it always has. The work area is the run's shared area of
// 24,576 bytes, which holds the crunch decoder's suffix table while an entry
// is unpacked; the crunch decoder's prefix table is the walk's own.
struct Unpacker {
    unsigned char* work_area = nullptr;
    UnpackSink sink;
    UnsqueezeState unsqueeze;
    UncrunchState uncrunch;
    CodeTable code_table;
};

std::unique_ptr<Unpacker> make_unpacker(unsigned char* work_area);

// Unpacks the entry of `header` (its method in current_method) from `in`,
// which stands at its data. Returns 0 when the entry was unpacked and its CRC
// matches, 1 when the method is not 2, 3, 4 or 8 or the CRC differs. `out`
// may be null (testing).
int unpack_entry(Unpacker& u, DosFile& in, DosFile* out, const EntryHeader& header);

} // namespace yol
