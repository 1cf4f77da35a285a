// Reading the cell buffer back as text, for the screen tests.
#pragma once

#include <string>

#include "platform/video.h"

namespace screentest {

// Columns `from` to `to` of a row, one byte per cell.
inline std::string row_text(int row, int from = 0, int to = yol::SCREEN_COLUMNS - 1) {
    std::string s;
    for (int c = from; c <= to; ++c) s += static_cast<char>(yol::video_cell(row, c).ch);
    return s;
}

// The whole page, rows joined by LF.
inline std::string page_text() {
    std::string s;
    for (int r = 0; r < yol::SCREEN_ROWS; ++r) s += row_text(r) + "\n";
    return s;
}

inline std::string blanks(int n) { return std::string(static_cast<std::size_t>(n), ' '); }

// Fills the whole page with one character, so that what is left alone shows.
inline void fill_page(unsigned char ch, uint8_t attr = 0x07) {
    yol::set_cursor(0, 0);
    yol::write_char_attr(ch, attr, yol::SCREEN_ROWS * yol::SCREEN_COLUMNS);
}

} // namespace screentest
