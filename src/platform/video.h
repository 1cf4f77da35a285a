// The text screen: an 80 x 25 cell buffer with one cursor (display page 0).
//
// When the program has a controlling terminal, changes are sent to it
// (/dev/tty) with ANSI/VT sequences; without one the buffer is kept all the
// same. The main screen is used, so what was drawn stays after the run.
//
// The page is drawn at the terminal's top-left whatever the terminal's size:
// cells outside a smaller terminal are left out, never moved into its last
// row or column. Blanking the whole page clears the whole terminal; from then
// on the page can be drawn again whole, which a resize, the return from a
// stop (Ctrl-Z) and video_redraw do.
//
// Drawing is lazy: the operations change the buffer, and the changed cells go
// to the terminal in one batch before every wait for a key, before text of the
// standard output reaches the same terminal, and at the end of the run.
#pragma once

#include <cstddef>
#include <cstdint>

namespace yol {

inline constexpr int SCREEN_ROWS = 25;
inline constexpr int SCREEN_COLUMNS = 80;

void set_cursor(int row, int column);
int get_cursor_row();
int get_cursor_column();
// Writes `count` copies of the character with the attribute from the cursor
// rightwards (continuing on the following rows); the cursor does not move.
void write_char_attr(unsigned char ch, uint8_t attribute, unsigned count);
// Moves the rectangle up by `lines` rows (down by -lines when negative),
// filling vacated rows with blanks in `attribute`; 0 blanks it all.
void scroll_window(int top, int left, int bottom, int right, uint8_t attribute, int lines);
// The attribute under the cursor; a terminal cannot be asked, so 0x07.
uint8_t read_attribute_at_cursor();

// Cell access for tests and the stdout sharing.
struct Cell {
    unsigned char ch;
    uint8_t attr;
};
Cell video_cell(int row, int column);

// Text printed on the standard output shows in `attribute` from now on,
// where that output is a terminal: the colour asked for on the command line
// colours the listings and messages too. Elsewhere it does nothing.
void video_colour_stdout(uint8_t attribute);

// Keeps the screen in the buffer alone, whatever terminal there is: for the
// tests and fuzzers, which run in-process beside a developer's terminal.
void video_detach_terminal();

// Sends the pending changes to the terminal and puts its cursor where the
// buffer's cursor stands. Called before every wait for a key or a line.
void video_present();
// video_present, then the terminal's colours back to its defaults: the end
// of the run (also the fatal stop). A cursor below a terminal too short to
// show it is taken to a new line under the terminal's last one.
void video_finish();
// The whole page drawn again at the next batch, the terminal cleared first,
// where the program has cleared the whole page (Ctrl-L in the viewer).
void video_redraw();
// Where the cursor goes when the run stops (Ctrl-Z) or ends by a signal
// while the page is up: rows `row` to the page's last are blanked in
// `attribute` and the cursor put at the start of `row`, as the viewer leaves
// the screen after Esc. A negative row: the cursor stays where it is.
void video_set_leave(int row, uint8_t attribute);

// For the signal handlers (signals.h), safe in them: the way out set by
// video_set_leave and the colours put back; the return from a stop and a
// new size, taken in at the next batch (or the next wait for a key).
void video_signal_leave();
void video_signal_continued();
void video_signal_resized();

// Test hook: draws on `fd` as the terminal from now on, `utf8` telling the
// glyphs, without asking it where its cursor is; -1 keeps the screen in the
// buffer alone again.
void video_attach_terminal(int fd, bool utf8);

// Hooks of the standard output stream (dosfile.cpp), around every write of
// its bytes. When the standard output is the screen's terminal and the screen
// is in use, the pending drawing goes out first and the terminal's cursor is
// put at the buffer's cursor; afterwards the bytes are followed in the buffer
// (printable bytes, CR, LF, BS, tab, scrolling at the bottom), so the two
// streams share one cursor.
void video_before_stdout();
void video_after_stdout(const unsigned char* bytes, std::size_t count);

} // namespace yol
