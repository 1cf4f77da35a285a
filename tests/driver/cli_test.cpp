// The command line: modifiers, refusals, the title line and exit statuses.
#include <gtest/gtest.h>

#include "run/settings.h"
#include "support/harness.h"

using namespace yoltest;

namespace {
const std::string HELP_TITLE = std::string("\n\nYOL Help ") + yol::VERSION_BANNER + "\n\n";
const std::string UTILITY_TITLE = std::string("\n\nYOL Utility ") + yol::VERSION_BANNER + "\n\n";
// The length is given because the data ends in a zero byte, which a plain C string would lose: 24
// bytes of title line, 3 for each of the two number lines and 2 for the end mark.
const std::string EMPTY_HELP_FILE = std::string("E.HLP 01/02/1995 10:20\r\n1\r\n0\r\n\x1a\x00", 32);
} // namespace

TEST(CommandLine, RefusalsAndStatuses) {
    ScratchDir dir;
    dir.write("E.HLP", EMPTY_HELP_FILE);
    // With exact set, the whole output must equal out_prefix; otherwise only its start must. An
    // empty prefix that is not exact, as for "O", leaves the exit status as the only check.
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
    // The same letters without the G, "LV", are refused with status 1, so the title and status 0
    // show that the V was not read as a command.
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
    // Gives 600 * 9 + 1 = 5401 characters. Each directory name has just eight letters, so it is
    // the total length that is refused, not a single part.
    for (int i = 0; i < 600; ++i) path += "ABCDEFGH\\";
    path += "G";
    RunResult r = run_yol({"L", path}, dir.path);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("Path too long"), std::string::npos);
}

// The exit status of a command is the number of errors it counted, 255 for
// 255 or more: never 0 after an error, also past 256 (whose low 8 bits are 0)
// and past 65,536 (where the 16-bit count is 0 again).
TEST(CommandLine, ExitStatusCountsErrorsUpTo255) {
    ScratchDir dir;
    dir.write("E.HLP", EMPTY_HELP_FILE);
    const struct {
        int names_not_found;
        int status;
    } cases[] = {{0, 0}, {1, 1}, {254, 254}, {255, 255}, {256, 255}, {511, 255}, {65536, 255}, {65537, 255}};
    for (const auto& c : cases) {
        std::vector<std::string> args = {"OL", "E"};
        for (int i = 0; i < c.names_not_found; ++i) args.push_back("N" + std::to_string(i));
        RunResult r = run_yol(args, dir.path);
        EXPECT_EQ(r.status, c.status) << c.names_not_found;
    }
}

TEST(CommandLine, WildcardsInTheHelpFileNameAreRefused) {
    ScratchDir dir;
    dir.write("A.TXT", "alpha\r\n");
    dir.write("G1.HLP", EMPTY_HELP_FILE);
    for (const std::string name : {"G*", "G?", "*.HLP", "DOCS\\G?\\GUIDE"}) {
        for (const std::string command : {"OA", "L", "OD", "H"}) {
            RunResult r = run_yol({command, name, "A.TXT"}, dir.path);
            EXPECT_EQ(r.out, "No wildcards in a help file name: " + name + "\n") << command << " " << name;
            EXPECT_EQ(r.status, 1);
        }
    }
    EXPECT_EQ(list_dir(dir.path), (std::vector<std::string>{"A.TXT", "G1.HLP"}));
    EXPECT_EQ(dir.read("G1.HLP"), EMPTY_HELP_FILE);
}
