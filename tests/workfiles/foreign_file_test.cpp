// A file that is not a help file (one whose first byte is not 0x1A and that
// does not start with a preamble and its first marker) is never replaced: a
// changing command leaves it byte for byte, says so, counts it and writes
// nothing. A help file damaged after its start is still salvaged.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../helpfile/entry_walk.h"
#include "../support/harness.h"
#include "diskette_runner.h"
#include "helpfile_fixture.h"

using namespace yoltest;

namespace {

// Bytes that look like a program: some 0x1A among them, one before a method
// byte, as in a binary that the header walk could take for entries.
std::string program_bytes() {
    std::string s = std::string("MZ\x90\x00\x03\x00", 6);
    for (int i = 0; i < 3000; ++i) s += static_cast<char>((i * 37 + 11) & 0xFF);
    s.replace(100, 2, "\x1A\x02");
    return s;
}

const struct Foreign {
    const char* what;
    std::string bytes;
} FOREIGN[] = {
    {"a text ending in Ctrl-Z", "my notes\r\nmore notes\r\n\x1A"},
    {"a program holding 0x1A", program_bytes()},
    {"a text without 0x1A", "plain text\r\n"},
    {"three lines with numbers and more before the Ctrl-Z", "Scores\r\n10\r\n20\r\n30\r\n\x1A"},
    {"a preamble and no marker", "OLD.HLP 01/01/1990 10:00\r\n1\r\n0\r\n"},
    {"a preamble whose second line is no number", "Title\r\nabc\r\n0\r\n\x1A\x00"},
    {"a preamble ended by LF alone", "Title\n1\n0\n\x1A\x00"},
};

} // namespace

TEST(ForeignFile, ChangingCommandsLeaveItByteForByte) {
    const std::vector<std::string> commands = {"OA", "OU", "OF", "OM", "OD", "OB"};
    for (const Foreign& f : FOREIGN) {
        for (const std::string& command : commands) {
            SCOPED_TRACE(std::string(f.what) + ", " + command);
            ScratchDir dir;
            dir.write("NOTES.TXT", f.bytes);
            dir.write("B.TXT", "bee\r\n");
            RunResult r = run_yol({command, "NOTES.TXT", "B.TXT"}, dir.path);
            EXPECT_EQ(after_title(r.out).substr(0, 27), "NOTES.TXT not a help file.\n") << r.out;
            EXPECT_EQ(r.status, 1) << r.out;
            EXPECT_EQ(dir.read("NOTES.TXT"), f.bytes);
            // No copy was made, and a move deleted nothing.
            EXPECT_EQ(list_dir(dir.path), (std::vector<std::string>{"B.TXT", "NOTES.TXT"}));
        }
    }
}

// The allowed step beside the refused one: a help file damaged after its
// start (a stray byte after the first entry, or a record cut short) is read
// as far as it goes and rewritten with what was read.
TEST(ForeignFile, ADamagedHelpFileIsStillSalvaged) {
    const std::string good = build_help_file({{"A.TXT", "alpha\r\n"}, {"C.TXT", "gamma\r\n"}});
    const std::size_t second = good.find("\x1A\x02", good.find("alpha"));
    const std::string stray = good.substr(0, second) + "Z" + good.substr(second);
    const std::string cut = good.substr(0, second + 20);
    for (const std::string& damaged : {stray, cut}) {
        ScratchDir dir;
        dir.write("G.HLP", damaged);
        dir.write("B.TXT", "bee\r\n");
        RunResult r = run_yol({"OA", "G", "B.TXT"}, dir.path);
        EXPECT_GE(r.status, 1) << r.out;
        EXPECT_EQ(r.out.find("not a help file"), std::string::npos) << r.out;
        std::vector<std::string> names = entry_names(dir.read("G.HLP"));
        EXPECT_EQ(names.front(), "A.TXT");
        EXPECT_NE(std::find(names.begin(), names.end(), "B.TXT"), names.end());
    }
}

// The reading commands keep their own messages for such a file.
TEST(ForeignFile, ReadingCommandsKeepTheirMessages) {
    ScratchDir dir;
    dir.write("NOTES.TXT", FOREIGN[0].bytes);
    RunResult l = run_yol({"OL", "NOTES.TXT"}, dir.path);
    EXPECT_NE(l.out.find("Bad header in NOTES.TXT\n"), std::string::npos) << l.out;
    EXPECT_NE(l.out.find("Total      0         0  \n"), std::string::npos) << l.out;
    EXPECT_EQ(l.status, 1);
    RunResult t = run_yol({"OT", "NOTES.TXT"}, dir.path);
    EXPECT_EQ(after_title(t.out), "my notes\r\nmore notes\r\nBad header in NOTES.TXT\n1 error(s)\n");
    EXPECT_EQ(dir.read("NOTES.TXT"), FOREIGN[0].bytes);
}

// A backup meets the file on a diskette: a removable drive asks for another
// diskette (the refusal counted), and the backup goes on on that one.
TEST(ForeignFile, ABackupAsksForAnotherDiskette) {
    ScratchDir source, shelf_dir;
    Shelf shelf(shelf_dir.path);
    source.write("B.TXT", "bee\r\n");
    write_file(shelf.drive + "/SET.HLP", FOREIGN[1].bytes);
    DriveRun r = run_at_drive({"OB", "A:SET", "B.TXT"}, source.path, {shelf.drive_env(1 << 20)},
                              [&](int n, const std::string&) {
                                  if (n == 1) shelf.take_out(1);  // the foreign diskette out, an empty one in
                                  return std::string("k");
                              });
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_EQ(r.waits, 2);
    EXPECT_NE(r.out.find("A:SET.HLP not a help file.\n\n\nInsert Backup Diskette 1"), std::string::npos) << r.out;
    EXPECT_EQ(read_file(shelf.disk(1) + "/SET.HLP"), FOREIGN[1].bytes);
    EXPECT_EQ(entry_names(read_file(shelf.drive + "/SET.HLP")), (std::vector<std::string>{"B.TXT"}));
}
