// File names, wildcards and timestamps shared by the commands.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dostime.h"

namespace yol {

struct DosFile;

// Matches an entry name against a pattern with '?' and '*'. Both strings are
// upper-cased in place.
bool match_entry_name(char* name, char* pattern);
// The same on std::string; both are upper-cased in place as well.
bool match_entry_name(std::string& name, std::string& pattern);

// Cuts each pattern after its last '\', else its last '/', else its last ':'.
void strip_directories(std::vector<std::string>& patterns);
// The base-name part of one pattern, as strip_directories cuts it.
std::string_view base_name_of(std::string_view pattern);
// The directory part: up to and including that last separator ("" for none).
std::string_view directory_part_of(std::string_view pattern);

// Expands a wildcard on disk: with `first` a new search for `pattern`,
// without it the next file of the last search. Returns false when no more
// files match; `name` is the name alone, without the directory.
bool find_files(std::string_view pattern, bool first, std::string& name);

// Builds a path from the parts of `primary`, missing parts taken from
// `defaults` (drive, directory, name, extension).
std::string merge_path(std::string_view primary, std::string_view defaults);

// Date and time of an open file as DOS words; a failure prints
// "Error getting timestamp (%d)\n" and leaves the words unchanged.
void get_file_timestamp(DosFile& f, uint16_t& date, uint16_t& time);
// The same for a date and time read elsewhere: `err` the DOS error of the
// reading (0 when `stamp` holds them).
void take_file_timestamp(int err, const DosStamp& stamp, uint16_t& date, uint16_t& time);
// Writes out the file's buffer, then sets its date and time; a failure prints
// "Error setting timestamp (%d)\n".
void set_file_timestamp(DosFile& f, uint16_t date, uint16_t time);

} // namespace yol
