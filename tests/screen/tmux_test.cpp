// The viewer on a real terminal: the program runs in an 80 x 25 tmux window
// and the window's text is read back. Skipped when tmux or the program's own
// help file is not there.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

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
    // The run ends (the file goes first, the terminal is put back then).
    for (int i = 0; i < 50 && !t.tmux("list-panes -a").empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(t.tmux("list-panes -a"), "");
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

// The viewer in terminals of other sizes and kinds, resized, stopped and
// interrupted. Each case runs with every TERM the viewer is used under and
// with a UTF-8 and a plain locale (which draws ASCII stand-ins for the
// frames); what the program sends is the same for all, the tests show it is
// enough for each.
namespace {

struct TermKind {
    const char* term;
    const char* lang;
};

void PrintTo(const TermKind& k, std::ostream* os) { *os << "TERM=" << k.term << " LANG=" << k.lang; }

std::string kind_name(const ::testing::TestParamInfo<TermKind>& info) {
    std::string s = std::string(info.param.term) + "_" + info.param.lang;
    for (char& c : s)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return s;
}

std::vector<std::string> lines_of(const std::string& capture) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < capture.size()) {
        std::size_t end = capture.find('\n', at);
        if (end == std::string::npos) end = capture.size();
        lines.push_back(capture.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

// The first `n` characters of a captured line (UTF-8), right blanks dropped
// as a capture drops them.
std::string first_columns(const std::string& line, int n) {
    std::size_t at = 0;
    for (int k = 0; k < n && at < line.size(); ++k) {
        ++at;
        while (at < line.size() && (static_cast<unsigned char>(line[at]) & 0xC0) == 0x80) ++at;
    }
    std::string s = line.substr(0, at);
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}

// The text of the window's first row.
std::string top_text(const std::string& capture) {
    std::vector<std::string> lines = lines_of(capture);
    if (lines.size() < 5) return "";
    std::string s = lines[4];
    std::size_t from = s.find(' ');
    s = from == std::string::npos ? "" : s.substr(from + 1);
    std::size_t bar = s.rfind("  ");
    s = bar == std::string::npos ? s : s.substr(0, bar);
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}

struct TerminalKinds : ::testing::TestWithParam<TermKind> {
    yoltest::ScratchDir dir;
    std::string env;  // the program's environment: TERM and LANG of the case

    void SetUp() override {
        if (std::system("tmux -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "no tmux";
        env = std::string("env TERM=") + GetParam().term + " LANG=" + GetParam().lang + " LC_ALL= ";
        std::string text = "Sixty lines\r\n";
        for (int i = 1; i < 60; ++i) text += "T1 line " + std::to_string(i) + "\r\n";
        text += std::string(100, '#') + "\r\n";
        std::string long_text = "Long line topic\r\n";
        for (int i = 1; i <= 100; ++i) long_text += "Before " + std::to_string(i) + "\r\n";
        long_text += std::string(50000, 'L') + "\r\n";
        for (int i = 1; i <= 100; ++i) long_text += "After " + std::to_string(i) + "\r\n";
        dir.write("T1.TXT", text);
        dir.write("LONG.TXT", long_text);
        ASSERT_EQ(std::system(("cd " + dir.path + " && " YOL_BINARY " OAN G T1.TXT LONG.TXT >/dev/null").c_str()), 0);
    }
    // Runs the shell command `line` in a window of its own size.
    void start(Tmux& t, int cols, int rows, const std::string& line) {
        dir.write("window.sh", line + "\n");
        t.tmux("new-session -d -x " + std::to_string(cols) + " -y " + std::to_string(rows) + " -c " + dir.path +
               " 'sh window.sh'");
    }
    // The viewer started from an interactive shell (whose prompt is
    // "PROMPT> ") in an 80 x 25 window; the window once its page is whole.
    std::string viewer_in_shell(Tmux& t) {
        start(t, 80, 25, "exec " + env + "PS1='PROMPT> ' bash --norc --noprofile -i");
        t.capture_when("PROMPT>");
        t.tmux("send-keys -t 0 '" + yol("H G T1.TXT") + "' Enter");
        return wait_page(t);
    }
    std::string yol(const std::string& args) { return env + YOL_BINARY " " + args; }
    // The first page of T1 in an 80 x 25 window.
    std::string reference_page() {
        Tmux t;
        start(t, 80, 25, yol("H G T1.TXT") + "; sleep 30");
        return wait_page(t);
    }
    // The window once the viewer's page is whole: its legend drawn, and
    // nothing more arriving.
    static std::string wait_page(Tmux& t) { return wait_stable(t, "Exits Help"); }
    // The window once it holds `wanted` and stays the same for a moment (or
    // after about 5 seconds).
    static std::string wait_stable(Tmux& t, const std::string& wanted) {
        std::string before, now;
        for (int i = 0; i < 50; ++i) {
            now = t.tmux("capture-pane -p -t 0");
            if (now.find(wanted) != std::string::npos && now == before) break;
            before = now;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return now;
    }
    // The window's text once `done` holds of it (or after about 5 seconds).
    template <typename Done>
    static std::string wait_for(Tmux& t, Done done) {
        std::string screen;
        for (int i = 0; i < 50; ++i) {
            screen = t.tmux("capture-pane -p -t 0");
            if (done(screen)) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return screen;
    }
    static int cursor_row(Tmux& t) { return std::atoi(t.tmux("display -p -t 0 '#{cursor_y}'").c_str()); }
};

} // namespace

TEST_P(TerminalKinds, SmallerTerminalsShowThePageClippedAndLargerOnesNothingElse) {
    std::vector<std::string> page = lines_of(reference_page());
    ASSERT_EQ(page.size(), 25u);
    ASSERT_NE(page[22].find("Exits Help"), std::string::npos);
    struct Size {
        int cols, rows;
    } sizes[] = {{80, 24}, {60, 20}};
    for (const Size& z : sizes) {
        SCOPED_TRACE(std::to_string(z.cols) + " x " + std::to_string(z.rows));
        Tmux t;
        start(t, z.cols, z.rows, yol("H G T1.TXT") + "; sleep 30");
        std::vector<std::string> shown = lines_of(wait_stable(t, "T1 line 16"));
        ASSERT_EQ(shown.size(), static_cast<std::size_t>(z.rows));
        for (int r = 0; r < z.rows; ++r)
            EXPECT_EQ(shown[static_cast<std::size_t>(r)], first_columns(page[static_cast<std::size_t>(r)], z.cols)) << r;
        // Paging draws at the right rows.
        t.tmux("send-keys -t 0 NPage");
        shown = lines_of(wait_for(t, [](const std::string& s) { return top_text(s) == "T1 line 17"; }));
        EXPECT_EQ(top_text(t.tmux("capture-pane -p -t 0")), "T1 line 17");
        EXPECT_EQ(shown[0], first_columns(page[0], z.cols));
    }
    // 120 x 30, full of earlier output: none of it is left.
    Tmux t;
    start(t, 120, 30, "for i in $(seq 30); do printf 'x%.0s' $(seq 119); echo; done; " + yol("H G T1.TXT") + "; sleep 30");
    std::vector<std::string> shown = lines_of(wait_page(t));
    ASSERT_EQ(shown.size(), 30u);
    for (int r = 0; r < 30; ++r) EXPECT_EQ(shown[static_cast<std::size_t>(r)], r < 25 ? page[static_cast<std::size_t>(r)] : "") << r;
}

TEST_P(TerminalKinds, AResizeAndBackLeavesThePageWholeAndTheKeysWorking) {
    std::string page = reference_page();
    Tmux t;
    start(t, 80, 25, yol("H G T1.TXT") + "; sleep 30");
    ASSERT_EQ(wait_page(t), page);
    t.tmux("resize-window -t 0 -x 70 -y 20");
    std::vector<std::string> lines = lines_of(page);
    std::string small;
    for (int r = 0; r < 20; ++r) small += first_columns(lines[static_cast<std::size_t>(r)], 70) + "\n";
    EXPECT_EQ(wait_for(t, [&](const std::string& s) { return s == small; }), small);
    t.tmux("resize-window -t 0 -x 80 -y 25");
    EXPECT_EQ(wait_for(t, [&](const std::string& s) { return s == page; }), page);
    t.tmux("send-keys -t 0 NPage");
    EXPECT_EQ(top_text(wait_for(t, [](const std::string& s) { return top_text(s) == "T1 line 17"; })), "T1 line 17");
}

TEST_P(TerminalKinds, CtrlZThenFgBringsThePageBackAndLeavesTheShellInItsMode) {
    std::string page = reference_page();
    Tmux t;
    ASSERT_EQ(viewer_in_shell(t), page);
    t.tmux("send-keys -t 0 C-z");
    std::string stopped = t.capture_when("Stopped");
    std::vector<std::string> lines = lines_of(stopped);
    ASSERT_NE(stopped.find("Stopped"), std::string::npos) << stopped;
    // The shell's lines come below the page; the legend rows were blanked.
    for (int r = 0; r <= 20; ++r) EXPECT_EQ(lines[static_cast<std::size_t>(r)], lines_of(page)[static_cast<std::size_t>(r)]) << r;
    EXPECT_EQ(stopped.find("Exits Help"), std::string::npos) << stopped;
    t.tmux("send-keys -t 0 fg Enter");
    EXPECT_EQ(wait_for(t, [&](const std::string& s) { return s == page; }), page);
    t.tmux("send-keys -t 0 NPage");
    EXPECT_EQ(top_text(wait_for(t, [](const std::string& s) { return top_text(s) == "T1 line 17"; })), "T1 line 17");
    t.tmux("send-keys -t 0 Escape");
    t.capture_when("PROMPT>");
    t.tmux("send-keys -t 0 'echo \"[$(stty -a | tr \" ;\" \"\\n\\n\" | grep -x -e -icanon -e icanon -e -echo -e echo | "
           "tr \"\\n\" ,)]\"' Enter");
    std::string after = t.capture_when("[icanon,echo,]");
    EXPECT_NE(after.find("[icanon,echo,]"), std::string::npos) << after;
}

TEST_P(TerminalKinds, CtrlCLeavesTheShellBelowThePage) {
    std::string page = reference_page();
    Tmux t;
    ASSERT_EQ(viewer_in_shell(t), page);
    t.tmux("send-keys -t 0 C-c");
    std::string after = wait_for(t, [](const std::string& s) { return s.find("PROMPT>") != std::string::npos; });
    std::vector<std::string> lines = lines_of(after);
    std::size_t prompt = 0;
    while (prompt < lines.size() && lines[prompt].rfind("PROMPT>", 0) != 0) ++prompt;
    EXPECT_GT(prompt, 20u) << after;
    EXPECT_GT(cursor_row(t), 20) << after;
    for (int r = 0; r <= 20; ++r) EXPECT_EQ(lines[static_cast<std::size_t>(r)], lines_of(page)[static_cast<std::size_t>(r)]) << r;
}

TEST_P(TerminalKinds, AnAltKeyDoesNothingAndLosesNoKey) {
    Tmux t;
    start(t, 80, 25, yol("H G T1.TXT") + "; echo after; sleep 30");
    std::string page = wait_page(t);
    t.tmux("send-keys -t 0 M-j NPage");
    std::string next = wait_for(t, [](const std::string& s) { return top_text(s) == "T1 line 17"; });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    next = t.tmux("capture-pane -p -t 0");
    EXPECT_EQ(top_text(next), "T1 line 17") << next;
    EXPECT_EQ(next.find("after"), std::string::npos) << next;
}

TEST_P(TerminalKinds, PgUpPagesBackPastALineLongerThanTheWindow) {
    Tmux t;
    start(t, 80, 25, yol("H G LONG.TXT") + "; sleep 60");
    wait_page(t);
    std::string keys;
    for (int i = 0; i < 30; ++i) keys += " NPage";
    t.tmux("send-keys -t 0" + keys);
    std::string top = top_text(wait_for(t, [](const std::string& s) { return top_text(s) == "After 97"; }));
    ASSERT_EQ(top, "After 97");
    // Before n is n, After n is 100 + n.
    auto place = [](const std::string& text) {
        if (text.rfind("Before ", 0) == 0) return std::atoi(text.c_str() + 7);
        if (text.rfind("After ", 0) == 0) return 100 + std::atoi(text.c_str() + 6);
        return 0;
    };
    int previous = place(top);
    for (int i = 0; i < 13 && previous != 1; ++i) {
        t.tmux("send-keys -t 0 PPage");
        top = top_text(wait_for(t, [&](const std::string& s) { return place(top_text(s)) != previous; }));
        SCOPED_TRACE(top);
        int now = place(top);
        ASSERT_GT(now, 0);
        ASSERT_LT(now, previous);
        previous = now;
    }
    EXPECT_EQ(previous, 1);
}

INSTANTIATE_TEST_SUITE_P(Terminals, TerminalKinds,
                         ::testing::Values(TermKind{"xterm-256color", "C.UTF-8"}, TermKind{"xterm-256color", "C"},
                                           TermKind{"tmux-256color", "C.UTF-8"}, TermKind{"tmux-256color", "C"},
                                           TermKind{"linux", "C.UTF-8"}, TermKind{"linux", "C"},
                                           TermKind{"vt220", "C.UTF-8"}, TermKind{"vt220", "C"}),
                         kind_name);
