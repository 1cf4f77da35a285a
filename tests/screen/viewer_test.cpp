#include <gtest/gtest.h>

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "run/settings.h"
#include "platform/keyboard.h"
#include "platform/video.h"
#include "screen/text.h"
#include "screen/viewer.h"
#include "screen_rows.h"

using namespace yol;
using namespace screentest;

namespace {

// These keys arrive as two bytes, a zero and a scan code. The length 2 is needed because a plain C
// string would end at the zero and leave the key empty.
const std::string PGDN("\0\x51", 2);
const std::string PGUP("\0\x49", 2);
const std::string DOWN("\0\x50", 2);
const std::string UP("\0\x48", 2);
const std::string HOME("\0\x47", 2);
const std::string END("\0\x4F", 2);

// What the reader saw: pages[i] is the screen before key i (pages[0] the
// first page, the last one the screen after all the keys); `after` is the
// screen when the viewer has returned.
struct Viewing {
    std::vector<std::string> pages;
    std::string after;
    int after_row = -1, after_column = -1;
    // Counts each wait, even one between the two bytes of a key, so it can exceed the number of
    // pages. Zero means the viewer returned without asking for a key.
    int waits = 0;
};

// Byte offsets in the script where a key starts, plus the script's end. Keys PGDN and "x" give 0,
// 2 and 3; a wait at 1 falls inside PGDN and yields no page.
std::set<std::size_t> boundaries;
Viewing* current = nullptr;

void on_wait(std::size_t index) {
    ++current->waits;
    if (boundaries.count(index)) current->pages.push_back(page_text());
}

struct TopicFile {
    std::string path;
    explicit TopicFile(const std::string& bytes) {
        char tmpl[] = "/tmp/yol_topic_XXXXXX";
        // mkstemp replaces the X's in the array itself, so the array must be writable and the path
        // can be copied only after this call.
        int fd = mkstemp(tmpl);
        EXPECT_GE(fd, 0);
        path = tmpl;
        std::FILE* f = fdopen(fd, "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        // Closing flushes the buffered bytes and closes the descriptor too, so the whole topic is
        // on disk before the viewer opens it.
        std::fclose(f);
    }
    ~TopicFile() { std::remove(path.c_str()); }
};

Viewing view_path(const std::string& path, const std::vector<std::string>& keys, const char* name = "GUIDE") {
    Viewing v;
    std::string script;
    boundaries.clear();
    for (const std::string& k : keys) {
        boundaries.insert(script.size());
        script += k;
    }
    boundaries.insert(script.size());
    current = &v;
    keyboard_script(script, on_wait);
    show_topic_file(path.c_str(), name, work_area);
    keyboard_use_stdin();
    v.after = page_text();
    v.after_row = get_cursor_row();
    v.after_column = get_cursor_column();
    return v;
}

Viewing view(const std::string& topic, const std::vector<std::string>& keys, const char* name = "GUIDE") {
    // Must outlive the call below, as its destructor removes the file. A test that views one topic
    // several times holds its own TopicFile and calls view_path.
    TopicFile f(topic);
    return view_path(f.path, keys, name);
}

// Row `r` (0..24) of a page.
std::string row_of(const std::string& page, int r) { return page.substr(static_cast<std::size_t>(r) * 81, 80); }
// The text window's row `r` (0..15), columns 2..77.
std::string text_row(const std::string& page, int r) { return row_of(page, 4 + r).substr(2, 76); }
// The text window's rows, right blanks dropped, for comparing whole pages.
std::vector<std::string> text_rows(const std::string& page) {
    std::vector<std::string> rows;
    for (int r = 0; r < 16; ++r) {
        std::string s = text_row(page, r);
        // For an all-blank row the search returns npos, and npos + 1 wraps to 0, so the whole row
        // is erased and compares equal to "".
        s.erase(s.find_last_not_of(' ') + 1);
        rows.push_back(s);
    }
    return rows;
}

std::string line(int n) { return "Line " + std::to_string(n); }

// A topic of `count` text lines "Line 1" ... after a title line.
std::string numbered(int count, const std::string& eol = "\n") {
    std::string s = "Numbers" + eol;
    for (int i = 1; i <= count; ++i) s += line(i) + eol;
    return s;
}

// The number on the window's first row, 0 when it shows no line.
int top_number(const std::string& page) {
    std::string s = text_row(page, 0);
    return s.rfind("Line ", 0) == 0 ? std::atoi(s.c_str() + 5) : 0;
}

// The window shows consecutive lines from its first row down.
void expect_consecutive(const std::string& page) {
    int first = top_number(page);
    std::vector<std::string> rows = text_rows(page);
    // Stops at the first empty row, so a short last page passes; with an empty first row nothing
    // is compared. Only "Line " (5 characters) and the digits are compared, because some topics
    // pad their lines with dashes.
    for (int r = 0; r < 16 && !rows[static_cast<std::size_t>(r)].empty(); ++r)
        ASSERT_EQ(rows[static_cast<std::size_t>(r)].substr(0, 5 + std::to_string(first + r).size()), line(first + r)) << r;
}

// The window shows `prefix` n, n + 1, ... from its first row down.
void expect_consecutive_of(const std::string& page, const std::string& prefix, int first) {
    std::vector<std::string> rows = text_rows(page);
    for (int r = 0; r < 16 && !rows[static_cast<std::size_t>(r)].empty(); ++r)
        ASSERT_EQ(rows[static_cast<std::size_t>(r)], prefix + std::to_string(first + r)) << r;
}

// Each test starts from a page full of dots, so a cell the viewer fails to draw differs from a
// blank. The attribute is set again here because a test may change this shared setting.
struct Viewer : ::testing::Test {
    void SetUp() override {
        video_detach_terminal();
        settings.text_attribute = 0x07;
        fill_page('.');
    }
};

} // namespace

TEST_F(Viewer, ShortTopicLayoutKeysAndTheStateAfterEsc) {
    // Differs from the fixture's 0x07, so the loop at the end can tell cells drawn with the
    // setting from cells drawn with a fixed attribute.
    settings.text_attribute = 0x1E;
    std::string topic = "Ten chars!\none\ntwo\nthree\nfour\nfive\n";
    Viewing v = view(topic, {PGDN, PGUP, HOME});
    ASSERT_EQ(v.pages.size(), 4u);
    const std::string& p = v.pages[0];
    EXPECT_EQ(row_of(p, 0), "\xC9" + std::string(78, '\xCD') + "\xBB");
    // The title is centred on the 80-column row, not in the space after the name: 10 characters
    // start at column (80 - 10) / 2 = 35, which is the border, " GUIDE" and 28 blanks.
    EXPECT_EQ(row_of(p, 1), "\xBA GUIDE" + blanks(28) + "Ten chars!" + blanks(34) + "\xBA");
    EXPECT_EQ(row_of(p, 3), "\xC9" + std::string(78, '\xCD') + "\xBB");
    EXPECT_EQ(row_of(p, 20), "\xC8" + std::string(78, '\xCD') + "\xBC");
    EXPECT_EQ(row_of(p, 4), "\xBA one" + blanks(74) + "\xBA");
    EXPECT_EQ(text_rows(p), (std::vector<std::string>{"one", "two", "three", "four", "five", "", "", "", "", "",
                                                      "", "", "", "", "", ""}));
    EXPECT_EQ(row_of(p, 21).substr(8, 5), "\xDA\xC4\xC4\xC4\xBF");
    // The literal is split before "Esc" because E is a hex digit and would otherwise be read as
    // part of the \xB3 escape. The same holds for "DnArrow" below.
    EXPECT_EQ(row_of(p, 22), "        \xB3" "Esc\xB3 Exits Help       \xB3PgUp\xB3 Previous Page     \xB3UpArrow\xB3 Scroll Up" + blanks(5));
    EXPECT_EQ(row_of(p, 23).substr(8, 57), "\xC0\xC4\xC4\xC4\xD9" + blanks(18) + "\xB3PgDn\xB3 Next Page         \xB3" "DnArrow\xB3");
    EXPECT_EQ(row_of(p, 24).substr(31, 34), "\xC0\xC4\xC4\xC4\xC4\xD9" + blanks(19) + "\xC0" + std::string(7, '\xC4') + "\xD9");
    // PgDn does nothing; PgUp and Home show the same page.
    for (const std::string& page : v.pages) EXPECT_EQ(page, p);

    // Only the legend rows are blanked on return. The frame and text stay, and the cursor is left
    // at the start of the first blanked row.
    for (int r = 21; r <= 24; ++r) EXPECT_EQ(row_of(v.after, r), blanks(80)) << r;
    for (int r = 0; r <= 20; ++r) EXPECT_EQ(row_of(v.after, r), row_of(p, r)) << r;
    EXPECT_EQ(v.after_row, 21);
    EXPECT_EQ(v.after_column, 0);
    for (int r = 0; r < SCREEN_ROWS; ++r)
        for (int c = 0; c < SCREEN_COLUMNS; ++c) ASSERT_EQ(video_cell(r, c).attr, 0x1E) << r << "," << c;
}

TEST_F(Viewer, TitleLineRules) {
    std::string t65;
    for (int i = 0; i < 65; ++i) t65 += static_cast<char>('A' + i % 26);
    struct Case {
        const char* what;
        std::string topic;
        const char* name;
        std::string row1;   // columns 2..77, right blanks dropped
        std::string first;  // the window's first row, right blanks dropped
    } cases[] = {
        {"blank lines after the title are passed over", "Title\n\r\n\nText\n", "X", "X" + blanks(34) + "Title", "Text"},
        {"a long first line gives a 65-character title", t65 + "#tail\nnext\n", "LONG", "LONG " + t65, "tail"},
        {"a file without a control byte is all title", "Just a title", "T", "T" + blanks(31) + "Just a title", ""},
        {"a 65-character title is written from column 7", t65 + "\nx\n", "ABCDEFG", "ABCDEFG" + t65.substr(2), "x"},
    };
    // In the last case the title starts at (80 - 65) / 2 = 7 while the name fills columns 2 to 8,
    // so the name covers the title's first two characters.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Viewing v = view(c.topic, {}, c.name);
        ASSERT_EQ(v.pages.size(), 1u);
        std::string row1 = row_of(v.pages[0], 1).substr(2, 76);
        row1.erase(row1.find_last_not_of(' ') + 1);
        EXPECT_EQ(row1, c.row1);
        EXPECT_EQ(text_rows(v.pages[0])[0], c.first);
        // In the long case '#' follows the 65 title characters and is used up as the end of the
        // title: it appears neither there nor in the text, which starts with "tail".
        EXPECT_EQ(v.pages[0].find('#'), std::string::npos);  // the 66th character
    }
}

TEST_F(Viewer, LongTabbedAndControlLines) {
    std::string hundred;
    for (int i = 0; i < 100; ++i) hundred += static_cast<char>('0' + i % 10);
    std::string tabbed = "\t" + hundred;
    Viewing v = view("T\n" + hundred + "\n" + tabbed + "\nA\rB\x01" "C\n", {});
    const std::string& p = v.pages[0];
    // A long line is cut at 76 columns and not wrapped; the next row already holds the next topic
    // line.
    EXPECT_EQ(text_row(p, 0), hundred.substr(0, 76));
    EXPECT_EQ(row_of(p, 4).substr(78), " \xBA");
    EXPECT_EQ(text_row(p, 1), hundred.substr(0, 75) + " ");  // the tab takes a place
    // Unlike the tab, the carriage return and the 0x01 byte take no place, so the letters close
    // up.
    EXPECT_EQ(text_rows(p)[2], "ABC");
}

TEST_F(Viewer, CrLfTopicShowsAsLfTopic) {
    std::vector<std::string> keys = {DOWN, DOWN, END, UP, PGUP, HOME};
    Viewing lf = view(numbered(20), keys);
    Viewing crlf = view(numbered(20, "\r\n"), keys);
    ASSERT_EQ(lf.pages.size(), crlf.pages.size());
    for (std::size_t i = 0; i < lf.pages.size(); ++i) EXPECT_EQ(text_rows(lf.pages[i]), text_rows(crlf.pages[i])) << i;
}

TEST_F(Viewer, EndOfFileMarksAreNotText) {
    for (const std::string& tail : {std::string("\x1A"), std::string("\x1A\x1A\x1A")}) {
        Viewing v = view(numbered(20) + tail, {END});
        EXPECT_EQ(top_number(v.pages[1]), 5);
        EXPECT_EQ(text_rows(v.pages[1])[15], line(20));
    }
}

TEST_F(Viewer, ScrollingAndPagingWithinOneWindow) {
    struct Case {
        const char* what;
        std::vector<std::string> keys;
        int top;      // number on the first row after the keys
        int bottom;   // number on the last row (0: empty)
    } cases[] = {
        {"first page", {}, 1, 16},
        {"Down scrolls one line", {DOWN}, 2, 17},
        {"Down stops with the last line at the bottom", {DOWN, DOWN, DOWN, DOWN, DOWN, DOWN}, 5, 20},
        {"Up scrolls back to the first line", {DOWN, DOWN, DOWN, DOWN, UP, UP, UP, UP, UP, UP}, 1, 16},
        {"End shows the last 16 lines", {END}, 5, 20},
        {"Home shows the first page", {END, HOME}, 1, 16},
        {"PgUp on the first page redraws it", {PGUP}, 1, 16},
        {"PgDn shows the rest", {PGDN}, 17, 0},
        {"PgDn at the end does nothing", {PGDN, PGDN}, 17, 0},
        {"PgUp goes back a full page", {PGDN, PGUP}, 1, 16},
        {"Up after PgDn fills the page from above", {PGDN, UP}, 16, 0},
        {"other keys do nothing", {"x", std::string("\0\x3B", 2)}, 1, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Viewing v = view(numbered(20), c.keys);
        const std::string& p = v.pages.back();
        expect_consecutive(p);
        EXPECT_EQ(top_number(p), c.top);
        std::string last = text_rows(p)[15];
        EXPECT_EQ(last, c.bottom ? line(c.bottom) : "");
    }
    // Up on a short page: the rows below the text move down with it.
    Viewing v = view(numbered(20), {PGDN, UP, UP});
    EXPECT_EQ(text_rows(v.pages.back())[0], line(15));
    EXPECT_EQ(text_rows(v.pages.back())[5], line(20));
    EXPECT_EQ(text_rows(v.pages.back())[6], "");
}

TEST_F(Viewer, TopicLargerThanTheWindowSlidesBothWays) {
    // 4000 lines of 25 bytes: 100,000 bytes, four windows and more.
    std::string topic = "Big\n";
    for (int i = 1; i <= 4000; ++i) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "Line %d", i);
        std::string l = buf;
        l.resize(24, '-');
        topic += l + "\n";
    }
    TopicFile f(topic);

    // PgDn all the way: every page follows the last, across the slides.
    std::vector<std::string> keys(260, PGDN);
    Viewing fwd = view_path(f.path, keys);
    for (std::size_t i = 0; i < fwd.pages.size(); ++i) {
        SCOPED_TRACE(i);
        expect_consecutive(fwd.pages[i]);
        // 4000 lines are exactly 250 pages, so the last starts at 249 * 16 + 1 = 3985. The 11
        // presses beyond the 249th must leave it there.
        EXPECT_EQ(top_number(fwd.pages[i]), std::min<int>(static_cast<int>(i) * 16 + 1, 3985));
    }
    EXPECT_EQ(text_rows(fwd.pages.back())[15].rfind(line(4000) + "-", 0), 0u);

    // From the end, PgUp goes back to the first line; each step moves up by
    // 1 to 16 lines (less only next to a window's start).
    std::vector<std::string> back(1, END);
    back.insert(back.end(), 300, PGUP);
    Viewing bwd = view_path(f.path, back);
    // Page 1 is the screen after End. With 983 lines held, the last 16 start at 983 - 16 + 1 =
    // 968.
    int previous = top_number(bwd.pages[1]);
    // End acts on the window held: the first one holds 983 whole lines.
    EXPECT_EQ(previous, 968);
    std::vector<std::string> down_then_up(250, PGDN);
    down_then_up.insert(down_then_up.end(), 300, PGUP);
    bwd = view_path(f.path, down_then_up);
    previous = top_number(bwd.pages[250]);
    EXPECT_EQ(previous, 3985);
    int short_steps = 0;
    for (std::size_t i = 251; i < bwd.pages.size(); ++i) {
        SCOPED_TRACE(i);
        expect_consecutive(bwd.pages[i]);
        int top = top_number(bwd.pages[i]);
        if (previous == 1) {
            EXPECT_EQ(top, 1);
            continue;
        }
        EXPECT_LT(top, previous);
        EXPECT_GE(top, previous - 16);
        // Full steps from 3985 would land exactly on 1, so a shorter step that ends elsewhere
        // comes from a window's start. Finding at least one shows that the way back crossed such a
        // start.
        if (top != previous - 16 && top != 1) ++short_steps;
        previous = top;
    }
    EXPECT_EQ(previous, 1);
    EXPECT_GT(short_steps, 0);

    // Down and Up one line at a time across a slide.
    std::vector<std::string> lines(1100, DOWN);
    lines.insert(lines.end(), 1100, UP);
    Viewing scroll = view_path(f.path, lines);
    for (std::size_t i = 0; i < scroll.pages.size(); i += 50) {
        SCOPED_TRACE(i);
        expect_consecutive(scroll.pages[i]);
        int steps = static_cast<int>(i <= 1100 ? i : 2200 - i);
        EXPECT_EQ(top_number(scroll.pages[i]), steps + 1);
    }
}

// Lines longer than the window: "Before 1" to "Before 100", one line of
// 50,000 bytes, "After 1" to "After 100". The long line is never shown (no
// window holds it whole); paging back goes over it to the first line.
namespace {

std::string long_line_topic() {
    std::string t = "Long\n";
    for (int i = 1; i <= 100; ++i) t += "Before " + std::to_string(i) + "\n";
    t += std::string(50000, 'L') + "\n";
    for (int i = 1; i <= 100; ++i) t += "After " + std::to_string(i) + "\n";
    return t;
}

// Where the window's first row stands in that topic: Before n is n, After n
// is 100 + n; 0 for a blank row.
int place_of(const std::string& page) {
    std::string s = text_rows(page)[0];
    if (s.rfind("Before ", 0) == 0) return std::atoi(s.c_str() + 7);
    if (s.rfind("After ", 0) == 0) return 100 + std::atoi(s.c_str() + 6);
    return 0;
}

} // namespace

TEST_F(Viewer, PagingBackPastALineLongerThanTheWindow) {
    TopicFile f(long_line_topic());
    // To the end, then PgUp: never forward, never a blank page, down to the
    // first line and no further.
    std::vector<std::string> keys(30, PGDN);
    keys.insert(keys.end(), 30, PGUP);
    Viewing v = view_path(f.path, keys);
    ASSERT_EQ(place_of(v.pages[30]), 197);  // the last page: After 97 to After 100
    for (std::size_t i = 31; i < v.pages.size(); ++i) {
        SCOPED_TRACE(i);
        int place = place_of(v.pages[i]);
        int before = place_of(v.pages[i - 1]);
        ASSERT_GT(place, 0);
        EXPECT_TRUE(place < before || place == 1);
        if (place <= 100) expect_consecutive_of(v.pages[i], "Before ", place);
        else expect_consecutive_of(v.pages[i], "After ", place - 100);
    }
    EXPECT_EQ(place_of(v.pages.back()), 1);
    // The page before After 1 is the 16 lines before the long line.
    std::vector<int> tops;
    for (std::size_t i = 30; i < v.pages.size(); ++i) tops.push_back(place_of(v.pages[i]));
    EXPECT_NE(std::find(tops.begin(), tops.end(), 85), tops.end());

    // Up from After 1 shows Before 100 above it at once, and goes on a line a
    // time to the first line.
    keys.assign(30, PGDN);
    keys.insert(keys.end(), 6, PGUP);
    keys.insert(keys.end(), 110, UP);
    v = view_path(f.path, keys);
    ASSERT_EQ(place_of(v.pages[36]), 101);
    for (std::size_t i = 37; i < v.pages.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(place_of(v.pages[i]), std::max(1, 100 - static_cast<int>(i - 37)));
    }
}

TEST_F(Viewer, ATopicThatStartsWithALineLongerThanTheWindow) {
    std::string topic = "Long first\n" + std::string(30000, 'L') + "\n";
    for (int i = 1; i <= 40; ++i) topic += line(i) + "\n";
    TopicFile f(topic);
    // The first page is blank (the window holds no whole line); Home and
    // PgUp keep it, PgDn goes on to the lines after, PgUp comes back to it.
    Viewing v = view_path(f.path, {HOME, PGUP, PGDN, PGDN, PGDN, PGUP, PGUP, PGUP, PGUP});
    for (int i : {0, 1, 2}) EXPECT_EQ(text_rows(v.pages[static_cast<std::size_t>(i)]), text_rows(v.pages[0])) << i;
    EXPECT_EQ(text_rows(v.pages[0])[0], "");
    int previous = 1000;
    bool reached = false;
    for (std::size_t i = 3; i < v.pages.size(); ++i) {
        int top = top_number(v.pages[i]);
        if (i >= 6) {
            EXPECT_TRUE(top < previous || top == 0) << i;
        }
        reached = reached || top > 0;
        previous = top == 0 ? previous : top;
    }
    EXPECT_TRUE(reached);
    EXPECT_EQ(text_rows(v.pages.back())[0], "");  // back at the first page
}

TEST_F(Viewer, FilesThatCannotBeShown) {
    Viewing empty = view("", {"x"});
    EXPECT_EQ(empty.waits, 0);
    std::string banner = VERSION_BANNER;
    EXPECT_EQ(row_of(empty.after, 1).substr(5, banner.size()), banner);
    EXPECT_EQ(row_of(empty.after, 19).substr(0, 19), "\xBA View File Empty  ");
    EXPECT_EQ(empty.after_row, 19);
    // The message fills columns 2 to 16, so the cursor rests just behind it.
    EXPECT_EQ(empty.after_column, 17);

    // The directory is absent as well, so opening fails whatever rights the test runs with.
    std::string path = "/nonexistent/TOPIC.TXT";
    Viewing missing = view_path(path, {"x"});
    EXPECT_EQ(missing.waits, 0);
    EXPECT_EQ(row_of(missing.after, 1).substr(5, banner.size()), banner);
    EXPECT_EQ(row_of(missing.after, 19).substr(2, 17 + path.size() + 14),
              "Cannot Open File " + path + "  For Viewing.");
    // The text starts at column 2 and has 17 + 22 + 14 characters for this path, so the cursor
    // stands just behind it at column 55.
    EXPECT_EQ(missing.after_column, 20 + static_cast<int>(path.size()) + 13);
    EXPECT_EQ(row_of(missing.after, 21), blanks(80));  // no legend was drawn
}

TEST(CenterText, TrimsAndCentres) {
    struct Case {
        const char* in;
        int width;
        const char* out;
    } cases[] = {
        {"abc", 9, "   abc"},
        {"  abc  ", 10, "   abc"},
        {"abcd", 9, "  abcd"},
        {"", 4, "  "},
        {"abcdef", 6, "abcdef"},
    };
    for (const Case& c : cases) {
        // center_text rewrites the buffer in place and the result can be longer than the input:
        // "abc" at width 9 gains (9 - 3) / 2 = 3 leading blanks. No blanks are added on the right.
        char buf[32];
        std::snprintf(buf, sizeof buf, "%s", c.in);
        center_text(buf, c.width);
        EXPECT_STREQ(buf, c.out) << c.in;
    }
}
