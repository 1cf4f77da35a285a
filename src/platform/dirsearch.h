// The directory search with DOS find-first rules.
//
// Finds regular files only (no directories, no names starting with '.'), and
// only names that are valid 8.3 names once upper-cased. Found names are
// returned upper-cased. The pattern's last component is split into the
// 8-character name and 3-character extension fields; '*' fills the rest of its
// field with '?', and '?' also matches the blank padding of a field.
// One search runs at a time.
#pragma once

#include <string>
#include <string_view>

namespace yol {

// Starts a search for `pattern` (a DOS path whose last component may hold
// wildcards). Returns true and sets `name` to the first file found.
bool dos_find_first(std::string_view pattern, std::string& name);
// Continues the search. Returns false when no more files match.
bool dos_find_next(std::string& name);

// True when `name` matches the DOS 8.3 `pattern` by find-first rules (both
// upper-cased already). Exposed for tests.
bool dos_pattern_match(std::string_view pattern, std::string_view name);

} // namespace yol
