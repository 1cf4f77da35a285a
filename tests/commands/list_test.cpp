// L and V over the reference help files, damaged ones and name lists.
#include <gtest/gtest.h>

#include "run/settings.h"
#include "support/harness.h"

using namespace yoltest;

namespace {

// The version text comes from the program's own settings, so a new version changes expected and
// real output together. It stands before every listing that is compared whole, and also before the
// message for a file that cannot be read.
const std::string BANNER = std::string("\n\nYOL Help ") + yol::VERSION_BANNER + "\n\n";

// Compared byte for byte, so the blanks that pad the Description column and the two after the
// total belong to the expected text. The total is the sum of the lengths: 60000 + 127349 + 14 +
// 28654 + 182111 = 398128.
const std::string GUIDE_L =
    "\nGUIDE.HLP 03/10/1990 12:00\n"
    "File Name       Length    Date     Description\n"
    "============  ========  =========  ============\n"
    "RANDOM.DAT       60000  10 Mar 90                                              \n"
    "RUNS.DAT        127349  10 Mar 90  A                                           \n"
    "SHORT.DAT           14  10 Mar 90  Hello, world                                \n"
    "SKEWED.DAT       28654  10 Mar 90  SSRSSRSSRSSRSSRSSRSSRSSRSSRSSRSSRSSRSSRSSRSS\n"
    "TEXT.DAT        182111  10 Mar 90  oadfn ljwoj ujytoz zz                       \n"
    "        ====  ========\n"
    "Total      5    398128  \n";

const std::string V_TABLE =
    "File Name       Length  Type  Save  Size now    Date      Time    CRC\n"
    "============  ========  ====  ====  ========  =========  ======  ====\n"
    "RANDOM.DAT       60000  < 2>    0%     60000  10 Mar 90  12:00a  AD7E  \n"
    "RUNS.DAT        127349  < 8>   99%      1297  10 Mar 90  12:00a  E9A1  \n"
    "SHORT.DAT           14  < 2>    0%        14  10 Mar 90  12:00a  3087  \n"
    "SKEWED.DAT       28654  < 8>   93%      2031  10 Mar 90  12:00a  0C41  \n"
    "TEXT.DAT        182111  < 8>   50%     92227  10 Mar 90  12:00a  0B13  \n"
    "        ====  ========        ====  ========\n"
    "Total      5    398128         61%    155569  \n";

// The same entries as in GUIDE_L, but with neither a title line nor descriptions; the empty column
// is still padded to its full width.
const std::string SHORT_L =
    "File Name       Length    Date     Description\n"
    "============  ========  =========  ============\n"
    "RANDOM.DAT       60000  10 Mar 90                                              \n"
    "RUNS.DAT        127349  10 Mar 90                                              \n"
    "SHORT.DAT           14  10 Mar 90                                              \n"
    "SKEWED.DAT       28654  10 Mar 90                                              \n"
    "TEXT.DAT        182111  10 Mar 90                                              \n"
    "        ====  ========\n"
    "Total      5    398128  \n";

// A list without entries still prints its heading and a footer of zeros.
const std::string EMPTY_TABLE_L =
    "File Name       Length    Date     Description\n"
    "============  ========  =========  ============\n"
    "        ====  ========\n"
    "Total      0         0  \n";

// Low byte first. The cast to unsigned makes the shifts well defined for negative values too: -200
// is 0xFFFFFF38 and gives the bytes 38 FF FF FF.
std::string le32(int32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[i] = static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xFF);
    return s;
}

// One stored entry in the extended layout.
std::string stored_entry(const std::string& name, const std::string& data, uint16_t date, uint16_t time,
                         uint16_t crc = 0, int16_t piece = 0) {
    // The header proper, without the two marker bytes. The zero fill ends the name and blanks the
    // fields not set below. A name may have at most 12 characters, so that a zero byte remains
    // before the size at offset 13.
    std::string h(87, '\0');
    h.replace(0, name.size(), name);
    // The data is stored as it is, so all three size fields get the same value.
    h.replace(13, 4, le32(static_cast<int32_t>(data.size())));
    // Date and time are packed as in DOS, low byte first: 0x146A is year 10 after 1980, month 3,
    // day 10, and 0x6000 is 12:00.
    h[17] = static_cast<char>(date & 0xFF);
    h[18] = static_cast<char>(date >> 8);
    h[19] = static_cast<char>(time & 0xFF);
    h[20] = static_cast<char>(time >> 8);
    h[21] = static_cast<char>(crc & 0xFF);
    h[22] = static_cast<char>(crc >> 8);
    h.replace(23, 4, le32(static_cast<int32_t>(data.size())));
    h[27] = static_cast<char>(piece & 0xFF);
    h.replace(83, 4, le32(static_cast<int32_t>(data.size())));
    // The marker byte 0x1A is followed by the method; method 2 is what V shows as "< 2>".
    return std::string("\x1a\x02", 2) + h + data;
}

// A title line, then two numbers. With 1 and 0 the title is shown without any diskette text;
// SetTitlesAndEmptyList covers other pairs.
const std::string PREAMBLE = "TEST.HLP 01/02/1995 10:20\r\n1\r\n0\r\n";
// The length is given because the string ends in a zero byte, which a plain C string would lose.
const std::string END_MARK("\x1a\x00", 2);

} // namespace

TEST(List, ReferenceFilesBothLayouts) {
    ScratchDir dir;
    dir.write("GUIDE.HLP", test_data("GUIDE.HLP"));
    dir.write("SHORT.HLP", test_data("SHORT.HLP"));
    // The rows also vary how the command and file are written: lower case finds GUIDE.HLP, a
    // missing extension becomes .HLP, and "-V/O" works as V with O.
    struct Case {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{"L", "GUIDE"}, BANNER + GUIDE_L},
        {{"l", "guide.hlp"}, BANNER + GUIDE_L},
        {{"OV", "GUIDE"}, BANNER + "\nGUIDE.HLP 03/10/1990 12:00\n" + V_TABLE},
        {{"L", "SHORT"}, BANNER + SHORT_L},
        {{"-V/O", "SHORT"}, BANNER + V_TABLE},
    };
    for (const auto& c : cases) {
        RunResult r = run_yol(c.args, dir.path);
        EXPECT_EQ(r.out, c.out) << c.args[0];
        EXPECT_EQ(r.status, 0) << c.args[0];
    }
}

TEST(List, NamesSelectAndReportMisses) {
    ScratchDir dir;
    dir.write("GUIDE.HLP", test_data("GUIDE.HLP"));
    // Entries appear in file order, not in the order of the names. SHORT.DAT is taken by the first
    // name, whose directory part is ignored, so SHORT.* matches nothing new and is reported along
    // with NONE: two misses, status 2.
    RunResult r = run_yol({"OL", "GUIDE", "C:\\DOCS\\SHORT.DAT", "R*.*", "SHORT.*", "NONE"}, dir.path);
    std::string table =
        "\nGUIDE.HLP 03/10/1990 12:00\n"
        "File Name       Length    Date     Description\n"
        "============  ========  =========  ============\n"
        "RANDOM.DAT       60000  10 Mar 90                                              \n"
        "RUNS.DAT        127349  10 Mar 90  A                                           \n"
        "SHORT.DAT           14  10 Mar 90  Hello, world                                \n"
        "        ====  ========\n"
        "Total      3    187363  \n"
        "SHORT.* not found\n"
        "NONE not found\n";
    EXPECT_EQ(r.out, BANNER + table);
    EXPECT_EQ(r.status, 2);
    // Without O the misses are neither reported nor counted.
    r = run_yol({"L", "GUIDE", "NONE"}, dir.path);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.find("not found"), std::string::npos);
}

TEST(List, ManyNamesAllTakePart) {
    ScratchDir dir;
    dir.write("GUIDE.HLP", test_data("GUIDE.HLP"));
    std::vector<std::string> args = {"OL", "GUIDE"};
    // N0 to N29 match nothing, so the status must be 30, and the one name that matches comes after
    // all of them.
    for (int i = 0; i < 30; ++i) args.push_back("N" + std::to_string(i));
    args.push_back("TEXT.DAT");
    RunResult r = run_yol(args, dir.path);
    EXPECT_NE(r.out.find("TEXT.DAT        182111"), std::string::npos);
    EXPECT_NE(r.out.find("N29 not found\n"), std::string::npos);
    EXPECT_EQ(r.status, 30);
}

// A name matched against the list shows as the match leaves it, upper-cased;
// listed without names it shows as stored.
TEST(List, MatchedNameShowsUpperCased) {
    ScratchDir dir;
    dir.write("TEST.HLP", PREAMBLE + stored_entry("intro.txt", "Hi", 0x1421, 0x6000) + END_MARK);
    RunResult r = run_yol({"OL", "TEST", "IN*.*"}, dir.path);
    // The leading line end ties the name to the start of a table line.
    EXPECT_NE(r.out.find("\nINTRO.TXT            2"), std::string::npos) << r.out;
    EXPECT_EQ(r.status, 0);
    r = run_yol({"OV", "TEST", "in*.txt"}, dir.path);
    EXPECT_NE(r.out.find("\nINTRO.TXT            2"), std::string::npos) << r.out;
    r = run_yol({"OL", "TEST"}, dir.path);
    EXPECT_NE(r.out.find("\nintro.txt            2"), std::string::npos) << r.out;
}

TEST(List, DatesTimesAndSavings) {
    ScratchDir dir;
    // 2000-12-31 (year field 20 shows as 00), 0:05; 1999-01-01 12:30; 13:00.
    std::string f = PREAMBLE + stored_entry("A", "x", (20 << 9) | (12 << 5) | 31, (0 << 11) | (5 << 5)) +
                    stored_entry("B", "", (19 << 9) | (1 << 5) | 1, (12 << 11) | (30 << 5)) +
                    stored_entry("C", "yy", (10 << 9) | (13 << 5) | 2, (13 << 11)) + END_MARK;
    dir.write("TEST.HLP", f);
    RunResult r = run_yol({"OV", "TEST"}, dir.path);
    std::string expect = BANNER + "\nTEST.HLP 01/02/1995 10:20\n" +
                         "File Name       Length  Type  Save  Size now    Date      Time    CRC\n"
                         "============  ========  ====  ====  ========  =========  ======  ====\n"
                         "A                    1  < 2>    0%         1  31 Dec 00   0:05a  0000  \n"
                         "B                    0  < 2>    0%         0   1 Jan 99  12:30a  0000  \n"
                         "C                    2  < 2>    0%         2   2 ??? 90   1:00p  0000  \n"
                         "        ====  ========        ====  ========\n"
                         "Total      3         3          0%         3  \n";
    EXPECT_EQ(r.out, expect);
}

TEST(List, DamagedFiles) {
    ScratchDir dir;
    std::string a = stored_entry("A", "aaa", 0x146a, 0x6000);
    std::string b = stored_entry("B", "bb", 0x146a, 0x6000);
    // Skipping resumes only at a marker followed by a usable method: in "Q 1A 09 W" the inner
    // marker is passed over and all 4 bytes are counted. Where an entry is due, the same method 9
    // is instead reported by name, while 200 makes a bad header. An empty message matches any
    // text, so those rows check only the count and status.
    struct Case {
        const char* what;
        std::string file;
        std::string messages;  // printed among the entry lines
        int listed;
        int status;
    } cases[] = {
        {"stray byte", PREAMBLE + a + "Z" + b + END_MARK, "Entry in TEST.HLP is bad.\n 1 bytes skipped.\n", 2, 1},
        {"marker then 9 in skipped data", PREAMBLE + a + std::string("Q\x1a\x09W", 4) + b + END_MARK,
         "Entry in TEST.HLP is bad.\n 4 bytes skipped.\n", 2, 1},
        {"no end mark", PREAMBLE + a, "Entry in TEST.HLP is bad.\n 0 bytes skipped.\n", 1, 1},
        {"method 9", PREAMBLE + a + std::string("\x1a\x09NAME\0", 7) + std::string(80, '\0'),
         "Cannot read NAME in TEST.HLP\n", 1, 1},
        {"method 200", PREAMBLE + a + std::string("\x1a\xc8", 2), "Bad header in TEST.HLP\n", 1, 1},
        {"ends after marker", PREAMBLE + a + "\x1a", "Bad header in TEST.HLP\n", 1, 1},
        {"text ending in marker", "just text\r\n\x1a", "Bad header in TEST.HLP\n", 0, 1},
        {"plain text", "just some text\r\n", "", 0, 0},
        {"empty file", "", "", 0, 0},
        {"no entries", PREAMBLE + END_MARK, "", 0, 0},
    };
    for (const auto& c : cases) {
        dir.write("TEST.HLP", c.file);
        RunResult r = run_yol({"OL", "TEST"}, dir.path);
        std::string footer = "        ====  ========\n";
        std::size_t at = r.out.find(footer);
        // Both positions must be found before the substr below, which would otherwise work with
        // npos.
        ASSERT_NE(at, std::string::npos) << c.what;
        std::size_t table = r.out.find("============  ========  =========  ============\n");
        ASSERT_NE(table, std::string::npos) << c.what;
        // 48 is the length of the heading's ruler with its line end. Only the text between heading
        // and footer is searched, so a message printed elsewhere does not count.
        std::string body = r.out.substr(table + 48, at - table - 48);
        EXPECT_NE(body.find(c.messages), std::string::npos) << c.what << ": " << body;
        // The count is right-aligned; this spacing fits one digit only.
        EXPECT_NE(r.out.find("Total " + std::string(c.listed ? "     " : "     ") + std::to_string(c.listed)),
                  std::string::npos)
            << c.what;
        EXPECT_EQ(r.status, c.status) << c.what;
    }
}

TEST(List, NegativeStoredSizeEndsTheWalk) {
    ScratchDir dir;
    std::string e = stored_entry("A", "", 0, 0);
    // The 2 skips marker and method, which stored_entry puts before the header. Added to the
    // position, -200 would lead the walk backwards; it has to stop instead, so neither A nor the
    // sound entry B is listed.
    e.replace(2 + 13, 4, le32(-200));
    dir.write("TEST.HLP", PREAMBLE + e + stored_entry("B", "b", 0, 0) + END_MARK);
    RunResult r = run_yol({"OL", "TEST"}, dir.path);
    EXPECT_NE(r.out.find("Bad header in TEST.HLP\n"), std::string::npos);
    EXPECT_NE(r.out.find("Total      0"), std::string::npos);
    EXPECT_EQ(r.status, 1);
}

// The first number is the diskette's place in the set; the second tells whether more follow (1) or
// it is the last (2). A file that cannot be read gives no table, and status 1 even without O.
TEST(List, SetTitlesAndEmptyList) {
    ScratchDir dir;
    dir.write("A.HLP", "A.HLP 01/02/1995 10:20\r\n3\r\n1\r\n" + END_MARK);
    dir.write("B.HLP", "B.HLP 01/02/1995 10:20\r\n4\r\n2\r\n" + END_MARK);
    RunResult r = run_yol({"L", "A"}, dir.path);
    EXPECT_EQ(r.out, BANNER + "\nA.HLP 01/02/1995 10:20   Diskette 3   Of Multiple Diskettes\n" + EMPTY_TABLE_L);
    r = run_yol({"L", "B"}, dir.path);
    EXPECT_EQ(r.out, BANNER + "\nB.HLP 01/02/1995 10:20   Diskette 4   (Last Diskette)\n" + EMPTY_TABLE_L);
    r = run_yol({"L", "MISSING"}, dir.path);
    EXPECT_EQ(r.out, BANNER + "Cannot Read File: MISSING.HLP\n");
    EXPECT_EQ(r.status, 1);
}

TEST(List, ByteWithTheMarkersLowBitsIsPartOfThePreamble) {
    ScratchDir dir;
    // 0x9A is 0x1A with the top bit set, so the marker must be compared on all eight bits. Were it
    // taken for a marker, the walk would begin inside the title.
    dir.write("TEST.HLP", std::string("TITLE\x9aREST\r\n2\r\n1\r\n") + stored_entry("A", "a", 0x146a, 0) + END_MARK);
    RunResult r = run_yol({"OL", "TEST"}, dir.path);
    // The title is shown only up to that byte, and no diskette text follows it although the
    // numbers 2 and 1 come later in the preamble.
    const std::string head = "\nTITLE\nFile Name       Length    Date     Description\n";
    EXPECT_EQ(r.out.substr(BANNER.size(), head.size()), head);
    EXPECT_NE(r.out.find("Total      1"), std::string::npos);
    EXPECT_EQ(r.status, 0);
}
