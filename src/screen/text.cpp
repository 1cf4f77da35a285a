/*
 * Draws text, runs of one glyph and frames as cells of the video buffer. Writing a cell leaves the
 * cursor where it was, so each write here first sets the cursor itself. The colour is read from
 * the settings at every call, so a changed attribute affects later drawing only.
 */
#include "screen/text.h"

#include "run/settings.h"
#include "platform/video.h"

namespace yol {

namespace {

// The ten glyphs of a frame, in code page 437.
struct BoxGlyphs {
    unsigned char top_left, horizontal, top_right, vertical, bottom_right, bottom_left;
    unsigned char left_tee, right_tee, top_tee, bottom_tee;
};

constexpr BoxGlyphs SINGLE_GLYPHS{0xDA, 0xC4, 0xBF, 0xB3, 0xD9, 0xC0, 0xC3, 0xB4, 0xC2, 0xC1};
constexpr BoxGlyphs DOUBLE_GLYPHS{0xC9, 0xCD, 0xBB, 0xBA, 0xBC, 0xC8, 0xCC, 0xB9, 0xCB, 0xCA};
constexpr BoxGlyphs BLANK_GLYPHS{' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};

// A run of `count` equal glyphs from (row, column); none when count <= 0.
void put_run(int row, int column, unsigned char ch, int count) {
    // A box with left == right passes -1, which the cast to unsigned would turn into a huge count.
    if (count <= 0) return;
    set_cursor(row, column);
    write_char_attr(ch, settings.text_attribute, static_cast<unsigned>(count));
}

} // namespace

void clear_screen() {
    scroll_window(0, 0, SCREEN_LAST_ROW, SCREEN_LAST_COLUMN, settings.text_attribute, 0);
}

void write_text_at(int row, int column, const char* text) {
    for (const char* p = text; *p; ++p) {
        set_cursor(row, column);
        if (*p == '\n') {
            // The increment below makes this 81, so a line feed takes the same wrap as a full row.
            column = 80;
        } else {
            write_char_attr(static_cast<unsigned char>(*p), settings.text_attribute, 1);
        }
        ++column;
        // The wrap comes at once: text ending in row 24, column 79 already scrolls and leaves the
        // cursor at row 23, column 0.
        if (column > 79) {
            column = 0;
            ++row;
            if (row > 24) {
                // Text that runs off the bottom: rows 0 to 23 move up one line
                // and the writing goes on at row 23; row 24 keeps what it had.
                scroll_window(0, 0, 23, 79, settings.text_attribute, 1);
                row = 23;
            }
        }
    }
    set_cursor(row, column);
}

void draw_box(int top, int left, int bottom, int right, int style, unsigned char fill) {
    const BoxGlyphs& g = style == BOX_SINGLE ? SINGLE_GLYPHS
                         : style == BOX_DOUBLE ? DOUBLE_GLYPHS
                                               : BLANK_GLYPHS;
    // Columns strictly between the sides: left 8 and right 12 give 3.
    int w = right - left - 1;
    put_run(top, left, g.top_left, 1);
    put_run(top, left + 1, g.horizontal, w);
    put_run(top, right, g.top_right, 1);
    put_run(bottom, left, g.bottom_left, 1);
    put_run(bottom, left + 1, g.horizontal, w);
    put_run(bottom, right, g.bottom_right, 1);
    for (int row = top + 1; row <= bottom - 1; ++row) {
        put_run(row, left, g.vertical, 1);
        put_run(row, right, g.vertical, 1);
    }
    // Fill 0 keeps what the interior holds, so a frame can go around text already written.
    if (fill != 0) {
        for (int row = top + 1; row <= bottom - 1; ++row) put_run(row, left + 1, fill, w);
    }
    // A box one row high has had its upper corners overwritten by the lower ones; tees replace
    // both ends. A single cell ends as bottom_tee, drawn last.
    if (top == bottom) {
        put_run(top, left, g.left_tee, 1);
        put_run(bottom, right, g.right_tee, 1);
    }
    if (left == right) {
        put_run(top, left, g.top_tee, 1);
        put_run(bottom, right, g.bottom_tee, 1);
    }
}

} // namespace yol
