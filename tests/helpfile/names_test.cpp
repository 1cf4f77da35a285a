#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "helpfile/names.h"
#include "platform/console.h"
#include "platform/dosfile.h"
#include "platform/dostime.h"
#include "support/harness.h"

using namespace yol;

namespace {

struct MatchCase {
    const char* pattern;
    const char* name;
    bool match;
};

TEST(MatchEntryName, TableOfCases) {
    const MatchCase cases[] = {
        {"*.*", "INTRO", true},
        {"*.*", "INTRO.TXT", true},
        {"*", "INTRO", true},
        {"*", "INTRO.TXT", false},
        {"INTRO", "INTRO.TXT", false},
        {"*.TXT", "GUIDE.TXT", true},
        {"*.TXT", "GUIDE.TX", false},
        {"IN*", "INDEX", true},
        {"IN*", "INTRO.TXT", false},
        {"IN*.*", "INTRO.TXT", true},
        {"A*B.TXT", "AX.TXT", true},   // what follows the star is passed over
        {"AB?T", "AB.T", true},        // the ? takes the dot
        {"AB?.TXT", "AB.TXT", false},
        {"INTRO.*", "INTRO", true},
        {"*.T*", "A.TXT", true},
        {"?????", "INTRO", true},
        {"????", "INTRO", false},
        {"GUIDE.TXT", "GUIDE.TXTX", false},
        {"", "", true},
        {"", "A", false},
        // A ? against the end of the name matches the end, as DOS padding.
        {"???", "AB", true},
        {"*.T??", "A.T", true},
        {"AB?T", "AB", false},
        {"*.T?X", "A.T", false},
    };
    for (const MatchCase& c : cases) {
        std::string name = c.name, pattern = c.pattern;
        EXPECT_EQ(match_entry_name(name, pattern), c.match) << c.pattern << " against " << c.name;
    }
}

TEST(MatchEntryName, UpperCasesBothInPlaceAndReadsNothingPastTheEnd) {
    // The buffers are exactly as long as the strings, so a read past the end
    // shows under the address sanitizer.
    std::vector<char> name = {'i', 'n', 't', 'r', 'o', '\0'};
    std::vector<char> pattern = {'i', 'n', 't', '?', '?', '?', '?', '\0'};
    EXPECT_TRUE(match_entry_name(name.data(), pattern.data()));
    EXPECT_STREQ(name.data(), "INTRO");
    EXPECT_STREQ(pattern.data(), "INT????");

    std::string n = "guide.txt", p = "g*.t?t";
    EXPECT_TRUE(match_entry_name(n, p));
    EXPECT_EQ(n, "GUIDE.TXT");
    EXPECT_EQ(p, "G*.T?T");
}

// Runs a list of patterns over entry names both ways: the matcher, and each
// pattern tried in turn with match_entry_name. The winners, and what the
// upper-casing in place leaves of the names and the patterns, must agree.
void expect_as_plain_loop(const std::vector<std::string>& patterns, const std::vector<std::string>& entries) {
    std::vector<std::string> by_loop = patterns, by_table = patterns;
    NameMatcher matcher;
    std::vector<char*> pointers;
    for (std::string& p : by_table) pointers.push_back(p.data());
    start_matching(matcher, std::move(pointers));
    std::string list;
    for (const std::string& p : patterns) list += " '" + p + "'";
    for (const std::string& entry : entries) {
        std::string loop_name = entry;
        std::size_t loop_winner = patterns.size();
        for (std::size_t i = 0; i < by_loop.size() && loop_winner == patterns.size(); ++i)
            if (match_entry_name(loop_name, by_loop[i])) loop_winner = i;
        std::vector<char> table_name(entry.begin(), entry.end());
        table_name.push_back('\0');
        std::size_t table_winner = first_match(matcher, table_name.data());
        EXPECT_EQ(table_winner, loop_winner) << "'" << entry << "' against" << list;
        EXPECT_EQ(std::string(table_name.data()), loop_name) << "'" << entry << "' against" << list;
        EXPECT_EQ(by_table, by_loop) << "'" << entry << "' against" << list;
    }
}

TEST(NameMatcher, GivesThePlainLoopsAnswers) {
    const std::vector<std::string> entries = {"INTRO", "intro.txt", "GUIDE.TXT", "A", "A.", "a.b", "AB.T", "AB",
                                              "", ".", ".TXT", "A.B.C", "A.B.", "X", "Guide.Txt", "INTRO.TXT"};
    const std::vector<std::vector<std::string>> lists = {
        {},
        {"INTRO"},
        {"intro", "INTRO", "*.*"},                    // the first of equal names wins
        {"*.TXT", "GUIDE.TXT", "guide.txt"},          // a wildcard before a plain name
        {"GUIDE.TXT", "*.TXT", "INTRO.*"},            // a plain name before a wildcard
        {"A.", "A", "A.B", "?", "A*", "a.b."},        // "A." and "A" match the same names
        {"", ".", "*"},
        {"AB?T", "AB.T", "AB"},                       // the ? takes the dot
        {"X", "Y", "Z", "INTRO.TXT", "*.*"},
        {"A.B.C", "A.B.*", "*.B.C", "A.B."},
    };
    for (const auto& list : lists) expect_as_plain_loop(list, entries);

    // And lists made at random from a few letters, dots and wildcards.
    std::mt19937 rng(19);
    const std::string letters = "AaB.?*";
    auto word = [&](std::size_t alphabet) {
        std::string w(rng() % 6, ' ');
        for (char& c : w) c = letters[rng() % alphabet];
        return w;
    };
    for (int round = 0; round < 300; ++round) {
        std::vector<std::string> list(rng() % 9), names(12);
        for (std::string& p : list) p = word(letters.size());
        for (std::string& n : names) n = word(4);
        expect_as_plain_loop(list, names);
    }
}

TEST(StripDirectories, CutsAfterTheSeparatorThatCounts) {
    std::vector<std::string> names = {"C:\\DOCS\\INTRO", "C:INTRO", "DOCS/INTRO", "INTRO",
                                      "A\\B/C", "DIR\\", "\\"};
    strip_directories(names);
    // A '\' wins over a later '/': the text after the last '\' stays.
    EXPECT_EQ(names, (std::vector<std::string>{"INTRO", "INTRO", "INTRO", "INTRO", "B/C", "", ""}));
    EXPECT_EQ(base_name_of("C:\\DOCS\\*.TXT"), "*.TXT");
    EXPECT_EQ(directory_part_of("C:\\DOCS\\*.TXT"), "C:\\DOCS\\");
    EXPECT_EQ(directory_part_of("A:*.*"), "A:");
    EXPECT_EQ(directory_part_of("INTRO"), "");
}

TEST(MergePath, TableOfResults) {
    const struct {
        const char* primary;
        const char* defaults;
        const char* result;
    } cases[] = {
        {"GUIDE", ".HLP", "GUIDE.HLP"},
        {"C:\\DOCS\\GUIDE.TXT", ".HLP", "C:\\DOCS\\GUIDE.TXT"},
        {"GUIDE.", ".HLP", "GUIDE."},
        {".$$$", "C:\\DOCS\\GUIDE.HLP", "C:\\DOCS\\GUIDE.$$$"},
        {"$HLPTEMP", "DEMO.EXE", "$HLPTEMP.EXE"},
        {"DEMO", ".*", "DEMO.*"},
        {"HANDBOOKS", ".HLP", "HANDBOOK.HLP"},
        {"GUIDE.TEXT", ".HLP", "GUIDE.TEX"},
        {"   GUIDE", ".HLP", "GUIDE.HLP"},
        {"DOCS/GUIDE", ".HLP", "DOCS/GUIDE.HLP"},
        {"A:GUIDE", ".HLP", "A:GUIDE.HLP"},
        {"..", ".HLP", "..\\.HLP"},              // a final ".." is directory
        {"DOCS\\.", "GUIDE.HLP", "DOCS\\.\\GUIDE.HLP"},
        {"V1.2\\GUIDE", ".HLP", "V1.2\\GUIDE.HLP"},  // a dot in a directory is no extension
        {"", "", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(merge_path(c.primary, c.defaults), c.result) << c.primary << " over " << c.defaults;
}

TEST(MergePath, KeepsLongDirectoriesWhole) {
    std::string dir;
    for (int i = 0; i < 30; ++i) dir += "DIRECTORY\\";
    EXPECT_EQ(merge_path(dir + "GUIDE", ".HLP"), dir + "GUIDE.HLP");
    EXPECT_EQ(merge_path(".$$$", dir + "GUIDE.HLP"), dir + "GUIDE.$$$");
}

TEST(FileTimestamp, SetsThenGetsTheWordsAndReportsFailures) {
    const char* old_tz = std::getenv("TZ");
    std::string saved_tz = old_tz ? old_tz : "";
    setenv("TZ", "UTC", 1);
    tzset();
    yoltest::ScratchDir dir;
    DosFile f;
    ASSERT_EQ(dos_create(f, dir.at("STAMP.DAT")), 0);
    // Pending bytes are written out before the date is set, so closing the
    // file afterwards does not move it.
    dos_write(f, "some bytes", 10);
    const uint16_t date = ((1990 - 1980) << 9) | (3 << 5) | 10, time = (12 << 11) | (0 << 5) | 0;
    testing::internal::CaptureStdout();
    set_file_timestamp(f, date, time);
    dos_close(f);
    ASSERT_EQ(dos_open_read(f, dir.at("STAMP.DAT")), 0);
    uint16_t d = 0, t = 0;
    get_file_timestamp(f, d, t);
    dos_close(f);
    con_flush();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(d, date);
    EXPECT_EQ(t, time);
    struct stat st;
    ASSERT_EQ(stat(dir.at("STAMP.DAT").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, 637070400);  // 1990-03-10 12:00:00 UTC

    // A file that is not open: both calls report, neither changes the words.
    DosFile closed;
    d = t = 7;
    testing::internal::CaptureStdout();
    get_file_timestamp(closed, d, t);
    set_file_timestamp(closed, date, time);
    con_flush();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Error getting timestamp (6)\nError setting timestamp (6)\n");
    EXPECT_EQ(d, 7);
    EXPECT_EQ(t, 7);
    if (old_tz) setenv("TZ", saved_tz.c_str(), 1); else unsetenv("TZ");
    tzset();
}

} // namespace
