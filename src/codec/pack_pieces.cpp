// Writing an entry in pieces over the diskettes of a backup.
//
// Not built yet: the entry is written whole on the current diskette, as it
// would be on a fixed drive, so that a backup still produces a readable help
// file.
#include "codec/pack.h"
#include "workfiles/workfiles.h"

namespace yol {

void write_entry_pieces(PackJob& job, EntryHeader& header) {
    write_entry_whole(job, work.output, header);
}

} // namespace yol
