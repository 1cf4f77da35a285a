/*
 * Checks the DOS-style directory search against real files in a scratch directory, and the
 * wildcard matcher on its own. A helper drains each search into a list that the tests compare
 * whole, so order and duplicates count as much as membership. One test takes the matcher as its
 * yardstick for plain names; the table at the end pins the matching rules themselves. Some
 * fixtures hold names differing only in case, so they need a case-sensitive host file system.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/dirsearch.h"
#include "support/harness.h"

using namespace yol;

namespace {

// No search handle passes between the two calls, so one search is drained before the next begins.
// A search that finds nothing gives an empty list.
std::vector<std::string> found(const std::string& pattern) {
    std::vector<std::string> names;
    std::string name;
    for (bool more = dos_find_first(pattern, name); more; more = dos_find_next(name))
        names.push_back(name);
    return names;
}

using Names = std::vector<std::string>;

TEST(DosFindFirst, FindsValidDosNamesOfRegularFilesOnly) {
    yoltest::ScratchDir dir;
    for (const char* n : {"intro.txt", "INTRO.TXT", "Guide.HLP", "README", "zeta.t", ".hidden",
                          "toolongname.txt", "a.b.c", "page.html", "sp ace.txt", "plus+.txt",
                          "trail.", "x;y", "\xE9t\xE9.txt"})
        dir.write(n, "x");
    ASSERT_EQ(mkdir(dir.at("subdir").c_str(), 0755), 0);
    // DIR.TXT fits both *.* and *.TXT, so only its being a directory keeps it out of the results.
    ASSERT_EQ(mkdir(dir.at("DIR.TXT").c_str(), 0755), 0);
    // A link counts as what it points to: this one is listed as LINK, while the dangling one is
    // left out.
    ASSERT_EQ(symlink("README", dir.at("link").c_str()), 0);
    ASSERT_EQ(symlink("nowhere", dir.at("dangle").c_str()), 0);
    const std::string p = dir.path + "/";
    // Case variants of one name are one DOS name; names come sorted. Bytes
    // above 0x7F are allowed in DOS names.
    EXPECT_EQ(found(p + "*.*"),
              (Names{"GUIDE.HLP", "INTRO.TXT", "LINK", "README", "ZETA.T", "\xE9T\xE9.TXT"}));
    EXPECT_EQ(found(p + "*"), (Names{"LINK", "README"}));
    EXPECT_EQ(found(p + "*.TXT"), (Names{"INTRO.TXT", "\xE9T\xE9.TXT"}));
    EXPECT_EQ(found(p + "intro.txt"), (Names{"INTRO.TXT"}));
    EXPECT_EQ(found(p + "NOSUCH.*"), Names{});
    // A missing directory looks the same to the caller as one without matches.
    EXPECT_EQ(found(dir.path + "\\NODIR\\*.*"), Names{});
    // After a search that found nothing, asking for more fails and leaves the caller's string
    // alone.
    std::string name = "unchanged";
    EXPECT_FALSE(dos_find_next(name));
    EXPECT_EQ(name, "unchanged");
}

TEST(DosFindFirst, ANameWithoutWildcardsFindsWhatTheSearchWould) {
    // A name without wildcards is looked up, not searched for: it must find
    // exactly what the search of every name finds that the pattern matches.
    yoltest::ScratchDir dir;
    for (const char* n : {"intro.txt", "Intro.TXT", "Guide.HLP", "README", ".hidden", "toolongname.txt",
                          "handbook.tex", "a.b.c", "trail.", "sp ace.txt", "\xE9t\xE9.txt"})
        dir.write(n, "x");
    ASSERT_EQ(mkdir(dir.at("dir.txt").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(dir.at("TWIN").c_str(), 0755), 0);
    dir.write("Twin", "x");   // a directory of the name itself, a file of another spelling
    ASSERT_EQ(symlink("README", dir.at("link").c_str()), 0);
    ASSERT_EQ(symlink("nowhere", dir.at("dangle").c_str()), 0);
    const std::string p = dir.path + "/";
    const Names all = found(p + "*.*");
    for (const char* pattern : {"intro.txt", "INTRO.TXT", "guide.hlp", "readme", "README.", "readme.x", ".hidden",
                                "toolongname.txt", "handbooks.text", "handbook", "a.b.c", "trail.", "trail",
                                "sp ace.txt", "\xE9T\xC9.TXT", "\xE9t\xE9.txt", "dir.txt", "twin", "link",
                                "dangle", "nosuch", "", "."}) {
        std::string upper = pattern;
        // Only a to z are raised; a byte such as 0xE9 stays as it is.
        for (char& c : upper) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
        Names expected;
        for (const std::string& name : all)
            if (dos_pattern_match(upper, name)) expected.push_back(name);
        EXPECT_EQ(found(p + pattern), expected) << pattern;
    }
    // The loop only compares two routes with each other, and both could come back empty; these two
    // lines pin real names.
    EXPECT_EQ(found(p + "handbooks.text"), Names{"HANDBOOK.TEX"});   // cut to its fields, as DOS cuts it
    EXPECT_EQ(found(p + "twin"), Names{"TWIN"});
}

TEST(DosFindFirst, PatternDirectoryGoesThroughDrivesAndCase) {
    yoltest::ScratchDir dir;
    ASSERT_EQ(mkdir(dir.at("Sub").c_str(), 0755), 0);
    dir.write("Sub/one.dat", "1");
    dir.write("Sub/two.dat", "2");
    dir.write("top.dat", "3");
    // The variable belongs to the whole process, so its value is copied before setenv can
    // invalidate the pointer, and an unset variable is unset again afterwards.
    const char* old = std::getenv("YOL_DRIVE_B");
    std::string saved = old ? old : "";
    setenv("YOL_DRIVE_B", dir.path.c_str(), 1);
    EXPECT_EQ(found("B:*.DAT"), (Names{"TOP.DAT"}));
    EXPECT_EQ(found("B:\\SUB\\*.DAT"), (Names{"ONE.DAT", "TWO.DAT"}));
    EXPECT_EQ(found("B:SUB/T*.*"), (Names{"TWO.DAT"}));
    if (old) setenv("YOL_DRIVE_B", saved.c_str(), 1); else unsetenv("YOL_DRIVE_B");
    EXPECT_EQ(found("Q:*.*"), Names{});

    char buf[4096];
    std::string cwd = getcwd(buf, sizeof buf) ? buf : "/";
    ASSERT_EQ(chdir(dir.at("Sub").c_str()), 0);
    EXPECT_EQ(found("*.*"), (Names{"ONE.DAT", "TWO.DAT"}));
    // C: without a backslash means the current directory, here Sub, not the root.
    EXPECT_EQ(found("C:O*.*"), (Names{"ONE.DAT"}));
    EXPECT_EQ(found("..\\*.DAT"), (Names{"TOP.DAT"}));
    ASSERT_EQ(chdir(cwd.c_str()), 0);
}

// Fields compare as if padded with blanks to 8 and 3 characters. "*.T" has the extension T and two
// blanks, so the X of TXT fails against a blank; in "*.T*" the star covers the rest.
TEST(DosPatternMatch, FollowsFindFirstRules) {
    const struct {
        const char* pattern;
        const char* name;
        bool match;
    } cases[] = {
        {"*.*", "README", true},
        {"*.*", "INTRO.TXT", true},
        {"*", "README", true},
        {"*", "INTRO.TXT", false},      // no dot: a blank extension field
        {"????????", "A", true},        // '?' matches the blank padding
        {"????????.???", "INTRO.TX", true},
        {"?", "AB", false},
        {"I*E.*", "INTRO.TXT", true},   // the star fills its field, the E is passed over
        {"*.T", "ZETA.TXT", false},
        {"*.T*", "ZETA.TXT", true},
        {"INTRO.", "INTRO", true},
        {"INTRO", "INTRO.", true},
        {"HANDBOOKS.TEXT", "HANDBOOK.TEX", true},  // cut to the 8 and 3 fields
        {"G?IDE.HLP", "GUIDE.HLP", true},
        {"G?IDE.HLP", "GLIDE.HLQ", false},
        {"", "A", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(dos_pattern_match(c.pattern, c.name), c.match) << c.pattern << " against " << c.name;
}

} // namespace
