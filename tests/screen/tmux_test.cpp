// The viewer on a real terminal: the program runs in an 80 x 25 tmux window
// and the window's text is read back. Skipped when tmux or the program's own
// help file is not there.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <unistd.h>

#include "support/harness.h"

namespace {

std::string run_out(const std::string& command) {
    std::string out;
    std::FILE* p = ::popen(command.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
    return out;
}

// A tmux server of its own for each window: one killed is never taken for
// the next one started.
int tmux_servers = 0;

struct Tmux {
    std::string socket = "yoltest" + std::to_string(::getpid()) + "-" + std::to_string(++tmux_servers);
    std::string tmux(const std::string& args) { return run_out("tmux -L " + socket + " " + args + " 2>/dev/null"); }
    ~Tmux() { tmux("kill-server"); }
    // The window's text once it holds `wanted` (or after about 5 seconds).
    std::string capture_when(const std::string& wanted) {
        std::string screen;
        for (int i = 0; i < 50; ++i) {
            screen = tmux("capture-pane -p -t 0");
            if (screen.find(wanted) != std::string::npos) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return screen;
    }
};

// G.HLP in `dir`, holding one topic `name` of `text`.
bool help_file_of(const yoltest::ScratchDir& dir, const std::string& name, const std::string& text) {
    dir.write(name, text);
    return std::system(("cd " + dir.path + " && " YOL_BINARY " OAN G " + name + " >/dev/null").c_str()) == 0;
}

// Runs the shell command `line` in an 80 x 25 window in `dir`.
void start_window(Tmux& t, const yoltest::ScratchDir& dir, const std::string& line) {
    t.tmux("new-session -d -x 80 -y 25 -c " + dir.path + " '" + line + "'");
}

} // namespace

TEST(TerminalViewer, OverviewPagesAndLeavesTheFramesBehind) {
    if (std::system("tmux -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "no tmux";
    std::string help = yoltest::read_file(YOL_BUILD_DIR "/ZARERAVA.RAV");
    if (help.empty()) GTEST_SKIP() << "no ZARERAVA.RAV";
    yoltest::ScratchDir dir;
    dir.write("ZARERAVA.RAV", help);
    Tmux t;
    t.tmux("new-session -d -x 80 -y 25 -c " + dir.path + " 'env LANG=C.UTF-8 " YOL_BINARY "; sleep 30'");

    std::string first = t.capture_when("Exits Help");
    EXPECT_NE(first.find("╔══"), std::string::npos) << first;
    EXPECT_NE(first.find("║ OVERVIEW "), std::string::npos) << first;
    EXPECT_NE(first.find("yol - keeping help files, and reading them"), std::string::npos) << first;
    EXPECT_NE(first.find("║ yol keeps help files"), std::string::npos) << first;
    EXPECT_NE(first.find("│Esc│ Exits Help       │PgUp│ Previous Page     │UpArrow│ Scroll Up"),
              std::string::npos) << first;

    t.tmux("send-keys -t 0 NPage");
    std::string second = t.capture_when("║ Commands");
    EXPECT_NE(second.find("║ Commands"), std::string::npos) << second;
    EXPECT_EQ(second.find("║ yol keeps help files"), std::string::npos) << second;

    t.tmux("send-keys -t 0 Escape");
    std::string after;
    for (int i = 0; i < 50; ++i) {
        after = t.tmux("capture-pane -p -t 0");
        if (after.find("Exits Help") == std::string::npos) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(after.find("Exits Help"), std::string::npos) << after;
    EXPECT_NE(after.find("║ Commands"), std::string::npos) << after;
    EXPECT_EQ(t.tmux("display -p -t 0 '#{cursor_x},#{cursor_y}'"), "0,21\n");
}

// A colour on the command line colours what the command prints on the
// terminal; printed elsewhere the text stays plain.
TEST(TerminalViewer, ColourOfTheCommandLineColoursTheListing) {
    if (std::system("tmux -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "no tmux";
    yoltest::ScratchDir dir;
    ASSERT_TRUE(help_file_of(dir, "A.TXT", "hello world\r\n"));
    Tmux t;
    start_window(t, dir, YOL_BINARY " \"L[+W/B]\" G; sleep 30");
    t.capture_when("Total");
    std::string coloured = t.tmux("capture-pane -e -p -t 0");
    std::size_t line = coloured.find("A.TXT");
    ASSERT_NE(line, std::string::npos) << coloured;
    // The window gives the colours where they change: bright white on blue
    // from before the title on, and nothing else up to the entry's line.
    std::size_t blue = coloured.find("\x1b[44m");
    ASSERT_LT(blue, line) << coloured;
    EXPECT_NE(coloured.substr(0, blue).find("\x1b[97m"), std::string::npos) << coloured;
    EXPECT_EQ(coloured.substr(blue + 5, line - blue - 5).find('\x1b'), std::string::npos) << coloured;

    std::string piped = run_out("cd " + dir.path + " && " YOL_BINARY " 'L[+W/B]' G");
    EXPECT_EQ(piped.find('\x1b'), std::string::npos) << piped;
    EXPECT_NE(piped.find("A.TXT"), std::string::npos) << piped;
}

// The reports of names not found are written on the screen at the cursor and
// end with a line end on the standard output: on the terminal each takes a
// row of its own, and the shell goes on below them.
TEST(TerminalViewer, NotFoundReportsTakeARowEach) {
    if (std::system("tmux -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "no tmux";
    yoltest::ScratchDir dir;
    ASSERT_TRUE(help_file_of(dir, "A.TXT", "hello world\r\n"));
    {
        Tmux t;
        start_window(t, dir, "clear; " YOL_BINARY " OE G NONE1 NONE2; echo after; sleep 30");
        std::string screen = t.capture_when("after");
        EXPECT_NE(screen.find("\nNONE1 not found\nNONE2 not found\nafter\n"), std::string::npos) << screen;
    }
    {
        Tmux t;
        start_window(t, dir, "clear; " YOL_BINARY " H G NONE1 NONE2; echo after $?; sleep 30");
        t.capture_when("NONE1 not found");
        t.tmux("send-keys -t 0 x");
        t.capture_when("NONE2 not found");
        t.tmux("send-keys -t 0 y");
        std::string screen = t.capture_when("after");
        EXPECT_EQ(screen.substr(0, screen.find("after")),
                  "Help topic NONE1 not found in G.HLP. Any key to continue...\n"
                  "Help topic NONE2 not found in G.HLP. Any key to continue...\n")
            << screen;
        EXPECT_NE(screen.find("after 2\n"), std::string::npos) << screen;
    }
}

// Keys are read in the order they were typed: those typed before the screen
// came up, and one that comes at once after an Esc (as keys sent together
// come).
TEST(TerminalViewer, KeysTypedAheadOrSentTogetherAreEachRead) {
    if (std::system("tmux -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "no tmux";
    yoltest::ScratchDir dir;
    for (const char* topic : {"T1", "T2"}) {
        std::string text;
        for (int i = 1; i < 60; ++i) text += std::string(topic) + " line " + std::to_string(i) + "\r\n";
        dir.write(std::string(topic) + ".TXT", text);
    }
    ASSERT_EQ(std::system(("cd " + dir.path + " && " YOL_BINARY " OAN G T1.TXT T2.TXT >/dev/null").c_str()), 0);
    {
        // Three Downs while the shell still sleeps: the topic opens three
        // lines on (should the keys come late, they are read all the same).
        Tmux t;
        start_window(t, dir, "sleep 2; env LANG=C.UTF-8 " YOL_BINARY " H G T1.TXT; sleep 30");
        t.capture_when("");
        t.tmux("send-keys -t 0 Down Down Down");
        std::string screen = t.capture_when("╗\n║ T1 line 5 ");
        EXPECT_NE(screen.find("╗\n║ T1 line 5 "), std::string::npos) << screen;
    }
    {
        // Esc and Down together: the first topic closes, the second one moves
        // down a line and stays.
        Tmux t;
        start_window(t, dir, "env LANG=C.UTF-8 " YOL_BINARY " H G T1.TXT T2.TXT; echo after; sleep 30");
        t.capture_when("╗\n║ T1 line 2 ");
        t.tmux("send-keys -t 0 Escape Down");
        std::string screen = t.capture_when("╗\n║ T2 line 3 ");
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        screen = t.tmux("capture-pane -p -t 0");
        EXPECT_EQ(screen.find("after"), std::string::npos) << screen;
        EXPECT_NE(screen.find("╗\n║ T2 line 3 "), std::string::npos) << screen;
    }
}

// Ctrl-C while a topic is shown ends the run, and the topic's file goes.
TEST(TerminalViewer, CtrlCLeavesNoTopicFileBehind) {
    if (std::system("tmux -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "no tmux";
    yoltest::ScratchDir dir;
    ASSERT_TRUE(help_file_of(dir, "INTRO", "The introduction\r\n\r\nSome text of it.\r\n"));
    Tmux t;
    start_window(t, dir, YOL_BINARY " H G INTRO");
    std::string shown = t.capture_when("Some text of it.");
    ASSERT_NE(shown.find("Some text of it."), std::string::npos) << shown;
    EXPECT_TRUE(dir.exists("TMPAA.AAA"));
    t.tmux("send-keys -t 0 C-c");
    for (int i = 0; i < 50 && dir.exists("TMPAA.AAA"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(dir.exists("TMPAA.AAA"));
    EXPECT_EQ(t.tmux("list-panes -a"), "");   // the run has ended
}

// Ctrl-C while a stored program runs is the program's to handle: the run
// goes on when it ends, and its work file is deleted.
TEST(TerminalViewer, CtrlCDuringAStoredProgramLeavesNoWorkFile) {
    if (std::system("tmux -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "no tmux";
    yoltest::ScratchDir dir;
    ASSERT_TRUE(help_file_of(dir, "SLOW.BAT", "echo started > STARTED\nsleep 5\necho not reached > LATE\n"));
    Tmux t;
    start_window(t, dir, "COMSPEC=/bin/sh exec " YOL_BINARY " OX G SLOW.BAT");
    for (int i = 0; i < 50 && !dir.exists("STARTED"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_TRUE(dir.exists("STARTED"));
    t.tmux("send-keys -t 0 C-c");
    for (int i = 0; i < 30 && dir.exists("$HLPTEMP.BAT"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(dir.exists("$HLPTEMP.BAT"));
    EXPECT_FALSE(dir.exists("LATE"));
}
