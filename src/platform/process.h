// Current directory and the command interpreter.
#pragma once

#include <string>
#include <string_view>

namespace yol {

// The current directory, noted so that the program can come back to it
// exactly, whatever its name (a name no DOS path could spell among them).
// The mark makes its directory current again when it goes, unless
// dos_return_to has done so already.
struct DirectoryMark;
// Makes the noted directory current again and forgets the mark.
void dos_return_to(DirectoryMark& mark);

struct DirectoryMark {
    int fd = -1;

    DirectoryMark() = default;
    explicit DirectoryMark(int noted) : fd(noted) {}
    DirectoryMark(const DirectoryMark&) = delete;
    DirectoryMark& operator=(const DirectoryMark&) = delete;
    DirectoryMark(DirectoryMark&& other) noexcept : fd(other.fd) { other.fd = -1; }
    DirectoryMark& operator=(DirectoryMark&&) = delete;
    ~DirectoryMark() { dos_return_to(*this); }
};
DirectoryMark dos_note_directory();

enum class InterpreterRun {
    ran,            // the interpreter started, and was waited for
    not_set,        // COMSPEC is not set: nothing was run
    cannot_start,   // COMSPEC names no program that could be started
};

// Runs `command` (e.g. "$HLPTEMP") through the interpreter named by COMSPEC,
// started directly (no shell between), in the current directory, and waits.
// For a POSIX shell (a COMSPEC whose base name ends in "sh") the switch
// character is '-' and `work_file` is made executable first. How the
// interpreter ended is not looked at.
InterpreterRun run_interpreter(std::string_view command, std::string_view work_file);
// The interpreter COMSPEC names, as it is set ("" when it is not).
std::string interpreter_name();

} // namespace yol
