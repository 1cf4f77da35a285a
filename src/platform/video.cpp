#include "platform/video.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/signals.h"

namespace yol {

namespace {

constexpr int ROWS = SCREEN_ROWS;
constexpr int COLS = SCREEN_COLUMNS;
constexpr uint8_t DEFAULT_ATTR = 0x07;

// What the terminal is known to show in one cell.
struct Shown {
    unsigned char ch;
    uint8_t attr;
    bool known;
};

enum class Term : uint8_t { unopened, none, open };

// The display page and, beside it, what has been sent to the terminal.
// Only cells the program wrote (`touched`) are ever drawn: the rest of the
// terminal keeps what it showed before the run, as a DOS screen did, until
// the program clears the whole page.
//
// The page is drawn at the terminal's top-left whatever the terminal's size:
// cells outside a smaller terminal are left out (never moved into its last
// row or column), and nothing of the page changes with the size.
struct Screen {
    Cell cells[ROWS][COLS];
    bool touched[ROWS][COLS];
    Shown shown[ROWS][COLS];
    bool dirty_row[ROWS];
    int row = 0;
    int column = 0;
    uint8_t last_attr = DEFAULT_ATTR;  // colour of the latest write, also for stdout text

    Term term = Term::unopened;
    bool detached = false;
    int tty = -1;
    bool utf8 = false;
    bool stdout_is_tty = false;
    int stdout_colour = -1;  // the colour of stdout text on a terminal the screen does not follow
    std::string out;     // terminal output of the current batch
    int tty_row = -1;    // where the terminal's cursor stands; -1 unknown
    int tty_column = -1;
    int tty_attr = -1;   // the terminal's current colours; -1 unknown
    int term_rows = ROWS;  // the terminal's size
    int term_cols = COLS;
    // The program has cleared the whole page, so the terminal shows nothing
    // but the page: it can be drawn again whole (after a resize, a stop, or
    // on Ctrl-L), the terminal cleared first.
    bool owned = false;
    bool repaint = false;  // clear the terminal and draw the page whole at the next batch
    bool finished = false;
    int leave_row = -1;    // see video_set_leave
    uint8_t leave_attr = DEFAULT_ATTR;
};

// What the signal handlers use; plain data, set up before any code runs.
volatile sig_atomic_t resized = 0;
volatile sig_atomic_t continued = 0;
int signal_tty = -1;  // the terminal, once the screen draws on it
// The bytes that put the cursor below the page (video_set_leave) and the
// colours back; `length` is 0 while they are being made, and a handler then
// only puts the colours back.
struct LeaveBytes {
    char bytes[1024];
    volatile sig_atomic_t length;
};
LeaveBytes leave_bytes;
constexpr char RESET_COLOURS[] = "\x1b[0m";

Screen& screen() {
    static Screen* s = [] {
        auto* p = new Screen;
        for (int r = 0; r < ROWS; ++r) {
            for (int c = 0; c < COLS; ++c) {
                p->cells[r][c] = Cell{' ', DEFAULT_ATTR};
                p->touched[r][c] = false;
                p->shown[r][c] = Shown{' ', DEFAULT_ATTR, false};
            }
            p->dirty_row[r] = false;
        }
        return p;
    }();
    return *s;
}

// Code page 437 as Unicode code points.
constexpr char32_t CP437[256 + 1] =
    U" ☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼"
    U" !\"#$%&'()*+,-./0123456789:;<=>?"
    U"@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_"
    U"`abcdefghijklmnopqrstuvwxyz{|}~⌂"
    U"ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒ"
    U"áíóúñÑªº¿⌐¬½¼¡«»░▒▓│┤╡╢╖╕╣║╗╝╜╛┐"
    U"└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀"
    U"αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■ ";

// Plain ASCII stand-ins for terminals that are not in a UTF-8 locale.
constexpr char ASCII_CONTROL[32 + 1] = " ********o******><|!**-|^v><*-^v";
constexpr char ASCII_HIGH[128 + 1] =
    "CueaaaaceeeiiiAA" "EaAooouuyOUcLYPf" "aiounNao?++24!<>" "###|++++++|+++++"
    "++++-++++++++=++" "+++++++++++#####" "aBGpSsutFTOd8fen" "=+><||/~o..Vn2# ";

void append_utf8(std::string& s, char32_t cp) {
    if (cp < 0x80) {
        s += static_cast<char>(cp);
    } else if (cp < 0x800) {
        s += static_cast<char>(0xC0 | (cp >> 6));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        s += static_cast<char>(0xE0 | (cp >> 12));
        s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

void append_glyph(Screen& s, unsigned char ch) {
    if (s.utf8) {
        append_utf8(s.out, CP437[ch]);
    } else if (ch < 0x20) {
        s.out += ASCII_CONTROL[ch];
    } else if (ch >= 0x80) {
        s.out += ASCII_HIGH[ch - 0x80];
    } else {
        s.out += static_cast<char>(ch == 0x7F ? '^' : ch);
    }
}

// The PC's colour bits are blue, green, red from bit 0; ANSI's are red,
// green, blue.
int ansi_colour(int pc) { return ((pc & 1) << 2) | (pc & 2) | ((pc & 4) >> 2); }

// Bit 7 (blink, or bright background) is shown as a bright background:
// terminals blink unreliably, and the colour letter "*" asks for brightness.
// The SGR sequence of a PC attribute: its 16 colours, bit 7 as a bright
// background.
std::string sgr_of(uint8_t attr) {
    int fg = ansi_colour(attr & 7) + ((attr & 8) ? 90 : 30);
    int bg = ansi_colour((attr >> 4) & 7) + ((attr & 0x80) ? 100 : 40);
    return "\x1b[0;" + std::to_string(fg) + ";" + std::to_string(bg) + "m";
}

void append_attr(Screen& s, uint8_t attr) {
    if (s.tty_attr == attr) return;
    s.out += sgr_of(attr);
    s.tty_attr = attr;
}

void append_goto(Screen& s, int row, int column) {
    if (s.tty_row == row && s.tty_column == column) return;
    s.out += "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(column + 1) + "H";
    s.tty_row = row;
    s.tty_column = column;
}

void write_tty(Screen& s) {
    // A handler's own bytes never land inside a sequence.
    SignalHold hold;
    const char* p = s.out.data();
    std::size_t n = s.out.size();
    while (n > 0) {
        ssize_t k = ::write(s.tty, p, n);
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) break;  // a terminal that went away: nothing more to show
        p += k;
        n -= static_cast<std::size_t>(k);
    }
    s.out.clear();
}

bool locale_is_utf8() {
    // The first of these that is set decides, as for the C library.
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* v = std::getenv(name);
        if (!v || !*v) continue;
        std::string l(v);
        for (char& c : l) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return l.find("utf-8") != std::string::npos || l.find("utf8") != std::string::npos;
    }
    return false;
}

// The rows and columns of the page that the terminal shows.
int shown_rows(const Screen& s) { return std::min(ROWS, s.term_rows); }
int shown_columns(const Screen& s) { return std::min(COLS, s.term_cols); }

void read_size(Screen& s) {
    winsize ws{};
    bool known = ::ioctl(s.tty, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0;
    // A terminal that does not tell its size is taken to be as large as the page.
    s.term_rows = known ? ws.ws_row : ROWS;
    s.term_cols = known ? ws.ws_col : COLS;
}

// Makes the bytes of the way out by a signal for the present state.
void make_leave(Screen& s) {
    leave_bytes.length = 0;
    std::string seq;
    if (s.leave_row >= 0) {
        seq += sgr_of(s.leave_attr);
        for (int r = s.leave_row; r < shown_rows(s); ++r) {
            seq += "\x1b[" + std::to_string(r + 1) + ";1H";
            seq.append(static_cast<std::size_t>(shown_columns(s)), ' ');
        }
        seq += RESET_COLOURS;
        if (s.leave_row < s.term_rows) {
            seq += "\x1b[" + std::to_string(s.leave_row + 1) + ";1H";
        } else {
            // Below a terminal too short for that row: a new line under its
            // last one.
            seq += "\x1b[" + std::to_string(s.term_rows) + ";1H\r\n";
        }
    }
    if (seq.empty() || seq.size() > sizeof leave_bytes.bytes) seq = RESET_COLOURS;
    std::memcpy(leave_bytes.bytes, seq.data(), seq.size());
    leave_bytes.length = static_cast<sig_atomic_t>(seq.size());
}

// The terminal's mode while the cursor is asked for, for a signal that ends
// the run in the meantime.
termios query_saved;
volatile sig_atomic_t query_on = 0;

// The terminal's report of its cursor, Esc [ row ; column R, the whole of
// `text`.
bool cursor_report(std::string_view text, int& row, int& column) {
    std::size_t at = 2;
    auto number = [&](int& n) {
        std::size_t from = at;
        n = 0;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9' && at - from < 5) n = n * 10 + (text[at++] - '0');
        return at > from;
    };
    return text.size() >= 6 && text.substr(0, 2) == "\x1b[" && number(row) && at < text.size() && text[at++] == ';' &&
           number(column) && at + 1 == text.size() && text[at] == 'R';
}

// Asks the terminal where its cursor stands (Device Status Report), so that
// the screen starts with the cursor where the shell left it, as on DOS. A
// terminal that does not answer within 200 ms leaves the cursor at the top.
// A position below row 25 or right of column 80 is taken as the last row or
// column of the page: the page is the terminal's top-left 80 x 25 cells.
void query_cursor(Screen& s) {
    termios& saved = query_saved;
    if (::tcgetattr(s.tty, &saved) != 0) return;
    termios raw = saved;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    query_on = 1;
    if (::tcsetattr(s.tty, TCSANOW, &raw) != 0) {
        query_on = 0;
        return;
    }
    std::string batch;  // drawing on its way stays on its way
    batch.swap(s.out);
    s.out = "\x1b[6n";
    write_tty(s);
    s.out.swap(batch);
    // Keys typed ahead may come before the answer, or around it: they are
    // given back to the keyboard, to be read in their turn.
    std::string got;
    int r = 0, c = 0;
    bool answered = false;
    int waited = 0;
    while (got.size() < 256 && waited < 200) {
        pollfd p{s.tty, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0) {
            waited += 20;
            continue;
        }
        char b;
        if (::read(s.tty, &b, 1) != 1) break;
        got += b;
        if (b != 'R') continue;
        std::size_t esc = got.rfind('\x1b');
        if (esc != std::string::npos && cursor_report(std::string_view(got).substr(esc), r, c)) {
            got.resize(esc);
            answered = true;
            break;
        }
    }
    ::tcsetattr(s.tty, TCSANOW, &saved);
    query_on = 0;
    keyboard_give_back(got);
    if (answered && r >= 1 && c >= 1) {
        s.row = std::min(r - 1, ROWS - 1);
        s.column = std::min(c - 1, COLS - 1);
    }
}

void at_exit_finish() { video_finish(); }

// The screen comes into use at the first operation on it: the terminal is
// opened then, not before, so that a run that never draws leaves it alone.
Screen& use() {
    Screen& s = screen();
    if (s.term != Term::unopened) {
        // Text printed before this use of the screen shows before it, and
        // the buffer's cursor has followed it.
        if (s.term == Term::open && s.stdout_is_tty) con_flush();
        return s;
    }
    s.term = Term::none;
    if (s.detached) return s;
    int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return s;
    s.tty = fd;
    s.utf8 = locale_is_utf8();
    // The standard output is that terminal when it is the controlling
    // terminal of this session: what was opened as /dev/tty may carry a
    // device number of its own rather than the terminal's.
    struct stat out_st, tty_st;
    bool same_device = ::fstat(1, &out_st) == 0 && ::fstat(fd, &tty_st) == 0 && S_ISCHR(out_st.st_mode) &&
                       out_st.st_rdev == tty_st.st_rdev;
    pid_t session = ::tcgetsid(1);
    s.stdout_is_tty = ::isatty(1) && (same_device || (session >= 0 && session == ::getsid(0)));
    // What was printed before the screen came into use shows first.
    con_flush();
    read_size(s);
    make_leave(s);
    signal_tty = fd;
    // The terminal is put back on every way out, also from the question
    // of where its cursor stands.
    guard_terminal();
    query_cursor(s);
    s.term = Term::open;
    std::atexit(at_exit_finish);
    return s;
}

void touch(Screen& s, int row, int column, Cell cell) {
    s.cells[row][column] = cell;
    s.touched[row][column] = true;
    s.dirty_row[row] = true;
}

// The terminal's cursor where the buffer's stands, or as near as the
// terminal has a cell.
void place_cursor(Screen& s) {
    append_goto(s, std::min(s.row, shown_rows(s) - 1), std::min(s.column, s.term_cols - 1));
}

// Takes in what the signals asked for: a new size, a return from a stop.
// A page of the program's own is then drawn again whole; otherwise the
// terminal's cursor is asked for again, since the shell's lines (or the
// terminal's new shape) may have moved it.
void catch_up(Screen& s) {
    bool was_resized = resized != 0;
    bool was_continued = continued != 0;
    if (!was_resized && !was_continued) return;
    resized = 0;
    continued = 0;
    read_size(s);
    s.tty_row = -1;
    s.tty_attr = -1;
    if (s.owned) s.repaint = true;
    else query_cursor(s);
    make_leave(s);
}

void render(Screen& s) {
    catch_up(s);
    if (s.repaint) {
        s.repaint = false;
        s.out += RESET_COLOURS;
        s.out += "\x1b[H\x1b[2J";
        s.tty_attr = -1;
        s.tty_row = 0;
        s.tty_column = 0;
        for (int r = 0; r < ROWS; ++r) {
            for (Shown& sh : s.shown[r]) sh.known = false;
            s.dirty_row[r] = true;
        }
    }
    // Rows below the terminal stay to be drawn, should it grow.
    for (int r = 0; r < shown_rows(s); ++r) {
        if (!s.dirty_row[r]) continue;
        s.dirty_row[r] = false;
        for (int c = 0; c < shown_columns(s); ++c) {
            if (!s.touched[r][c]) continue;
            const Cell& cell = s.cells[r][c];
            Shown& sh = s.shown[r][c];
            if (sh.known && sh.ch == cell.ch && sh.attr == cell.attr) continue;
            append_goto(s, r, c);
            append_attr(s, cell.attr);
            append_glyph(s, cell.ch);
            sh = Shown{cell.ch, cell.attr, true};
            // After the terminal's last column it waits to wrap: place anew.
            if (c + 1 < s.term_cols) {
                s.tty_column = c + 1;
            } else {
                s.tty_row = -1;
            }
        }
    }
    place_cursor(s);
}

// Moves rows top..bottom of what the terminal shows, over the whole width,
// with the terminal's own scrolling: the text that was there before the run
// moves along, as it did on DOS.
void scroll_terminal(Screen& s, int top, int bottom, int lines) {
    render(s);
    s.out += "\x1b[" + std::to_string(top + 1) + ";" + std::to_string(bottom + 1) + "r";
    s.tty_row = -1;
    if (lines > 0) {
        append_goto(s, bottom, 0);
        for (int i = 0; i < lines; ++i) s.out += '\n';
    } else {
        append_goto(s, top, 0);
        for (int i = 0; i < -lines; ++i) s.out += "\x1bM";
    }
    s.out += "\x1b[r";
    s.tty_row = -1;
    write_tty(s);
}

// Moves the contents of `rows` (a table of ROWS rows of COLS entries) within
// the rectangle; `blank` fills the vacated rows.
template <typename T>
void shift_rows(T (&rows)[ROWS][COLS], int top, int left, int bottom, int right, int lines, T blank) {
    int height = bottom - top + 1;
    int n = lines < 0 ? -lines : lines;
    if (lines == 0 || n >= height) {
        for (int r = top; r <= bottom; ++r)
            for (int c = left; c <= right; ++c) rows[r][c] = blank;
        return;
    }
    if (lines > 0) {
        for (int r = top; r <= bottom; ++r)
            for (int c = left; c <= right; ++c) rows[r][c] = r + n <= bottom ? rows[r + n][c] : blank;
    } else {
        for (int r = bottom; r >= top; --r)
            for (int c = left; c <= right; ++c) rows[r][c] = r - n >= top ? rows[r - n][c] : blank;
    }
}

int clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

// One line feed of text on the standard output: at the bottom the page
// scrolls, as the terminal (held to the page's rows then, or to its own
// when it has fewer) does.
void stdout_line_feed(Screen& s) {
    // The terminal ends the line too (a line feed goes out as CR LF, as the
    // standard output of a DOS program writes it).
    s.column = 0;
    int bottom = shown_rows(s) - 1;
    if (s.row < bottom) {
        ++s.row;
        return;
    }
    if (s.row > bottom) return;  // below the terminal, where it cannot follow
    shift_rows(s.cells, 0, 0, bottom, COLS - 1, 1, Cell{' ', s.last_attr});
    shift_rows(s.touched, 0, 0, bottom, COLS - 1, 1, true);
    shift_rows(s.shown, 0, 0, bottom, COLS - 1, 1, Shown{' ', 0, false});
    for (int r = 0; r <= bottom; ++r) s.dirty_row[r] = true;
}

} // namespace

void set_cursor(int row, int column) {
    Screen& s = use();
    s.row = clamp(row, 0, ROWS - 1);
    s.column = clamp(column, 0, COLS - 1);
}

int get_cursor_row() { return use().row; }
int get_cursor_column() { return use().column; }

void write_char_attr(unsigned char ch, uint8_t attribute, unsigned count) {
    Screen& s = use();
    s.last_attr = attribute;
    int pos = s.row * COLS + s.column;
    // Copies past the last cell of the page are lost, as on the PC.
    for (unsigned i = 0; i < count && pos < ROWS * COLS; ++i, ++pos)
        touch(s, pos / COLS, pos % COLS, Cell{ch, attribute});
}

void scroll_window(int top, int left, int bottom, int right, uint8_t attribute, int lines) {
    Screen& s = use();
    top = clamp(top, 0, ROWS - 1);
    bottom = clamp(bottom, 0, ROWS - 1);
    left = clamp(left, 0, COLS - 1);
    right = clamp(right, 0, COLS - 1);
    if (top > bottom || left > right) return;
    s.last_attr = attribute;
    int height = bottom - top + 1;
    int n = lines < 0 ? -lines : lines;
    if (s.term == Term::open) catch_up(s);
    // Blanking the whole page clears the whole terminal, every row and
    // column it has, so that nothing of earlier output stays beside or below
    // the page.
    bool whole_page = top == 0 && left == 0 && bottom == ROWS - 1 && right == COLS - 1 && (n == 0 || n >= height);
    if (whole_page && s.term == Term::open) {
        s.owned = true;
        s.repaint = true;
    }
    // The terminal's own scrolling moves whole rows, all of which it must show.
    bool native = s.term == Term::open && left == 0 && right == COLS - 1 && n > 0 && n < height && bottom < s.term_rows;
    if (native) {
        scroll_terminal(s, top, bottom, lines);
        shift_rows(s.shown, top, left, bottom, right, lines, Shown{' ', 0, false});
        shift_rows(s.touched, top, left, bottom, right, lines, true);
    } else {
        for (int r = top; r <= bottom; ++r)
            for (int c = left; c <= right; ++c) s.touched[r][c] = true;
    }
    shift_rows(s.cells, top, left, bottom, right, lines, Cell{' ', attribute});
    for (int r = top; r <= bottom; ++r) s.dirty_row[r] = true;
}

uint8_t read_attribute_at_cursor() { return DEFAULT_ATTR; }

Cell video_cell(int row, int column) {
    return screen().cells[clamp(row, 0, ROWS - 1)][clamp(column, 0, COLS - 1)];
}

void video_colour_stdout(uint8_t attribute) {
    Screen& s = screen();
    if (s.detached || !::isatty(1)) return;
    s.stdout_colour = attribute;
    s.last_attr = attribute;
}

void video_detach_terminal() {
    Screen& s = screen();
    if (s.term == Term::unopened) s.detached = true;
}

void video_present() {
    Screen& s = screen();
    if (s.term != Term::open) return;
    render(s);
    write_tty(s);
}

void video_finish() {
    Screen& s = screen();
    if (s.term != Term::open) return;
    render(s);
    s.out += RESET_COLOURS;
    s.tty_attr = -1;
    // A cursor below a short terminal: what follows the run starts on a new
    // line under the terminal's last one.
    if (s.row >= s.term_rows && !s.finished) s.out += "\r\n";
    s.finished = true;
    write_tty(s);
}

void video_redraw() {
    Screen& s = screen();
    if (s.term != Term::open) return;
    read_size(s);
    make_leave(s);
    if (s.owned) s.repaint = true;
}

void video_set_leave(int row, uint8_t attribute) {
    Screen& s = screen();
    s.leave_row = row;
    s.leave_attr = attribute;
    if (s.term == Term::open) make_leave(s);
}

void video_signal_leave() {
    if (query_on) ::tcsetattr(signal_tty, TCSANOW, &query_saved);
    if (signal_tty < 0) return;
    const char* bytes = leave_bytes.bytes;
    std::size_t length = static_cast<std::size_t>(leave_bytes.length);
    if (length == 0) {
        bytes = RESET_COLOURS;
        length = sizeof RESET_COLOURS - 1;
    }
    while (length > 0) {
        ssize_t k = ::write(signal_tty, bytes, length);
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) break;
        bytes += k;
        length -= static_cast<std::size_t>(k);
    }
}

void video_signal_continued() { continued = 1; }

void video_signal_resized() { resized = 1; }

void video_attach_terminal(int fd, bool utf8) {
    Screen& s = screen();
    s.detached = fd < 0;
    s.term = fd < 0 ? Term::none : Term::open;
    s.tty = fd;
    signal_tty = fd;
    s.utf8 = utf8;
    s.stdout_is_tty = false;
    s.out.clear();
    s.tty_row = s.tty_column = s.tty_attr = -1;
    s.owned = s.repaint = s.finished = false;
    resized = 0;
    continued = 0;
    for (int r = 0; r < ROWS; ++r) {
        for (Shown& sh : s.shown[r]) sh.known = false;
        s.dirty_row[r] = true;
    }
    if (fd >= 0) {
        read_size(s);
        make_leave(s);
    }
}

namespace {

// The colour around text of the standard output on a terminal the screen
// does not follow; the text itself goes out between the two.
void colour_stdout(const Screen& s, bool before) {
    std::string sgr = before ? sgr_of(static_cast<uint8_t>(s.stdout_colour)) : "\x1b[0m";
    for (std::size_t at = 0; at < sgr.size();) {
        ssize_t k = ::write(1, sgr.data() + at, sgr.size() - at);
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) break;
        at += static_cast<std::size_t>(k);
    }
}

} // namespace

void video_before_stdout() {
    Screen& s = screen();
    if (s.stdout_colour >= 0 && !(s.term == Term::open && s.stdout_is_tty)) colour_stdout(s, true);
    if (s.term != Term::open || !s.stdout_is_tty) return;
    render(s);
    append_attr(s, s.last_attr);
    // Held to the page's 25 rows, a line feed at the bottom scrolls the page
    // also on a taller terminal (on a shorter one, the terminal's rows).
    s.out += "\x1b[1;" + std::to_string(shown_rows(s)) + "r";
    s.tty_row = -1;
    place_cursor(s);
    write_tty(s);
}

void video_after_stdout(const unsigned char* bytes, std::size_t count) {
    Screen& s = screen();
    if (s.stdout_colour >= 0 && !(s.term == Term::open && s.stdout_is_tty)) colour_stdout(s, false);
    if (s.term != Term::open || !s.stdout_is_tty) return;
    // The terminal wraps a full line only when the next character comes;
    // following it keeps the buffer and the terminal on the same row.
    bool wrap_pending = false;
    for (std::size_t i = 0; i < count; ++i) {
        unsigned char b = bytes[i];
        switch (b) {
        case '\r': s.column = 0; wrap_pending = false; break;
        case '\n': stdout_line_feed(s); wrap_pending = false; break;
        case '\b':
            if (s.column > 0) --s.column;
            wrap_pending = false;
            break;
        case '\t': s.column = std::min((s.column | 7) + 1, shown_columns(s) - 1); break;
        default:
            if (b < 0x20) break;                        // not shown by the terminal
            if (s.utf8 && b >= 0x80 && b < 0xC0) break;  // inside a UTF-8 character
            if (wrap_pending) {
                s.column = 0;
                stdout_line_feed(s);
                wrap_pending = false;
            }
            s.cells[s.row][s.column] = Cell{b, s.last_attr};
            s.touched[s.row][s.column] = true;
            s.shown[s.row][s.column] = Shown{b, s.last_attr, true};
            if (s.column + 1 < shown_columns(s)) {
                ++s.column;
            } else {
                wrap_pending = true;
            }
        }
    }
    if (wrap_pending && s.row < shown_rows(s) - 1) {
        ++s.row;
        s.column = 0;
    }
    s.out += "\x1b[r";
    s.tty_row = -1;
    write_tty(s);
}

} // namespace yol
