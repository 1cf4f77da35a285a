// Where the program itself lies, and where an installed program keeps its
// data. Both are host paths ending in "/", and serve as DOS paths as they are.
#pragma once

#include <string>
#include <string_view>

namespace yol {

// The directory the running program really lies in, every symbolic link
// resolved, so that a link to the program, or a copy of it found on the
// PATH, tells its own place; "" when it cannot be told. The system is asked
// first; `argv0`, the name the program was started by, serves only where
// the system cannot say.
std::string program_directory(std::string_view argv0);

// The same from `argv0` alone: a name holding "/" is taken from the current
// directory, a bare name is looked for in the directories of `search_path`
// (a PATH, separated by ":"). "" when no program of that name is found.
std::string directory_of_program_named(std::string_view argv0, std::string_view search_path);

// The data directory of a program installed in `program_dir`: its
// directory of binaries and its data directory keep their places to each
// other wherever the install is unpacked (bin/ and share/yol/ of one
// prefix). "" when `program_dir` is "".
std::string installed_data_directory(std::string_view program_dir);

} // namespace yol
