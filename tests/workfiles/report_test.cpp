// The report of names not found, run in-process so that the screen cells it
// writes can be read back.
#include <gtest/gtest.h>

#include <string>

#include "../screen/screen_rows.h"
#include "../support/harness.h"
#include "commands/commands.h"
#include "run/settings.h"
#include "platform/keyboard.h"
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

// In the viewer's report a help path too long for the line keeps its end,
// the file's name; one that fits is shown whole.
TEST(NotFoundReport, LongHelpPathKeepsItsEnd) {
    video_detach_terminal();
    yoltest::ScratchDir dir;
    RunSettings saved = settings;
    int16_t saved_errors = error_count;
    settings.help_mode = true;
    settings.show_progress = false;
    settings.diskette_mode = DisketteMode::none;
    const std::string tail = " in ";
    const std::string any_key = ". Any key to continue... ";
    struct Case {
        std::string sub;     // directories between the scratch directory and the file
        bool cut;
    } cases[] = {{"", false}, {"/" + std::string(60, 'D'), true}};
    for (const Case& c : cases) {
        std::string d = dir.path + c.sub;
        ASSERT_EQ(std::system(("mkdir -p " + d).c_str()), 0);
        yoltest::write_file(d + "/GUIDE.HLP", yoltest::test_data("GUIDE.HLP"));
        settings.help_path = d + "/GUIDE.HLP";
        SCOPED_TRACE(settings.help_path);
        ASSERT_EQ(c.cut, settings.help_path.size() > 50);
        Names names = {"NONE"};
        screentest::fill_page('.');
        set_cursor(5, 0);
        keyboard_script("x");
        extract_entries(names, 0);
        keyboard_use_stdin();
        std::string shown = "Help topic NONE not found" + tail +
                            (c.cut ? "..." + settings.help_path.substr(settings.help_path.size() - 47) : settings.help_path) +
                            any_key;
        // The report's two parts are cut each to the line: together they
        // run on into the next row.
        std::string rows = screentest::row_text(5) + screentest::row_text(6);
        EXPECT_EQ(rows.substr(0, shown.size()), shown);
        EXPECT_EQ(rows.substr(shown.size()).find_first_not_of('.'), std::string::npos);
    }
    settings = saved;
    error_count = saved_errors;
}
