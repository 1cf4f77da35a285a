// Current directory and the command interpreter.
#pragma once

#include <string>
#include <string_view>

namespace yol {

// The current directory of the current drive in DOS form, without the drive
// and without a leading '\' ("" for the root).
std::string dos_get_cwd();
// Changes the current directory; `dos_dir` starts with '\' for the root of the
// current drive. Returns 0 or a DOS error code.
int dos_chdir(std::string_view dos_dir);

// Runs `command` (e.g. "$HLPTEMP") through the interpreter named by COMSPEC,
// started directly (no shell between), in the current directory, and waits.
// For a POSIX shell (a COMSPEC whose base name ends in "sh") the switch
// character is '-' and `work_file` is made executable first. Returns false
// when COMSPEC is not set (nothing is run) or the interpreter cannot start.
bool run_interpreter(std::string_view command, std::string_view work_file);

} // namespace yol
