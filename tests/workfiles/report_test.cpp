// The report of names not found, run in-process so that the screen cells it
// writes can be read back.
#include <gtest/gtest.h>

#include <string>

#include "../screen/screen_rows.h"
#include "../support/harness.h"
#include "commands/commands.h"
#include "run/settings.h"
#include "platform/video.h"

using namespace yol;

// A name too long for the 80-character report line is cut at its end: the
// words after it stay whole and nothing runs on into the next row.
TEST(NotFoundReport, LongNameIsCutToTheLine) {
    video_detach_terminal();
    yoltest::ScratchDir dir;
    dir.write("GUIDE.HLP", yoltest::test_data("GUIDE.HLP"));
    RunSettings saved = settings;
    int16_t saved_errors = error_count;
    settings.help_path = dir.at("GUIDE.HLP");
    settings.show_progress = true;
    settings.help_mode = false;
    settings.diskette_mode = DisketteMode::none;

    std::string name = "OUT\\" + std::string(150, 'A');
    Names names = {name};
    screentest::fill_page('.');
    set_cursor(5, 0);
    error_count = 0;
    extract_entries(names, 0);

    EXPECT_EQ(screentest::row_text(5), name.substr(0, 69) + " not found.");
    EXPECT_EQ(screentest::row_text(6), std::string(80, '.'));
    EXPECT_EQ(error_count, 1);
    settings = saved;
    error_count = saved_errors;
}
