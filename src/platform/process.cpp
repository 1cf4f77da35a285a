// Coming back to the current directory, and running a command line through
// the interpreter that COMSPEC names.
#include "platform/process.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/dosname.h"
#include "platform/signals.h"

extern char** environ;

namespace yol {

DirectoryMark dos_note_directory() {
    return DirectoryMark(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

void dos_return_to(DirectoryMark& mark) {
    if (mark.fd < 0) return;
    int ignored = ::fchdir(mark.fd);
    (void)ignored;
    ::close(mark.fd);
    mark.fd = -1;
}

namespace {

// A POSIX shell takes '-' as its switch character.
bool is_posix_shell(std::string_view interpreter) {
    std::string_view base = interpreter.substr(interpreter.find_last_of('/') + 1);
    return base.size() >= 2 && base.substr(base.size() - 2) == "sh";
}

// The shell is given the work file itself, in single quotes: a shell has no
// search order among $HLPTEMP.BAT, .COM and .EXE, and inside single quotes
// "$HLPTEMP" is text, never a variable.
std::string shell_command_for(std::string_view work_file) {
    std::string quoted = "'./";
    for (char c : work_file) {
        if (c == '\'') quoted += "'\\''";
        else quoted += c;
    }
    quoted += '\'';
    return quoted;
}

// A shell script or program unpacked from a help file has no execute bit;
// the owner's is added so that the shell can start it.
void make_executable(std::string_view work_file) {
    std::string host;
    if (resolve_dos_path(work_file, host) != 0) return;
    struct stat st;
    if (::stat(host.c_str(), &st) == 0) ::chmod(host.c_str(), (st.st_mode & 07777) | S_IXUSR);
}

} // namespace

std::string interpreter_name() {
    const char* comspec = std::getenv("COMSPEC");
    return comspec != nullptr ? comspec : "";
}

InterpreterRun run_interpreter(std::string_view command, std::string_view work_file) {
    std::string program = interpreter_name();
    if (program.empty()) return InterpreterRun::not_set;

    std::string text;
    std::string switch_text;
    if (is_posix_shell(program)) {
        make_executable(work_file);
        switch_text = "-c";
        // The file as the host spells it: a work file that was there under
        // another case was written over, and it is the one to run.
        std::string host;
        std::string_view run_name = work_file;
        if (resolve_dos_path(work_file, host) == 0) {
            std::size_t slash = host.rfind('/');
            run_name = slash == std::string::npos ? std::string_view(host) : std::string_view(host).substr(slash + 1);
        }
        text = shell_command_for(run_name);
    } else {
        switch_text = "/c";
        text = std::string(command);
    }
    std::vector<char*> argv = {program.data(), switch_text.data(), text.data(), nullptr};

    // Started directly, without a shell between: the environment, the
    // current directory and the standard streams are the program's own.
    // A bare name ("sh") is looked up on the PATH; a DOS COMSPEC is a path.
    // Ctrl-C while it runs is the interpreter's to handle, as on DOS: the
    // terminal signals it, and this program ends (deleting the work file)
    // only once it has ended. A signal sent to this program alone is passed
    // on to it. The interpreter starts with the signals this program handles
    // at their defaults (those it was given ignored stay ignored).
    ExitHold hold;
    pid_t pid = 0;
    bool bare = program.find('/') == std::string::npos;
    int started = bare ? ::posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ)
                       : ::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ);
    if (started == 0) {
        signals_follow_child(pid);
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0) {
            if (errno != EINTR) break;
        }
        signals_follow_child(0);
    }
    return started == 0 ? InterpreterRun::ran : InterpreterRun::cannot_start;
}

} // namespace yol
