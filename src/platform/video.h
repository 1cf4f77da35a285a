// The text screen: an 80 x 25 cell buffer with one cursor (display page 0).
//
// When the program has a controlling terminal, changes are sent to it
// (/dev/tty) with ANSI/VT sequences; without one the buffer is kept all the
// same. The main screen is used, so what was drawn stays after the run.
#pragma once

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

} // namespace yol
