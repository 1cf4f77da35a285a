// Writing an entry in pieces over the diskettes of a backup.
#pragma once

#include "helpfile/entry.h"
#include "packer/pack.h"

namespace yol {

// Writes the analysed entry of `job` as a chain of pieces over the diskettes
// of a backup, committing each full diskette and opening the next (to
// work.output). Called only when the entry does not fit in bytes_free on a
// removable help drive (pack_entry returned PackOutcome::needs_pieces).
void write_entry_pieces(PackJob& job, EntryHeader& header);

} // namespace yol
