/*
 * Checks the text-screen calls by drawing into the cell buffer and reading cells, attributes and
 * the cursor back. The fixture fills the page with dots before each test, so a dot still there
 * afterwards marks a cell the call left alone. Buffer, cursor and settings are shared by all the
 * tests, and expectations within a test build on its earlier calls, so the order of those calls
 * matters.
 */
#include <gtest/gtest.h>

#include <string>

#include "run/settings.h"
#include "platform/video.h"
#include "screen/text.h"
#include "screen_rows.h"

using namespace yol;
using namespace screentest;

namespace {

// The screen tests run in-process: they work on the cell buffer alone and
// never draw on the terminal the tests were started from.
const bool terminal_off = (video_detach_terminal(), true);

struct TextScreen : ::testing::Test {
    void SetUp() override {
        ASSERT_TRUE(terminal_off);
        // The settings outlive a test, and the last one here leaves 0x1E behind, so the attribute
        // is put back each time.
        settings.text_attribute = 0x07;
        fill_page('.');
    }
};

} // namespace

TEST_F(TextScreen, WriteCharAttrRunsOnToTheNextRowAndLeavesTheCursor) {
    set_cursor(3, 78);
    write_char_attr('\r', 0x1E, 4);  // a control byte is stored as its glyph
    // Four copies from column 78 take columns 78 and 79 of row 3, then 0 and 1 of row 4.
    EXPECT_EQ(row_text(3, 76, 79), "..\r\r");
    EXPECT_EQ(row_text(4, 0, 2), "\r\r.");
    EXPECT_EQ(video_cell(4, 1).attr, 0x1E);
    EXPECT_EQ(get_cursor_row(), 3);
    EXPECT_EQ(get_cursor_column(), 78);
    // A count of 0 writes nothing, so the earlier cells stay.
    write_char_attr('x', 0x1E, 0);
    EXPECT_EQ(row_text(3, 78, 79), "\r\r");
    // Copies past the last cell of the page are lost.
    set_cursor(24, 79);
    // Only the first of the five copies has a cell; the rest must not wrap round to the top left.
    write_char_attr('z', 0x07, 5);
    EXPECT_EQ(video_cell(24, 79).ch, 'z');
    EXPECT_EQ(video_cell(0, 0).ch, '.');
}

TEST_F(TextScreen, ScrollWindowMovesOnlyTheRectangle) {
    for (int r = 0; r < 6; ++r) write_text_at(r, 0, ("row" + std::to_string(r)).c_str());
    scroll_window(1, 0, 4, 2, 0x70, 1);  // up: rows 2..4 move to 1..3
    EXPECT_EQ(row_text(0, 0, 4), "row0.");
    // The digit in column 3 lies outside the rectangle, so it stays while "row" moves beneath it.
    EXPECT_EQ(row_text(1, 0, 4), "row1.");  // columns 0..2 from row 2 are "row"
    EXPECT_EQ(row_text(3, 0, 4), "row3.");
    // The row vacated at the bottom is blanked in the given attribute, in columns 0 to 2 only.
    EXPECT_EQ(row_text(4, 0, 4), "   4.");
    EXPECT_EQ(video_cell(4, 0).attr, 0x70);
    EXPECT_EQ(row_text(5, 0, 4), "row5.");

    fill_page('.');
    for (int r = 0; r < 5; ++r) write_text_at(r, 0, std::to_string(r).c_str());
    // Rows 0 and 1 land on 2 and 3, whose old text is lost; row 4 is outside.
    scroll_window(0, 0, 3, 79, 0x07, -2);  // down by two
    EXPECT_EQ(row_text(0, 0, 1), "  ");
    EXPECT_EQ(row_text(1, 0, 1), "  ");
    EXPECT_EQ(row_text(2, 0, 1), "0.");
    EXPECT_EQ(row_text(3, 0, 1), "1.");
    EXPECT_EQ(row_text(4, 0, 1), "4.");

    scroll_window(10, 10, 11, 12, 0x07, 0);  // 0 blanks it all
    EXPECT_EQ(row_text(10, 9, 13), ".   .");
    EXPECT_EQ(row_text(11, 9, 13), ".   .");
    EXPECT_EQ(row_text(12, 9, 13), ".....");
}

TEST_F(TextScreen, WriteTextAtPlacesTextAndCursor) {
    struct Case {
        // LF goes to column 0 of the next row, not back to the starting column, while CR and tab
        // each take one cell: five characters from column 3 end at column 8.
        int row, column;
        const char* text;
        int end_row, end_column;
        const char* row_then;      // the text's row from `column`, 5 cells
        const char* next_row_head; // columns 0..2 of the row after
    } cases[] = {
        {5, 10, "ab\ncd", 6, 2, "ab...", "cd."},
        {7, 77, "xyz", 8, 0, nullptr, "..."},
        {9, 40, "", 9, 40, ".....", "..."},
        {11, 3, "a\rb\tc", 11, 8, "a\rb\tc", "..."},
        {13, 0, "end\n", 14, 0, "end..", "..."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        fill_page('.');
        write_text_at(c.row, c.column, c.text);
        EXPECT_EQ(get_cursor_row(), c.end_row);
        EXPECT_EQ(get_cursor_column(), c.end_column);
        // Five cells from column 77 would run past column 79, so that case has no row text here
        // and is checked after the loop.
        if (c.row_then) {
            EXPECT_EQ(row_text(c.row, c.column, c.column + 4), c.row_then);
        }
        EXPECT_EQ(row_text(c.row + 1, 0, 2), c.next_row_head);
    }
    fill_page('.');
    write_text_at(7, 77, "xyz");
    EXPECT_EQ(row_text(7, 76, 79), ".xyz");
}

TEST_F(TextScreen, TextPastTheBottomScrollsRowsAboveTheLastOne) {
    write_text_at(0, 0, "top");
    write_text_at(23, 0, "above");
    write_text_at(24, 76, "ABCDEF");
    // Row 24 keeps the first part; rows 0..23 moved up one line and the
    // rest went on at row 23.
    EXPECT_EQ(row_text(24, 76, 79), "ABCD");
    // The row opened by the scroll is blanked before "EF" goes in, hence spaces instead of dots.
    EXPECT_EQ(row_text(23, 0, 3), "EF  ");
    EXPECT_EQ(row_text(22, 0, 5), "above.");
    // "top" was in row 0 and is scrolled off the page.
    EXPECT_EQ(row_text(0, 0, 2), "...");
    EXPECT_EQ(get_cursor_row(), 23);
    EXPECT_EQ(get_cursor_column(), 2);
}

TEST_F(TextScreen, BoxesOfEveryStyle) {
    draw_box(0, 0, 2, 79, BOX_DOUBLE, 0);
    EXPECT_EQ(row_text(0), "\xC9" + std::string(78, '\xCD') + "\xBB");
    // A fill of 0 leaves the inside as it was.
    EXPECT_EQ(row_text(1), "\xBA" + std::string(78, '.') + "\xBA");
    EXPECT_EQ(row_text(2), "\xC8" + std::string(78, '\xCD') + "\xBC");

    draw_box(21, 8, 23, 12, BOX_SINGLE, 0);
    EXPECT_EQ(row_text(21, 7, 13), ".\xDA\xC4\xC4\xC4\xBF.");
    EXPECT_EQ(row_text(22, 7, 13), ".\xB3...\xB3.");
    EXPECT_EQ(row_text(23, 7, 13), ".\xC0\xC4\xC4\xC4\xD9.");
    EXPECT_EQ(get_cursor_row(), 22);  // the last cell placed
    EXPECT_EQ(get_cursor_column(), 12);

    draw_box(21, 8, 23, 12, 0, 0);  // any other style erases the frame
    EXPECT_EQ(row_text(21, 7, 13), ".     .");
    EXPECT_EQ(row_text(22, 7, 13), ". ... .");

    // A box one row high gets end characters of its own in place of corners, and so does one a
    // single column wide.
    draw_box(5, 5, 5, 10, BOX_SINGLE, 0);
    EXPECT_EQ(row_text(5, 4, 11), ".\xC3\xC4\xC4\xC4\xC4\xB4.");
    draw_box(7, 30, 10, 30, BOX_DOUBLE, 0);
    EXPECT_EQ(row_text(7, 29, 31), ".\xCB.");
    EXPECT_EQ(row_text(8, 29, 31), ".\xBA.");
    EXPECT_EQ(row_text(10, 29, 31), ".\xCA.");

    draw_box(12, 40, 15, 44, BOX_SINGLE, '#');
    EXPECT_EQ(row_text(13, 40, 44), "\xB3###\xB3");
    EXPECT_EQ(row_text(14, 40, 44), "\xB3###\xB3");
}

TEST_F(TextScreen, EverythingIsDrawnInTheTextAttribute) {
    // Attribute 0x00 marks every cell, so one that the calls below miss fails the loop.
    fill_page('.', 0x00);
    settings.text_attribute = 0x1E;  // yellow on blue
    clear_screen();
    draw_box(3, 3, 6, 9, BOX_DOUBLE, '*');
    // Ten characters reach column 79 and the other two force a scroll, so the newly opened row 23
    // is tested for its attribute too.
    write_text_at(24, 70, "0123456789ab");
    for (int r = 0; r < SCREEN_ROWS; ++r)
        for (int c = 0; c < SCREEN_COLUMNS; ++c) ASSERT_EQ(video_cell(r, c).attr, 0x1E) << r << "," << c;
    // The scroll moved the box from rows 3 to 6 up to rows 2 to 5, so row 4 is still an inside
    // row.
    EXPECT_EQ(row_text(4, 3, 9), "\xBA*****\xBA");
}
