// The text screen: an 80 x 25 cell buffer with one cursor (display page 0).
//
// When the program has a controlling terminal, changes are sent to it
// (/dev/tty) with ANSI/VT sequences; without one the buffer is kept all the
// same. The main screen is used, so what was drawn stays after the run.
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
// of the run (also the fatal stop).
void video_finish();
// The part of video_finish that is safe in a signal handler.
void video_signal_reset();

// Hooks of the standard output stream (dosfile.cpp), around every write of
// its bytes. When the standard output is the screen's terminal and the screen
// is in use, the pending drawing goes out first and the terminal's cursor is
// put at the buffer's cursor; afterwards the bytes are followed in the buffer
// (printable bytes, CR, LF, BS, tab, scrolling at the bottom), so the two
// streams share one cursor.
void video_before_stdout();
void video_after_stdout(const unsigned char* bytes, std::size_t count);

} // namespace yol
