// The entry packer: measures a file in one pass, chooses the method and writes
// the entry (or, in a backup, its pieces).
#pragma once

#include <cstdint>

#include "helpfile/entry.h"

namespace yol {

// The work file of the analysis pass: the crunched data, in the current
// directory.
inline constexpr const char* PACK_TEMP_NAME = "$HLPTEMP.$$$";

// `file` is open at its start; `header` has name, date and time set. On return
// the entry has been appended to `out` and `header` holds what was written.
void pack_entry(DosFile& file, DosFile* out, EntryHeader& header);

// What the analysis pass leaves for the writers: the file back at its start
// and `temp` at temp_start, the size of every method, and the code table of
// the call.
struct PackJob {
    DosFile* file = nullptr;
    DosFile* temp = nullptr;          // crunched data, already garbled (see left_method)
    int64_t temp_start = 0;           // where they begin in `temp`
    bool crunched_kept = true;        // false when they were not all written
    bool in_place = false;            // `temp` is the help file, after the header
    // The stream the analysis left in `temp` after temp_start: 8 for the
    // crunched data, 2 or 3 for the file or its packed stream (see analyse),
    // 0 for none; and its size.
    int left_method = 8;
    int64_t left_size = 0;
    uint16_t* code_table = nullptr;   // CRUNCH_TABLE_BYTES
    int32_t length = 0;
    int32_t packed = 0;
    int32_t squeezed = 0;
    int32_t crunched = 0;
};

// The one analysis pass: fills the description, the CRC and length of the
// header and the four sizes of `job` (the crunched one only as far as it
// decides the method), the crunched data going to job.temp.
void analyse(PackJob& job, EntryHeader& header);

// The size of the stored data of a method as the analysis measured it.
int32_t size_of_method(const PackJob& job, int method);

// Writes the crunched data to job.temp again when the analysis did not keep
// them all (see CrunchFeed); job.crunched then holds their size, and the
// header the CRC and length of the file as crunched.
void keep_crunched_data(PackJob& job, EntryHeader& header);

// Writes the stored data of `method` for the analysed file to `out`.
void write_entry_data(PackJob& job, int method, DosFile* out);

// The method for the four sizes (2, 3, 4 or 8), `forced` (0 for none) first.
// Compared as signed 32-bit sizes: stored wins every tie, a coder wins a tie
// with packing, crunching wins a tie with squeezing.
int choose_method(int forced, int32_t length, int32_t packed, int32_t squeezed, int32_t crunched);

// True when the first description is to be taken from the file: false only
// for names whose extension (from the first '.') is exactly ".COM" or ".EXE".
bool wants_description(const char* name);

// Percentage saved by storing `packed_size` bytes for `length`, truncated
// toward zero; 0 for an empty file.
int32_t percent_saved(int32_t packed_size, int32_t length);

// Writes the header (current_method, stored_size and packed_size set) and the
// data of a whole entry to `out`, and takes packed_size from bytes_free.
void write_entry_whole(PackJob& job, DosFile* out, EntryHeader& header);

// Writes the entry as a chain of pieces over the diskettes of a backup,
// committing each full diskette and opening the next (to work.output).
// Called only when the entry does not fit in bytes_free on a removable
// help drive. Defined in pack_pieces.cpp.
void write_entry_pieces(PackJob& job, EntryHeader& header);

} // namespace yol
