// DOS names on a POSIX file system.
//
// A DOS path may start with a drive letter and ':'. C: is the current drive
// (C:\ is the root /); any other letter is a drive only when YOL_DRIVE_<letter>
// maps it ("DIR[,removable][,size=BYTES]"). Both '\' and '/' separate
// directories. Every component of an existing file is found whatever the case
// of its spelling on disk: the exact spelling first, else among case variants
// the first in byte order. A component that does not exist keeps its spelling.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace yol {

inline constexpr std::size_t HOST_PATH_MAX = 4096;

struct DriveMap {
    bool valid = false;        // the letter names a drive
    std::string root;          // host directory of the drive's root ("/" for C:)
    bool removable = false;    // ",removable" given
    bool has_size = false;     // ",size=BYTES" given
    uint64_t size = 0;
};

// The drive a letter stands for (upper or lower case).
DriveMap drive_map(char letter);
// The letter of the current drive: always 'C'.
char current_drive();

// Resolves a DOS path to a host path. Returns 0 and fills `host`, or a DOS
// error code: 3 path not found (a directory component missing), 15 invalid
// drive. A path too long for the host buffers gives 3 as well. With
// `keep_last`, the last component keeps its spelling and no case variant of
// it is looked for.
int resolve_dos_path(std::string_view dos_path, std::string& host, bool keep_last = false);

// The spelling on disk of `name`, one component, in the host directory
// `host_dir` ("" the current directory, else ending in '/'), by the rules
// above ("NAME." being NAME); `found` tells whether anything goes by it.
std::string dos_spelling_in(const std::string& host_dir, std::string_view name, bool& found);

} // namespace yol
