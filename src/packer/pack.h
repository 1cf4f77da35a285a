// The entry packer: measures a file in one pass, chooses the method and writes
// the entry.
#pragma once

#include <cstdint>

#include "codec/crunch.h"
#include "codec/squeeze.h"
#include "codec/stages.h"
#include "helpfile/entry.h"
#include "packer/squeeze_pass.h"

namespace yol {

// The work file of the analysis pass: the crunched data, in the current
// directory.
inline constexpr const char* PACK_TEMP_NAME = "$HLPTEMP.$$$";

// The analysis pass reads the file a block at a time.
inline constexpr std::size_t SOURCE_BLOCK = 32 * 1024;

// The coders of one thread that packs, and the blocks of its passes. Each
// thread owns its own (about 500 KB with the crunch coder's tables).
struct PackerState {
    SqueezeState squeeze;
    CrunchCoder crunch;
    unsigned char source[SOURCE_BLOCK];
    unsigned char packed[run_pack_room(SOURCE_BLOCK)];
};

// What the analysis pass leaves for the writers: the file back at its start
// and `temp` at temp_start, the size of every method, and the code table of
// the call.
struct PackJob {
    PackerState* coders = nullptr;
    DosFile* file = nullptr;
    DosFile* temp = nullptr;          // crunched data, already garbled (see left_method)
    StoredOutput temp_out;            // the garbling of what goes to `temp`
    int64_t temp_start = 0;           // where they begin in `temp`
    bool crunched_kept = true;        // false when they were not all written
    bool in_place = false;            // `temp` is the help file, after the header
    // The stream the analysis left in `temp` after temp_start: the crunched
    // data, the file or its packed stream (see analyse), or Method::end for
    // none; and its size.
    Method left_method = Method::crunched;
    int64_t left_size = 0;
    uint16_t* code_table = nullptr;   // CRUNCH_TABLE_BYTES
    // The room left on the help file's disk, charged with what is written
    // (in a backup, the diskette's budget).
    int32_t* bytes_free = nullptr;
    // The sizes as measured, which may be past what an entry holds (a packed
    // stream twice the file's length, a file grown while it was read): see
    // choose_method.
    int64_t length = 0;
    int64_t packed = 0;
    int64_t squeezed = 0;
    int64_t crunched = 0;
    // Where the file's stretches start, for a squeeze pass over threads.
    std::vector<StretchStart> stretches;
};

// The one analysis pass: fills the description, the CRC and length of the
// header and the four sizes of `job` (the crunched one only as far as it
// decides the method), the crunched data going to job.temp.
void analyse(PackJob& job, EntryHeader& header);

// The size of the stored data of a method as the analysis measured it.
int64_t size_of_method(const PackJob& job, Method method);

// Writes the crunched data to job.temp again when the analysis did not keep
// them all (see CrunchFeed); job.crunched then holds their size, and the
// header the CRC and length of the file as crunched.
void keep_crunched_data(PackJob& job, EntryHeader& header);

// Writes the stored data of `method` for the analysed file to `out`.
void write_entry_data(PackJob& job, Method method, DosFile* out);

// The method forced by modifier S, Method::end for none.
Method forced_method();

// The method for the four sizes, `forced` (Method::end for none) first:
// stored wins every tie, a coder wins a tie with packing, crunching wins a
// tie with squeezing. A method whose size does not fit an entry's header
// (fits_entry) is never chosen, a forced one neither; Method::end when none
// fits, or when the length itself does not.
Method choose_method(Method forced, int64_t length, int64_t packed, int64_t squeezed, int64_t crunched);

// True when the first description is to be taken from the file: false only
// for names whose extension (from the first '.') is exactly ".COM" or ".EXE".
bool wants_description(const char* name);

// One entry being packed: its work file, its code table and the analysis.
struct PackCall {
    CodeTable code_table;
    DosFile temp;
    PackJob job;
    bool too_large = false;   // the call refused the file (PackOutcome::too_large)
};

enum class PackOutcome {
    written,        // the entry stands in `out`
    needs_pieces,   // it does not fit on the backup diskette: see write_entry_pieces
    too_large,      // no method fits an entry: nothing of it stands in `out`
};

// Packs the file: `file` is open at its start; `header` has name, date and
// time set. The entry is appended to `out` and `header` holds what was
// written, but where a backup's entry must be cut into pieces over the
// diskettes: that is left to the caller, the call's job ready for it. Either
// way pack_entry_end ends the call.
PackOutcome pack_entry(PackerState& coders, PackCall& call, DosFile& file, DosFile* out, EntryHeader& header,
                  int32_t& bytes_free);
// Deletes the work file and shows the saving (of an entry written).
void pack_entry_end(PackCall& call, const EntryHeader& header);

} // namespace yol
