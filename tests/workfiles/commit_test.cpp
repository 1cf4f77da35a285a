// Committing a changed copy: the preamble it gets, the date it carries, and
// the files it must never replace.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "support/harness.h"

using namespace yoltest;

namespace {
int64_t mtime_of(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_mtime) : -1;
}
const std::vector<std::string> EPOCH = {"SOURCE_DATE_EPOCH=700000000"};  // 1992-03-07 20:26:40 UTC
} // namespace

TEST(Commit, RewrittenFileKeepsItsSetNumbersAndCarriesTheNewestEntryDate) {
    ScratchDir dir;
    std::string guide = test_data("GUIDE.HLP");
    // Diskette 3, state 2, as a set's last diskette would have.
    std::size_t marker = guide.find('\x1a');
    guide = "OLD TITLE\r\n3\r\n2\r\n" + guide.substr(marker);
    dir.write("GUIDE.HLP", guide);
    RunResult r = run_yol({"OD", "GUIDE", "SHORT.DAT"}, dir.path, "", EPOCH);
    EXPECT_EQ(r.status, 0);
    std::string now = dir.read("GUIDE.HLP");
    EXPECT_EQ(now.substr(0, now.find('\x1a')), "GUIDE.HLP 03/07/1992 20:26\r\n3\r\n2\r\n");
    EXPECT_EQ(mtime_of(dir.at("GUIDE.HLP")), 637070400);  // 10 March 1990 12:00:00
    EXPECT_FALSE(dir.exists("GUIDE.$$$"));
    EXPECT_EQ(list_dir(dir.path), (std::vector<std::string>{"GUIDE.HLP"}));

    // With every entry gone the file carries date 0 and time 0.
    r = run_yol({"OD", "GUIDE", "*.*"}, dir.path, "", EPOCH);
    EXPECT_EQ(dir.read("GUIDE.HLP"), std::string("GUIDE.HLP 03/07/1992 20:26\r\n3\r\n2\r\n\x1a\x00", 36));
    EXPECT_EQ(mtime_of(dir.at("GUIDE.HLP")), 315532800);  // shown as 1980-01-01 00:00
}

TEST(Commit, ShortLayoutStaysShort) {
    ScratchDir dir;
    dir.write("SHORT.HLP", test_data("SHORT.HLP"));
    RunResult r = run_yol({"OD", "SHORT", "NONE"}, dir.path);
    EXPECT_EQ(r.status, 1);  // NONE not found
    EXPECT_EQ(dir.read("SHORT.HLP"), test_data("SHORT.HLP"));
}

TEST(Commit, AFileThatIsNotAHelpFileIsNeverReplaced) {
    ScratchDir dir;
    dir.write("NOTES.TXT", "a plain text file\r\nwith no entry marker at all\r\n");
    RunResult r = run_yol({"OD", "NOTES.TXT", "X"}, dir.path);
    EXPECT_NE(r.out.find("NOTES.TXT not a help file.\n"), std::string::npos);
    EXPECT_EQ(r.status, 1);  // refused at the open: no name is looked for
    EXPECT_EQ(dir.read("NOTES.TXT"), "a plain text file\r\nwith no entry marker at all\r\n");
    EXPECT_EQ(list_dir(dir.path), (std::vector<std::string>{"NOTES.TXT"}));

    // An empty file is an empty help file and is rewritten as one.
    dir.write("EMPTY.HLP", "");
    r = run_yol({"OD", "EMPTY", "X"}, dir.path, "", EPOCH);
    EXPECT_EQ(dir.read("EMPTY.HLP"), std::string("EMPTY.HLP 03/07/1992 20:26\r\n0\r\n0\r\n\x1a\x00", 36));
}

TEST(Commit, ReadOnlyCommandsNeverWrite) {
    ScratchDir dir;
    dir.write("GUIDE.HLP", test_data("GUIDE.HLP"));
    chmod(dir.path.c_str(), 0555);
    RunResult r = run_yol({"OL", "GUIDE"}, dir.path);
    chmod(dir.path.c_str(), 0755);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(list_dir(dir.path), (std::vector<std::string>{"GUIDE.HLP"}));
}

TEST(Commit, MoveIntoAFileThatIsNotAHelpFileDeletesNothing) {
    ScratchDir dir;
    dir.write("NOTES.TXT", "plain text\r\n");
    dir.write("A.DAT", "data");
    RunResult r = run_yol({"OM", "NOTES.TXT", "A.DAT"}, dir.path);
    EXPECT_NE(r.out.find("NOTES.TXT not a help file.\n"), std::string::npos);
    EXPECT_EQ(dir.read("NOTES.TXT"), "plain text\r\n");
    EXPECT_EQ(dir.read("A.DAT"), "data");
    EXPECT_EQ(list_dir(dir.path), (std::vector<std::string>{"A.DAT", "NOTES.TXT"}));
}
