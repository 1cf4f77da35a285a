// The entry packer: measures a file in one pass, chooses the method and writes
// the entry (or, in a backup, its pieces).
#pragma once

#include "helpfile/entry.h"

namespace yol {

// `file` is open at its start; `header` has name, date and time set. On return
// the entry has been appended to `out` and `header` holds what was written.
void pack_entry(DosFile& file, DosFile* out, EntryHeader& header);

} // namespace yol
