// Opening a help file with its preamble, and committing a changed copy.
#pragma once

#include <climits>
#include <cstdint>
#include <string>

#include "helpfile/entry.h"
#include "platform/dosfile.h"

namespace yol {

struct WorkFiles {
    // The help file being read; null when none existed (or a backup gave it
    // up). After close_work_files the pointer stays set while the stream is
    // closed: it still tells the commit that an old help file was opened.
    DosFile* input = nullptr;
    DosFile* output = nullptr;       // the temporary output, when creating one
    std::string title_line;          // first preamble line, at most 78 characters
    int16_t diskette = 1;
    int16_t diskette_state = 0;      // 0 single, 1 more follow, 2 last of a set
    int32_t bytes_free = 0;
    int32_t diskette_state_at = 0;   // output offset of the diskette-state line
    // The layout of the help file being read, told by its own first byte at
    // each open: a file refused at a diskette prompt leaves no trace in it.
    Layout input_layout = Layout::extended;
    // Set by close_work_files(1) once the new copy has replaced the help
    // file; a move deletes nothing that did not reach a committed file.
    bool committed = false;

    DosLock lock;                    // held by a changing command until its commit
    DosFile input_stream;
    DosFile output_stream;
    DosNewFile copy;                 // where the output is made and the name it takes
};

extern WorkFiles work;

// Closes what `work` holds, gives up its lock and puts it back as a run
// starts it.
void work_files_reset();

// create_output 0 for commands that only read, 1 for those that write a new
// copy. Returns 0 to go on, 1 to abandon.
int open_work_files(int create_output);
// commit 0 closes the input; 1 also stamps, deletes the old file and renames
// the copy into place. Failures of the commit end the run.
void close_work_files(int commit);

// True when an entry of `stored_size` data bytes, its marker and header, and
// the end mark after it still fit in the new copy (no help file grows past
// size_limit()).
bool entry_fits(int64_t stored_size);
// True when the new copy as it stands, closed by its end mark, fits.
bool copy_fits();
// Gives up the new copy once it would grow too large: the copy is deleted,
// the old help file stays as it was and the refusal is reported and counted.
void refuse_oversized_copy();

// Preamble reader state machine, exposed for tests and fuzzing.
struct PreambleReader {
    int state = 0;
    std::string title;
    uint16_t n1 = 0;
    uint16_t n2 = 0;
};
void preamble_feed(PreambleReader& reader, int byte);

// Whether a file starts as a help file's preamble does: a title line, then a
// line of decimal digits (the diskette number) and another (the diskette
// state), each ended by CR LF, and nothing more before the first entry
// marker. Fed the bytes the preamble reader takes (all before the first
// 0x1A); `whole` when they were those three lines exactly.
struct PreambleShape {
    enum class Step : uint8_t { title, title_cr, number, number_digits, number_cr, whole, not_preamble };
    Step step = Step::title;
    int numbers_seen = 0;
};
void preamble_shape_feed(PreambleShape& shape, int byte);
inline bool preamble_shape_whole(const PreambleShape& shape) { return shape.step == PreambleShape::Step::whole; }

} // namespace yol
