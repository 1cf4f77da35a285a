#include "screen/viewer.h"

#include <cstdint>
#include <cstring>

#include "run/settings.h"
#include "platform/console.h"
#include "platform/dosfile.h"
#include "platform/keyboard.h"
#include "platform/video.h"
#include "screen/text.h"

namespace yol {

namespace {

// The largest window: one byte less than the shared work area.
constexpr int32_t MAX_WINDOW = 24575;
static_assert(MAX_WINDOW < static_cast<int32_t>(WORK_AREA_SIZE));

constexpr int TITLE_READ = 120;   // bytes read to find the title
constexpr int TITLE_MAX = 65;     // characters of a title at most
constexpr int LINE_BUFFER = 82;   // room for one shown line
constexpr int LEGEND_TOP = 21;    // the first row of the key legend

// Positions are indices into `buffer` (work_area). A position stands for the
// file offset window_offset + position.
struct PagerState {
    int top, left, bottom, right;
    DosFile file;
    const char* path;
    const char* name;
    int32_t file_length;
    int32_t window_size;
    int32_t text_start;
    int32_t window_offset;
    int32_t window_end_offset;
    unsigned char* buffer;
    int32_t first_line;
    int32_t end_of_lines;
    int32_t page_top;
    int32_t next_line;
    int next_row;
};

void blank_window(PagerState& p) {
    scroll_window(p.top, p.left, p.bottom, p.right, settings.text_attribute, 0);
}

// Passes over one line from `pos`; when `display`, writes its printable bytes
// among its first (right - left + 1) at the cursor. Returns the start of the
// next line.
int32_t show_line(PagerState& p, int32_t pos, bool display) {
    char line[LINE_BUFFER];
    int used = 0;
    int column = p.left;
    while (pos < p.end_of_lines && p.buffer[pos] != '\n') {
        unsigned char b = p.buffer[pos];
        if (display && column <= p.right && b >= 0x20) line[used++] = static_cast<char>(b);
        ++column;
        ++pos;
    }
    if (display) {
        line[used] = '\0';
        write_text_at(get_cursor_row(), get_cursor_column(), line);
    }
    if (pos < p.end_of_lines) ++pos;
    return pos;
}

// The start of the line `count` lines before the one at `pos`, never before
// first_line.
int32_t back_lines(PagerState& p, int32_t pos, int count) {
    for (int i = 0; i < count; ++i) {
        // The first two steps pass over the line feed that ends the previous
        // line and over that line's last byte, so an empty line is found too.
        if (pos > p.first_line) --pos;
        if (pos > p.first_line) --pos;
        while (pos > p.first_line && p.buffer[pos] != '\n') --pos;
        if (pos > p.first_line) ++pos;
    }
    return pos;
}

void draw_page(PagerState& p) {
    blank_window(p);
    p.next_line = p.page_top;
    for (p.next_row = p.top; p.next_row <= p.bottom && p.next_line < p.end_of_lines; ++p.next_row) {
        set_cursor(p.next_row, p.left);
        p.next_line = show_line(p, p.next_line, true);
    }
}

// Loads the window, slid by half its size forward (+1) or backward (-1), or
// in place (0), and draws the page that begins at page_top. Returns how far
// it moved.
int32_t reload_window(PagerState& p, int direction) {
    int32_t half = p.window_size / 2;
    int32_t move = direction * half;
    if (direction > 0 && p.window_end_offset + move > p.file_length) move = p.file_length - p.window_end_offset;
    if (direction <= 0 && p.window_offset + move < p.text_start) move = p.text_start - p.window_offset;
    p.window_offset += move;
    if (p.window_offset < p.text_start) p.window_offset = p.text_start;

    if (!dos_seek(p.file, p.window_offset, 0)) {
        set_cursor(p.bottom, p.left);
        con_printf("Problem Seeking %ld", static_cast<long>(p.window_offset));
        if (read_key() == 0) read_key();
    }
    int32_t count = static_cast<int32_t>(dos_read(p.file, p.buffer, static_cast<std::size_t>(p.window_size)));
    p.window_end_offset = p.window_offset + count;
    p.first_line = 0;
    p.end_of_lines = count;
    p.page_top -= move;  // keeps its file offset

    if (p.window_offset > p.text_start) {
        // The buffer may begin inside a line.
        int32_t i = 0;
        while (i < count && p.buffer[i] != '\n') ++i;
        p.first_line = i < count ? i + 1 : p.end_of_lines;
    }
    if (p.window_end_offset < p.file_length) {
        // The buffer may end inside a line.
        int32_t i = p.end_of_lines;
        while (i > p.first_line && p.buffer[i - 1] != '\n') --i;
        p.end_of_lines = i;
    } else {
        // The end of the file: its end-of-file marks are not text.
        while (p.end_of_lines > p.first_line && p.buffer[p.end_of_lines - 1] == 0x1A) --p.end_of_lines;
    }
    if (p.page_top < p.first_line) p.page_top = p.first_line;
    // Slid back from after a line longer than half the window, the old page
    // top can lie beyond the lines now held (even beyond the buffer): all of
    // them come before it, and the page starts at their end.
    if (p.page_top > p.end_of_lines) p.page_top = p.end_of_lines;
    draw_page(p);
    return move;
}

bool can_slide_forward(const PagerState& p) {
    return p.next_line >= p.end_of_lines && p.window_end_offset < p.file_length;
}

bool can_slide_backward(const PagerState& p) {
    return p.page_top <= p.first_line && p.window_offset > p.text_start;
}

// Slides the window back until it holds a line before the page top, or
// starts at the text. Once is enough where no line is longer than half the
// window; a longer line can fill a slid window with no whole line before the
// page, and the slide goes on over it.
void slide_backward(PagerState& p) {
    while (can_slide_backward(p))
        if (reload_window(p, -1) == 0) break;
}

void next_page(PagerState& p) {
    if (can_slide_forward(p)) reload_window(p, +1);
    if (p.next_line >= p.end_of_lines) return;
    p.page_top = p.next_line;
    draw_page(p);
}

// The page 16 lines back. It never moves forward: where the window holds
// nothing before the page top (the text starts with a line longer than the
// window), that page is drawn again.
void previous_page(PagerState& p) {
    slide_backward(p);
    p.page_top = back_lines(p, p.page_top, p.bottom - p.top + 1);
    draw_page(p);
}

// Home shows the page at the first line held, without sliding.
void first_page(PagerState& p) {
    p.page_top = p.first_line;
    draw_page(p);
}

void scroll_down(PagerState& p) {
    if (can_slide_forward(p)) reload_window(p, +1);
    if (p.next_line >= p.end_of_lines) return;
    scroll_window(p.top, p.left, p.bottom, p.right, settings.text_attribute, 1);
    set_cursor(p.bottom, p.left);
    p.page_top = show_line(p, p.page_top, false);
    p.next_line = show_line(p, p.next_line, true);
}

void scroll_up(PagerState& p) {
    slide_backward(p);
    if (p.page_top <= p.first_line) return;
    scroll_window(p.top, p.left, p.bottom, p.right, settings.text_attribute, -1);
    p.page_top = back_lines(p, p.page_top, 1);
    if (p.next_row > p.bottom) {
        p.next_line = back_lines(p, p.next_line, 1);  // the last line left the window
    } else {
        ++p.next_row;  // the page had blank rows below it
    }
    set_cursor(p.top, p.left);
    show_line(p, p.page_top, true);
}

void run_pager(PagerState& p) {
    blank_window(p);
    set_cursor(p.top, p.left);
    p.window_offset = p.text_start;
    p.first_line = p.next_line = p.page_top = 0;
    reload_window(p, 0);
    for (;;) {
        int key = read_key();
        if (key == KEY_ESC) break;
        // Ctrl-L draws the whole screen again, as in other full-screen
        // programs of a terminal; nothing else changes.
        if (key == KEY_CTRL_L) video_redraw();
        if (key != 0) continue;
        switch (read_key()) {
        case SCAN_PGDN: next_page(p); break;
        case SCAN_DOWN: scroll_down(p); break;
        case SCAN_END:
            p.page_top = p.next_line = p.end_of_lines;
            previous_page(p);
            break;
        case SCAN_PGUP: previous_page(p); break;
        case SCAN_UP: scroll_up(p); break;
        case SCAN_HOME: first_page(p); break;
        default: break;
        }
    }
}

void draw_legend() {
    write_text_at(22, 9, "Esc  Exits Help        PgUp  Previous Page      UpArrow  Scroll Up");
    write_text_at(23, 32, "PgDn  Next Page          DnArrow  Scroll Down");
    draw_box(21, 8, 23, 12, BOX_SINGLE, 0);
    draw_box(21, 31, 24, 36, BOX_SINGLE, 0);
    draw_box(21, 56, 24, 64, BOX_SINGLE, 0);
}

// Takes the title from the start of the file: up to the first control byte,
// at most 65 characters; the control bytes after it (line ends, blank lines)
// are passed over. Sets text_start. False when the seek fails.
bool read_title(PagerState& p, char (&title)[128]) {
    if (!dos_seek(p.file, 0, 0)) return false;
    auto* bytes = reinterpret_cast<unsigned char*>(title);
    int n = static_cast<int>(dos_read(p.file, bytes, TITLE_READ));
    int i = 0;
    while (i < TITLE_MAX && i < n && bytes[i] >= 0x20) ++i;
    bytes[i] = '\0';
    ++i;
    while (i < n && bytes[i] < 0x20) ++i;
    p.text_start = i;
    return true;
}

// While the viewer is up, a stop (Ctrl-Z) or a signal that ends the run
// leaves the screen as Esc does: the legend rows blanked, the cursor at the
// start of the first of them.
struct LeaveAsAfterEsc {
    LeaveAsAfterEsc() { video_set_leave(LEGEND_TOP, settings.text_attribute); }
    ~LeaveAsAfterEsc() { video_set_leave(-1, settings.text_attribute); }
    LeaveAsAfterEsc(const LeaveAsAfterEsc&) = delete;
    LeaveAsAfterEsc& operator=(const LeaveAsAfterEsc&) = delete;
};

} // namespace

void center_text(char* text, int width) {
    const char* start = text;
    while (*start == ' ') ++start;
    int len = static_cast<int>(std::strlen(start));
    while (len > 0 && start[len - 1] == ' ') --len;
    int pad = len < width ? (width - len) / 2 : 0;
    std::memmove(text + pad, start, static_cast<std::size_t>(len));
    std::memset(text, ' ', static_cast<std::size_t>(pad));
    text[pad + len] = '\0';
}

void show_topic_file(const char* path, const char* name, std::span<unsigned char, WORK_AREA_SIZE> area) {
    // Set afresh at each call; static only for its file's buffer.
    static PagerState state;
    PagerState& p = state;
    p.top = 4;
    p.left = 2;
    p.bottom = 19;
    p.right = 77;
    p.path = path;
    p.name = name;
    p.text_start = 0;
    p.buffer = area.data();

    clear_screen();
    LeaveAsAfterEsc leave;
    draw_box(0, 0, 2, 79, BOX_DOUBLE, 0);
    draw_box(3, 0, 20, 79, BOX_DOUBLE, 0);
    write_text_at(1, 5, VERSION_BANNER);

    if (dos_open_read(p.file, path) != 0) {
        write_text_at(19, 2, "Cannot Open File ");
        write_text_at(19, 19, path);
        write_text_at(19, 20 + static_cast<int>(std::strlen(path)), " For Viewing.");
        return;
    }
    int64_t length = dos_length(p.file);
    p.file_length = length > INT32_MAX ? INT32_MAX : static_cast<int32_t>(length);
    // Free memory is not measured: the window is the whole file up to the
    // largest window, which is what the free-memory bound comes to whenever
    // more than 25,575 bytes are free.
    p.window_size = p.file_length < MAX_WINDOW ? p.file_length : MAX_WINDOW;
    if (p.window_size == 0) {
        write_text_at(19, 2, "View File Empty");
        dos_close(p.file);
        return;
    }
    scroll_window(1, 1, 1, 78, settings.text_attribute, 0);
    write_text_at(1, 2, name);

    char title[128];
    if (!read_title(p, title)) {
        write_text_at(19, 2, "Seek 0 error");
        dos_close(p.file);
        return;
    }
    center_text(title, 76);
    write_text_at(1, 2, title);
    write_text_at(1, 2, name);
    draw_legend();

    run_pager(p);

    scroll_window(LEGEND_TOP, 0, SCREEN_LAST_ROW, SCREEN_LAST_COLUMN, settings.text_attribute, 0);
    set_cursor(LEGEND_TOP, 0);
    dos_close(p.file);
}

} // namespace yol
