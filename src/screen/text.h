// Direct output to the text screen, all in settings.text_attribute.
#pragma once

namespace yol {

inline constexpr int SCREEN_LAST_ROW = 24;
inline constexpr int SCREEN_LAST_COLUMN = 79;
inline constexpr int BOX_SINGLE = 1;
inline constexpr int BOX_DOUBLE = 2;

void clear_screen();
// Writes a NUL-terminated text from (row, column) and leaves the cursor after it.
void write_text_at(int row, int column, const char* text);
void draw_box(int top, int left, int bottom, int right, int style, unsigned char fill);

} // namespace yol
