// Command D: entries dropped by name, the others kept byte for byte, and the
// report of names that matched nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "helpfile/entry_walk.h"
#include "support/harness.h"

namespace {

using yoltest::entry_names;
using yoltest::run_yol;
using yoltest::RunResult;
using yoltest::ScratchDir;

const std::vector<std::string> FIXED_NOW = {"SOURCE_DATE_EPOCH=637070400"};
const std::string EMPTY_G = std::string("G.HLP 03/10/1990 12:00\r\n1\r\n0\r\n") + std::string("\x1A\0", 2);

RunResult yol(const ScratchDir& dir, const std::vector<std::string>& args) {
    return run_yol(args, dir.path, "", FIXED_NOW);
}

// A help file G.HLP holding A.TXT, B.TXT and C.DOC.
void make_help_file(const ScratchDir& dir) {
    for (const char* n : {"A.TXT", "B.TXT", "C.DOC"}) {
        dir.write(n, std::string("text of ") + n);
        dir.set_mtime(n, 637070400);
    }
    RunResult res = yol(dir, {"OA", "G.HLP", "A.TXT", "B.TXT", "C.DOC"});
    ASSERT_EQ(res.status, 0) << res.out;
}

TEST(DeleteCommand, StarDotStarEmptiesTheHelpFile) {
    ScratchDir dir;
    make_help_file(dir);
    RunResult res = yol(dir, {"OD", "G.HLP", "*.*"});
    EXPECT_EQ(res.status, 0);
    EXPECT_TRUE(res.out.ends_with("Deleting: A.TXT\nDeleting: B.TXT\nDeleting: C.DOC\n")) << res.out;
    EXPECT_EQ(dir.read("G.HLP"), EMPTY_G);
}

// The kept entries are copied unchanged: deleting the one entry added last
// gives back the help file as it was before.
TEST(DeleteCommand, KeptEntriesAreCopiedUnchanged) {
    ScratchDir dir;
    for (const char* n : {"A.TXT", "B.TXT"}) {
        dir.write(n, std::string("text of ") + n);
        dir.set_mtime(n, 637070400);
    }
    ASSERT_EQ(yol(dir, {"OA", "G.HLP", "A.TXT"}).status, 0);
    std::string before = dir.read("G.HLP");
    ASSERT_EQ(yol(dir, {"OA", "G.HLP", "B.TXT"}).status, 0);
    RunResult res = yol(dir, {"OD", "G.HLP", "C:\\DOCS\\B.TXT"});   // the directory part is dropped
    EXPECT_EQ(res.status, 0) << res.out;
    EXPECT_TRUE(dir.read("G.HLP") == before);
}

// Copied unchanged means every byte of the header: also the last byte of a
// name field that holds no zero byte, or garbage after its zero byte.
TEST(DeleteCommand, KeptHeadersKeepEveryByteOfTheirNameField) {
    ScratchDir dir;
    make_help_file(dir);
    std::string g = dir.read("G.HLP");
    std::size_t first = g.find("A.TXT");
    std::size_t second = g.find("B.TXT");
    ASSERT_NE(first, std::string::npos);
    ASSERT_NE(second, std::string::npos);
    g.replace(first, 13, "ABCDEFGHIJKLM");                   // no zero byte
    g.replace(second, 13, std::string("B.TXT\0\0\0\0\0\0\0Z", 13));   // one after it
    dir.write("G.HLP", g);
    RunResult res = yol(dir, {"OD", "G.HLP", "C.DOC"});
    EXPECT_EQ(res.status, 0) << res.out;
    std::string now = dir.read("G.HLP");
    EXPECT_EQ(now.substr(first, 13), "ABCDEFGHIJKLM");
    EXPECT_EQ(now.substr(second, 13), std::string("B.TXT\0\0\0\0\0\0\0Z", 13));
    EXPECT_TRUE(now == g.substr(0, g.find("C.DOC") - 2) + std::string("\x1A\0", 2));
}

// Each entry sets the mark of the first name it matches; every unmarked name
// is reported and counted, also beyond the 25th.
// Matching upper-cases the entry's name in place, so a kept entry named in
// lower case (by another program) is written under its name upper-cased;
// the rest of its name field stays.
TEST(DeleteCommand, KeptEntriesAreWrittenUnderTheirNameUpperCased) {
    ScratchDir dir;
    make_help_file(dir);
    std::string g = dir.read("G.HLP");
    std::size_t first = g.find("A.TXT");
    ASSERT_NE(first, std::string::npos);
    g.replace(first, 13, std::string("a.txt\0\0\0\0\0\0\0z", 13));
    dir.write("G.HLP", g);
    RunResult res = yol(dir, {"OD", "G.HLP", "C.DOC"});
    EXPECT_EQ(res.status, 0) << res.out;
    std::string now = dir.read("G.HLP");
    EXPECT_EQ(now.substr(first, 13), std::string("A.TXT\0\0\0\0\0\0\0z", 13));
    g.replace(first, 13, std::string("A.TXT\0\0\0\0\0\0\0z", 13));
    EXPECT_TRUE(now == g.substr(0, g.find("C.DOC") - 2) + std::string("\x1A\0", 2));
}

TEST(DeleteCommand, NamesThatMatchNothingAreReported) {
    struct Row {
        std::vector<std::string> args;
        std::vector<std::string> left;
        std::string report;
        int status;
    } rows[] = {
        {{"OD", "G.HLP", "A.TXT", "NOPE", "A.*"}, {"B.TXT", "C.DOC"}, "Deleting: A.TXT\nNOPE not found\nA.* not found\n", 2},
        {{"OD", "G.HLP", "*.TXT", "B.TXT"}, {"C.DOC"}, "Deleting: B.TXT\nB.TXT not found\n", 1},
        {{"OD", "G.HLP", "DOCS/C.DOC", "X:NOPE"}, {"A.TXT", "B.TXT"}, "Deleting: C.DOC\nNOPE not found\n", 1},
        // Without progress: no lines, nothing counted.
        {{"ODN", "G.HLP", "A.TXT", "NOPE"}, {"B.TXT", "C.DOC"}, "", 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.args[2]);
        ScratchDir dir;
        make_help_file(dir);
        RunResult res = yol(dir, r.args);
        EXPECT_EQ(res.status, r.status) << res.out;
        if (r.report.empty()) {
            EXPECT_EQ(res.out.find("Deleting"), std::string::npos) << res.out;
            EXPECT_EQ(res.out.find("not found"), std::string::npos) << res.out;
        } else {
            EXPECT_TRUE(res.out.ends_with(r.report)) << res.out;
        }
        EXPECT_EQ(entry_names(dir.read("G.HLP")), r.left);
    }
}

TEST(DeleteCommand, EveryNameTakesPartBeyondTheTwentyFifth) {
    ScratchDir dir;
    make_help_file(dir);
    std::vector<std::string> args = {"OD", "G.HLP"};
    std::string report;
    for (int i = 1; i <= 30; ++i) {
        if (i == 28) {
            args.push_back("B.TXT");
            continue;
        }
        args.push_back("N" + std::to_string(i));
        report += "N" + std::to_string(i) + " not found\n";
    }
    RunResult res = yol(dir, args);
    EXPECT_EQ(res.status, 29);
    EXPECT_TRUE(res.out.ends_with("Deleting: B.TXT\n" + report)) << res.out;
    EXPECT_EQ(entry_names(dir.read("G.HLP")), (std::vector<std::string>{"A.TXT", "C.DOC"}));
}

TEST(DeleteCommand, NoNameLeavesTheHelpFileAlone) {
    ScratchDir dir;
    make_help_file(dir);
    std::string before = dir.read("G.HLP");
    RunResult res = yol(dir, {"OD", "G.HLP"});
    EXPECT_EQ(res.status, 1);
    EXPECT_TRUE(res.out.ends_with("No files given to delete!\n")) << res.out;
    EXPECT_TRUE(dir.read("G.HLP") == before);

    res = yol(dir, {"OD", "NEW.HLP"});
    EXPECT_EQ(res.status, 1);
    EXPECT_FALSE(dir.exists("NEW.HLP"));
}

} // namespace
