// The command line: modifiers, refusals, the title line and exit statuses.
#include <gtest/gtest.h>

#include "run/settings.h"
#include "support/harness.h"

using namespace yoltest;

namespace {
const std::string HELP_TITLE = std::string("\n\nYOL Help ") + yol::VERSION_BANNER + "\n\n";
const std::string UTILITY_TITLE = std::string("\n\nYOL Utility ") + yol::VERSION_BANNER + "\n\n";
const std::string EMPTY_HELP_FILE = std::string("E.HLP 01/02/1995 10:20\r\n1\r\n0\r\n\x1a\x00", 32);
} // namespace

TEST(CommandLine, RefusalsAndStatuses) {
    ScratchDir dir;
    dir.write("E.HLP", EMPTY_HELP_FILE);
    struct Case {
        std::vector<std::string> args;
        std::string out_prefix;
        bool exact;
        int status;
    } cases[] = {
        {{"LV", "E"}, "Cannot mix L and V", true, 1},
        {{"OAD", "E"}, "Cannot mix A and D", true, 1},
        {{"A", "E"}, UTILITY_TITLE + "Unknown option (A)", true, 1},
        {{"V", "E"}, UTILITY_TITLE + "Unknown option (V)", true, 1},
        {{"x", "E"}, UTILITY_TITLE + "Unknown option (X)", true, 1},
        {{"OQ", "E"}, "\nUnknown Option (Q)\n", false, 1},
        {{"O", "E"}, "", false, 1},
        {{"T", "E"}, HELP_TITLE + "E.HLP 01/02/1995 10:20\r\n1\r\n0\r\n0 error(s)\n", true, 0},
        {{"L[+W/B", "E"}, HELP_TITLE, false, 0},
        {{"-L-", "E"}, HELP_TITLE, false, 0},
        {{"LGO", "E"}, HELP_TITLE, false, 0},  // the O is part of the password
    };
    for (const auto& c : cases) {
        RunResult r = run_yol(c.args, dir.path);
        if (c.exact)
            EXPECT_EQ(r.out, c.out_prefix) << c.args[0];
        else
            EXPECT_EQ(r.out.substr(0, c.out_prefix.size()), c.out_prefix) << c.args[0];
        EXPECT_EQ(r.status, c.status) << c.args[0];
    }
}

TEST(CommandLine, PasswordSwallowsTheRestOfTheArgument) {
    ScratchDir dir;
    dir.write("E.HLP", EMPTY_HELP_FILE);
    // "LGV" is L with the password V: no "Cannot mix".
    RunResult r = run_yol({"LGV", "E"}, dir.path);
    EXPECT_EQ(r.out.substr(0, HELP_TITLE.size()), HELP_TITLE);
    EXPECT_EQ(r.status, 0);
    // Without O, L runs with warnings and progress off.
    r = run_yol({"L", "E", "NONE"}, dir.path);
    EXPECT_EQ(r.out.find("not found"), std::string::npos);
    EXPECT_EQ(r.status, 0);
}

TEST(CommandLine, TooLongPathIsRefused) {
    ScratchDir dir;
    std::string path;
    for (int i = 0; i < 600; ++i) path += "ABCDEFGH\\";
    path += "G";
    RunResult r = run_yol({"L", path}, dir.path);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("Path too long"), std::string::npos);
}
