// File names, wildcards and timestamps shared by the commands.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/dostime.h"

namespace yol {

struct DosFile;

// Matches an entry name against a pattern with '?' and '*'. Both strings are
// upper-cased in place.
bool match_entry_name(char* name, char* pattern);
// The same on std::string; both are upper-cased in place as well.
bool match_entry_name(std::string& name, std::string& pattern);

// The patterns given to a command, to find for each entry the first of them,
// in their order, that its name matches: the same answer, and the same
// upper-casing in place of the entry's name and of every pattern tried, as
// trying them in turn with match_entry_name, without trying every pattern on
// every entry. Patterns without wildcards are found through a table of the
// names they match; those with wildcards are tried in their order.
struct NameMatcher {
    std::vector<char*> patterns;   // owned by the caller, and kept in place
    std::size_t tried = 0;         // the patterns before this one have been upper-cased
    std::unordered_map<std::string, std::size_t> plain;   // the first pattern of each name matched
    std::vector<std::size_t> wild;                        // the patterns with wildcards, in order
};
void start_matching(NameMatcher& m, std::vector<char*> patterns);
// The same over strings the caller keeps in place, each pattern the string
// itself.
void start_matching(NameMatcher& m, std::vector<std::string>& patterns);
// The index of the first pattern that `name` matches, or the number of
// patterns when none does.
std::size_t first_match(NameMatcher& m, char* name);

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
