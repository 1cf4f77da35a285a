// Packing ahead: while the add command writes one entry, helper threads
// analyse and pack the next files of its batch into memory. The help file,
// the messages and their order stay those of packing one file after the
// other: the command still takes the files in turn, and writes each prepared
// entry where it would have packed the file itself.
//
// Only small files are packed ahead (their stored data are held in memory
// until written); any other, and any file a helper could not read, is packed
// by the command as before.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "helpfile/entry.h"
#include "platform/dosfile.h"
#include "platform/dostime.h"

namespace yol {

// The largest file packed ahead, in bytes.
inline constexpr int64_t PACK_AHEAD_MAX = 64 * 1024;

// What a helper leaves for the command: the measures of the analysis and the
// stored data of the method chosen, garbled already.
struct PreparedEntry {
    int64_t file_length = 0;    // as the file was opened
    int stamp_error = 0;        // of reading its date and time
    DosStamp stamp;
    Method method = Method::end;
    int32_t length = 0;
    uint16_t crc = 0;
    char description[DESCRIPTION_SIZE] = {};
    std::vector<unsigned char> data;
};

// How many helper threads the packer may start: one fewer than the cores
// (at most six), or as YOL_THREADS says (0 to 64, a number beyond either end
// taken as that end); 0 for none.
unsigned pack_helpers();

// The helpers of one add pass and what they prepared (see pack_ahead.cpp).
struct AheadRun;

// Packing ahead for one pass, owned by the pass; going out of scope stops
// the helpers and drops what they prepared, whichever way the pass ends.
struct PackAhead {
    std::unique_ptr<AheadRun> run;
    // Set when the pass has made the work file for a prepared entry.
    bool temp_made = false;

    PackAhead();
    PackAhead(const PackAhead&) = delete;
    PackAhead& operator=(const PackAhead&) = delete;
    ~PackAhead();
};

// Starts packing ahead the files of `paths` (DOS paths; `names` the names of
// their entries), in their order. Does nothing when this machine has a single
// core or the list is too short to gain from it.
void pack_ahead_start(PackAhead& ahead, const std::vector<std::string>& paths, const std::vector<std::string>& names);

// The prepared entry of file `index`, waiting for it if need be; null when
// that file was not packed ahead. Files before `index` are given up.
PreparedEntry* pack_ahead_take(PackAhead& ahead, std::size_t index);

// Stops the helpers and drops what they prepared.
void pack_ahead_stop(PackAhead& ahead);

// Writes a prepared entry as pack_entry would have packed its file: the same
// messages, header and data, and the same charge to `bytes_free`. The work
// file, which a prepared entry does not need, is made and deleted for the
// first one of a pass only (ahead.temp_made), so that a place where it cannot
// be made stops the pass where it did.
void pack_prepared(PreparedEntry& entry, DosFile* out, EntryHeader& header, int32_t& bytes_free, bool& temp_made);

} // namespace yol
