// Entry names on a terminal: a name read from a help file may hold any byte,
// and each control byte of it shows there as "?", so that no name can send
// escape sequences to the terminal; a pipe or a file gets the bytes as they
// are.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/console.h"
#include "support/harness.h"
#include "workfiles/helpfile_fixture.h"

using namespace yoltest;

namespace {

// Runs the program in `cwd` with a pseudo-terminal as its controlling
// terminal and its standard input, output and error. `keys` are typed once
// the output holds `keys_after`. Returns all the terminal received.
std::string run_on_terminal(const std::vector<std::string>& args, const std::string& cwd,
                            const std::string& keys_after = "", const std::string& keys = "") {
    int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return "no terminal";
    std::string slave_name = ::ptsname(master);
    pid_t child = ::fork();
    if (child == 0) {
        ::setsid();
        int slave = ::open(slave_name.c_str(), O_RDWR);  // becomes the controlling terminal
        if (slave < 0 || ::chdir(cwd.c_str()) != 0) ::_exit(126);
        for (int fd = 0; fd < 3; ++fd) ::dup2(slave, fd);
        std::vector<char*> argv{const_cast<char*>(YOL_BINARY)};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        const char* envp[] = {"PATH=/usr/bin:/bin", "TZ=UTC", "LANG=C.UTF-8", "TERM=xterm", nullptr};
        ::execve(YOL_BINARY, argv.data(), const_cast<char**>(envp));
        ::_exit(127);
    }
    std::string out;
    bool typed = keys.empty();
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < give_up) {
        pollfd p{master, POLLIN, 0};
        if (::poll(&p, 1, 100) > 0) {
            char buf[4096];
            ssize_t n = ::read(master, buf, sizeof buf);
            if (n <= 0) break;  // the program has ended: the terminal is hung up
            out.append(buf, static_cast<std::size_t>(n));
        }
        if (!typed && out.find(keys_after) != std::string::npos) {
            typed = ::write(master, keys.data(), keys.size()) == static_cast<ssize_t>(keys.size());
        }
    }
    ::kill(child, SIGKILL);  // only if it is still waiting
    ::waitpid(child, nullptr, 0);
    ::close(master);
    return out;
}

// One stored entry whose name holds ESC, BEL and DEL, with a wrong CRC so that
// T and P name it in their reports.
const std::string HOSTILE_NAME = "E\x1b[2J\x07\x7f.T";
const std::string SHOWN_NAME = "E?[2J??.T";

} // namespace

TEST(Console, PrintableNameMarksEachControlByte) {
    const struct {
        std::string name, shown;
    } cases[] = {
        {"", ""},
        {"INTRO.TXT", "INTRO.TXT"},
        {std::string("\x00\x1f\x20\x7e\x7f\x80\xff", 7), std::string("?? ~?\x80\xff", 7)},
        {HOSTILE_NAME, SHOWN_NAME},
    };
    for (const auto& c : cases) EXPECT_EQ(yol::printable_name(c.name), c.shown);
}

TEST(Console, HostileEntryNameReachesATerminalAsQuestionMarksAndAPipeAsIs) {
    ScratchDir dir;
    dir.write("G.HLP", build_help_file({{HOSTILE_NAME, "text\r\n", 0, true}}));
    const struct {
        std::vector<std::string> args;
        std::vector<std::string> lines;  // as shown on the terminal
    } cases[] = {
        {{"OL", "G"}, {"\n" + SHOWN_NAME + "    "}},
        {{"OV", "G"}, {"\n" + SHOWN_NAME + "    "}},
        {{"OT", "G"}, {"Testing: " + SHOWN_NAME + "     ", "CRC Error (" + SHOWN_NAME + ")"}},
        {{"OE", "G"}, {"Extracting: " + SHOWN_NAME, "Cannot create " + SHOWN_NAME}},
        {{"OP", "G"}, {"CRC Error (" + SHOWN_NAME + ")"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0]);
        std::string shown = run_on_terminal(c.args, dir.path);
        for (const std::string& line : c.lines) {
            // The terminal turns each line end into CR LF.
            std::string on_terminal = line;
            if (on_terminal[0] == '\n') on_terminal.insert(0, "\r");
            EXPECT_NE(shown.find(on_terminal), std::string::npos) << shown;
        }
        EXPECT_EQ(shown.find_first_of("\x1b\x07\x7f"), std::string::npos) << shown;

        std::string piped = run_yol(c.args, dir.path).out;
        EXPECT_EQ(piped.find(SHOWN_NAME), std::string::npos) << piped;
        EXPECT_NE(piped.find(HOSTILE_NAME), std::string::npos) << piped;
    }
    EXPECT_EQ(list_dir(dir.path), (std::vector<std::string>{"G.HLP"}));
}

TEST(Console, HostileEntryNameInTheViewersTitle) {
    ScratchDir dir;
    dir.write("G.HLP", build_help_file({{HOSTILE_NAME, "a topic\r\n"}}));
    // The viewer draws its title on the terminal; Esc leaves it.
    std::string shown = run_on_terminal({"H", "G", "E*.*"}, dir.path, "Exits Help", "\x1b");
    EXPECT_NE(shown.find(SHOWN_NAME), std::string::npos) << shown;
    EXPECT_EQ(shown.find(HOSTILE_NAME), std::string::npos) << shown;
}
