// The screen as a terminal shows it: the video layer draws on a pseudo
// terminal of a given size, and a small model of a VT terminal (what xterm,
// tmux and the Linux console do with the sequences the layer sends) turns
// what arrives into rows of text.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>
#include <vector>

#include "platform/video.h"

using namespace yol;

namespace {

// A VT terminal of `rows` x `cols` cells: cursor addressing held to the
// screen, a line feed at the bottom of the scrolling region scrolls it, the
// wrap after the last column waits for the next character.
struct Terminal {
    int rows, cols;
    std::vector<std::string> cells;  // one UTF-8 character each
    int row = 0, col = 0, top = 0, bottom;
    bool wrap = false;

    Terminal(int r, int c, const std::string& fill = " ")
        : rows(r), cols(c), cells(static_cast<std::size_t>(r * c), fill), bottom(r - 1) {}
    std::string& at(int r, int c) { return cells[static_cast<std::size_t>(r * cols + c)]; }
    std::string text(int r) {
        std::string s;
        for (int c = 0; c < cols; ++c) s += at(r, c);
        return s;
    }
    void scroll(int from, int to, int n) {  // n > 0 up, n < 0 down
        for (int k = 0; k < (n < 0 ? -n : n); ++k) {
            if (n > 0)
                for (int r = from; r < to; ++r)
                    for (int c = 0; c < cols; ++c) at(r, c) = at(r + 1, c);
            else
                for (int r = to; r > from; --r)
                    for (int c = 0; c < cols; ++c) at(r, c) = at(r - 1, c);
            for (int c = 0; c < cols; ++c) at(n > 0 ? to : from, c) = " ";
        }
    }
    void line_feed() {
        if (row == bottom) scroll(top, bottom, 1);
        else if (row < rows - 1) ++row;
    }
    void csi(const std::string& params, char final) {
        std::vector<int> p;
        std::size_t i = 0;
        while (i <= params.size()) {
            std::size_t j = params.find(';', i);
            if (j == std::string::npos) j = params.size();
            p.push_back(j > i ? std::atoi(params.substr(i, j - i).c_str()) : 0);
            i = j + 1;
        }
        auto arg = [&](std::size_t k, int d) { return k < p.size() && p[k] > 0 ? p[k] : d; };
        wrap = false;
        switch (final) {
        case 'H':
            row = std::min(arg(0, 1), rows) - 1;
            col = std::min(arg(1, 1), cols) - 1;
            break;
        case 'J':
            for (int k = p[0] == 2 ? 0 : row * cols + col; k < rows * cols; ++k) cells[static_cast<std::size_t>(k)] = " ";
            break;
        case 'r':
            top = std::min(arg(0, 1), rows) - 1;
            bottom = std::min(arg(1, rows), rows) - 1;
            row = col = 0;
            break;
        default: break;  // colours
        }
    }
    void feed(const std::string& bytes) {
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            unsigned char b = static_cast<unsigned char>(bytes[i]);
            if (b == 0x1b && i + 1 < bytes.size() && bytes[i + 1] == '[') {
                std::size_t j = i + 2;
                while (j < bytes.size() && !(bytes[j] >= 0x40 && bytes[j] <= 0x7E)) ++j;
                csi(bytes.substr(i + 2, j - i - 2), j < bytes.size() ? bytes[j] : 0);
                i = j;
            } else if (b == 0x1b && i + 1 < bytes.size() && bytes[i + 1] == 'M') {
                if (row == top) scroll(top, bottom, -1);
                else if (row > 0) --row;
                ++i;
            } else if (b == '\r') {
                col = 0;
                wrap = false;
            } else if (b == '\n') {
                line_feed();
                wrap = false;
            } else if (b >= 0x20) {
                std::size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
                if (wrap) {
                    col = 0;
                    line_feed();
                    wrap = false;
                }
                at(row, col) = bytes.substr(i, n);
                i += n - 1;
                if (col + 1 < cols) ++col;
                else wrap = true;
            }
        }
    }
};

// A pseudo terminal that the video layer draws on, for the life of the
// record; the terminal model follows what it is sent.
struct Pty {
    int master = -1, slave = -1;
    Terminal term;
    Pty(int rows, int cols, const std::string& fill = " ") : term(rows, cols, fill) {
        master = ::posix_openpt(O_RDWR | O_NOCTTY);
        EXPECT_GE(master, 0);
        ::grantpt(master);
        ::unlockpt(master);
        slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
        EXPECT_GE(slave, 0);
        set_size(rows, cols);
        video_attach_terminal(slave, true);
    }
    ~Pty() {
        video_attach_terminal(-1, false);
        ::close(slave);
        ::close(master);
    }
    void set_size(int rows, int cols) {
        winsize ws{};
        ws.ws_row = static_cast<unsigned short>(rows);
        ws.ws_col = static_cast<unsigned short>(cols);
        ::ioctl(slave, TIOCSWINSZ, &ws);
    }
    // The terminal resized, showing `fill` everywhere (what a terminal keeps
    // of its lines over a resize is its own affair).
    void resize(int rows, int cols, const std::string& fill) {
        take();
        set_size(rows, cols);
        term = Terminal(rows, cols, fill);
        video_signal_resized();
    }
    // Feeds the model what has been sent so far.
    void take() {
        char buf[4096];
        pollfd p{master, POLLIN, 0};
        while (::poll(&p, 1, 50) > 0) {
            ssize_t n = ::read(master, buf, sizeof buf);
            if (n <= 0) break;
            term.feed(std::string(buf, static_cast<std::size_t>(n)));
        }
    }
    Terminal& shown() {
        video_present();
        take();
        return term;
    }
};

// The page's row `r` as the model shows it: one letter a row, a digit a
// column, so that a cell in the wrong place shows.
std::string page_row(int r, int cols) {
    std::string s;
    for (int c = 0; c < std::min(cols, SCREEN_COLUMNS); ++c) s += c % 10 == 9 ? static_cast<char>('A' + r) : static_cast<char>('0' + c % 10);
    return s;
}

void draw_page() {
    scroll_window(0, 0, SCREEN_ROWS - 1, SCREEN_COLUMNS - 1, 0x07, 0);
    for (int r = 0; r < SCREEN_ROWS; ++r) {
        std::string s = page_row(r, SCREEN_COLUMNS);
        for (int c = 0; c < SCREEN_COLUMNS; ++c) {
            set_cursor(r, c);
            write_char_attr(static_cast<unsigned char>(s[static_cast<std::size_t>(c)]), 0x07, 1);
        }
    }
    set_cursor(10, 5);
}

// Every row and column of the terminal: the page's cell where the page has
// one, blank elsewhere.
void expect_page(Terminal& t) {
    for (int r = 0; r < t.rows; ++r) {
        std::string want = r < SCREEN_ROWS ? page_row(r, t.cols) : "";
        want.resize(static_cast<std::size_t>(t.cols), ' ');
        EXPECT_EQ(t.text(r), want) << "row " << r << " of " << t.rows << " x " << t.cols;
    }
}

} // namespace

TEST(TerminalScreen, ThePageIsClippedToSmallerTerminalsAndClearsLargerOnes) {
    struct Size {
        int rows, cols;
    } sizes[] = {{25, 80}, {24, 80}, {20, 60}, {30, 120}, {10, 100}, {40, 40}};
    for (const Size& z : sizes) {
        SCOPED_TRACE(std::to_string(z.cols) + " x " + std::to_string(z.rows));
        Pty pty(z.rows, z.cols, "x");  // earlier output everywhere
        draw_page();
        Terminal& t = pty.shown();
        expect_page(t);
        EXPECT_EQ(t.row, std::min(10, z.rows - 1));
        EXPECT_EQ(t.col, std::min(5, z.cols - 1));
        // A scroll of whole rows, with the terminal's own where it shows them all.
        scroll_window(0, 0, 23, SCREEN_COLUMNS - 1, 0x07, 1);
        scroll_window(0, 0, 23, SCREEN_COLUMNS - 1, 0x07, -1);
        for (int c = 0; c < SCREEN_COLUMNS; ++c) {
            set_cursor(0, c);
            write_char_attr(static_cast<unsigned char>(page_row(0, SCREEN_COLUMNS)[static_cast<std::size_t>(c)]), 0x07, 1);
            set_cursor(23, c);
            write_char_attr(static_cast<unsigned char>(page_row(23, SCREEN_COLUMNS)[static_cast<std::size_t>(c)]), 0x07, 1);
        }
        expect_page(pty.shown());
    }
}

TEST(TerminalScreen, AResizeDrawsThePageWholeAgain) {
    Pty pty(25, 80);
    draw_page();
    expect_page(pty.shown());
    pty.resize(20, 70, "?");
    expect_page(pty.shown());
    pty.resize(25, 80, "?");
    expect_page(pty.shown());
    // Ctrl-L: the terminal's content lost (as when another program wrote
    // over it) comes back.
    pty.term = Terminal(25, 80, "?");
    video_redraw();
    expect_page(pty.shown());
}

TEST(TerminalScreen, TheWayOutBySignalBlanksTheLeaveRowsAndPutsTheCursorThere) {
    {
        Pty pty(30, 100);
        draw_page();
        video_set_leave(21, 0x07);
        Terminal& t = pty.shown();
        video_signal_leave();
        pty.take();
        for (int r = 0; r < 30; ++r) {
            std::string want = r < 21 ? page_row(r, 100) : "";
            want.resize(100, ' ');
            EXPECT_EQ(t.text(r), want) << r;
        }
        EXPECT_EQ(t.row, 21);
        EXPECT_EQ(t.col, 0);
        video_set_leave(-1, 0x07);
    }
    {
        // A terminal too short for row 21: a new line under its last one.
        Pty pty(20, 80);
        draw_page();
        video_set_leave(21, 0x07);
        Terminal& t = pty.shown();
        video_signal_leave();
        pty.take();
        EXPECT_EQ(t.text(0), page_row(1, 80));
        EXPECT_EQ(t.text(18), page_row(19, 80));
        EXPECT_EQ(t.text(19), std::string(80, ' '));
        EXPECT_EQ(t.row, 19);
        EXPECT_EQ(t.col, 0);
        video_set_leave(-1, 0x07);
    }
}
