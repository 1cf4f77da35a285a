#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <string>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include "platform/keyboard.h"
#include "platform/signals.h"
#include "support/harness.h"
#include "platform/video.h"

using namespace yol;

namespace {

// Puts `fd` in place of the standard input for the life of the record.
struct StdinSwap {
    int saved;
    explicit StdinSwap(int fd) : saved(::dup(0)) { ::dup2(fd, 0); }
    ~StdinSwap() {
        ::dup2(saved, 0);
        ::close(saved);
    }
};

std::vector<int> keys_of(int count) {
    std::vector<int> keys;
    for (int i = 0; i < count; ++i) keys.push_back(read_key());
    return keys;
}

} // namespace

TEST(Keyboard, ScriptGivesItsBytesThenEscForEver) {
    keyboard_script(std::string("a\0\x51", 3));
    EXPECT_EQ(keys_of(6), (std::vector<int>{'a', 0, 0x51, 27, 27, 27}));
    keyboard_script("yes\r\nno way\nlast");
    std::string line;
    ASSERT_TRUE(read_line(line, 10));
    EXPECT_EQ(line, "yes");
    ASSERT_TRUE(read_line(line, 2));
    EXPECT_EQ(line, "no");  // the rest of a longer line is dropped
    ASSERT_TRUE(read_line(line, 10));
    EXPECT_EQ(line, "last");
    EXPECT_FALSE(read_line(line, 10));
    EXPECT_EQ(read_key(), 27);
    keyboard_use_stdin();
}

TEST(Keyboard, PipeBytesAreKeysAndItsEndIsEsc) {
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    ASSERT_EQ(::write(p[1], "\x1b[Aq", 4), 4);
    ::close(p[1]);
    {
        StdinSwap swap(p[0]);
        keyboard_use_stdin();
        // No sequences are decoded from a pipe: each byte is one key.
        EXPECT_EQ(keys_of(6), (std::vector<int>{27, '[', 'A', 'q', 27, 27}));
        keyboard_use_stdin();
    }
    ::close(p[0]);
}

TEST(Keyboard, TerminalSequencesBecomeScanCodes) {
    video_detach_terminal();
    int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    struct Case {
        std::string typed;
        std::vector<int> keys;
    } cases[] = {
        {"\x1b[A", {0, 0x48}}, {"\x1b[B", {0, 0x50}}, {"\x1bOA", {0, 0x48}}, {"\x1bOB", {0, 0x50}},
        {"\x1b[5~", {0, 0x49}}, {"\x1b[6~", {0, 0x51}}, {"\x1b[H", {0, 0x47}}, {"\x1b[F", {0, 0x4F}},
        {"\x1bOH", {0, 0x47}}, {"\x1bOF", {0, 0x4F}}, {"\x1b[1~", {0, 0x47}}, {"\x1b[4~", {0, 0x4F}},
        {"\x1b[7~", {0, 0x47}}, {"\x1b[8~", {0, 0x4F}},
        {"\x1b[1;5B", {0, 0x50}},      // with a modifier
        {"\x1b[Zx", {'x'}},            // unknown sequence: passed over
        // The function keys are extended keys with the PC's scan codes.
        {"\x1bOP", {0, 0x3B}}, {"\x1bOS", {0, 0x3E}}, {"\x1b[11~", {0, 0x3B}}, {"\x1b[15~", {0, 0x3F}},
        {"\x1b[17~", {0, 0x40}}, {"\x1b[21~", {0, 0x44}}, {"\x1b[23~", {0, 0x85}}, {"\x1b[24~", {0, 0x86}},
        {"\x1b[1;2P", {0, 0x3B}},     // with a modifier
        {"\x1b[[A", {0, 0x3B}}, {"\x1b[[E", {0, 0x3F}},   // the Linux console's F1 and F5
        {"\x1b[[Zq", {'q'}},           // not a key of the Linux console: passed over
        {"\x1b[1;2R", {0, 0x3D}},      // F3 with a modifier
        {"\x1b[5;1Rq", {'q'}},         // a late report of the cursor: no key
        {"\x1b[99~y", {'y'}},
        {"\x1b", {27}},                // a lone Esc
        // Alt and a key, as terminals send it: the PC's Alt key, one key.
        {"\x1bz", {0, 0x2C}}, {"\x1bJ", {0, 0x24}}, {"\x1b" "1", {0, 0x78}}, {"\x1b" "0", {0, 0x81}},
        {"\x1b[", {0, 0x1A}}, {"\x1bO", {0, 0x18}},
        {"\x1b!q", {'q'}},             // no Alt key of the PC: passed over, the next key kept
    };
    {
        StdinSwap swap(slave);
        keyboard_use_stdin();
        for (const Case& c : cases) {
            SCOPED_TRACE(c.typed);
            ASSERT_EQ(::write(master, c.typed.data(), c.typed.size()), static_cast<ssize_t>(c.typed.size()));
            EXPECT_EQ(keys_of(static_cast<int>(c.keys.size())), c.keys);
            termios t;
            ASSERT_EQ(::tcgetattr(0, &t), 0);
            EXPECT_TRUE(t.c_lflag & ECHO);  // raw mode only for the read
            EXPECT_TRUE(t.c_lflag & ICANON);
        }
        // A line is read in the terminal's normal mode.
        ASSERT_EQ(::write(master, "Y\n", 2), 2);
        std::string line;
        ASSERT_TRUE(read_line(line, 5));
        EXPECT_EQ(line, "Y");
    }
    ::close(slave);
    ::close(master);
}

// A signal's way out puts the terminal back: one asked for its cursor (which
// never answers here) gets its mode back.
TEST(Keyboard, SignalsPutBackTheTerminal) {
    int status = 0;
    pid_t child;
    int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    std::string slave_name = ::ptsname(master);
    yoltest::ScratchDir dir;
    dir.write("A.TXT", "a topic\r\n");
    ASSERT_EQ(std::system(("cd " + dir.path + " && " YOL_BINARY " OAN G A.TXT >/dev/null").c_str()), 0);
    child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A session of its own, with the terminal as its controlling one; a
        // topic not found is told on the screen, which asks for the cursor.
        ::setsid();
        int slave = ::open(slave_name.c_str(), O_RDWR);
        if (slave < 0 || ::chdir(dir.path.c_str()) != 0) ::_exit(2);
        ::dup2(slave, 0);
        ::dup2(slave, 1);
        ::execl(YOL_BINARY, YOL_BINARY, "H", "G", "NONE", static_cast<char*>(nullptr));
        ::_exit(2);
    }
    ::usleep(60 * 1000);   // the question waits up to 200 ms for an answer
    ::kill(child, SIGINT);
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGINT) << status;
    int slave = ::open(slave_name.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    termios t;
    ASSERT_EQ(::tcgetattr(slave, &t), 0);
    EXPECT_NE(t.c_lflag & ECHO, 0u);
    EXPECT_NE(t.c_lflag & ICANON, 0u);
    ::close(slave);
    ::close(master);
}
