// Unpacking one entry and checking its CRC.
#pragma once

#include "helpfile/entry.h"

namespace yol {

// Returns 0 when the entry was unpacked and its CRC matches, 1 when the method
// is not 2, 3, 4 or 8 or the CRC differs. `out` may be null (testing).
int unpack_entry(DosFile& in, DosFile* out, const EntryHeader& header);

} // namespace yol
