// A backup is one pass, however many files it takes: a second pass would
// start the set again over its own last diskette.
#include <gtest/gtest.h>

#include "support/harness.h"

using namespace yoltest;

TEST(BackupBatch, ManyFilesMakeOnePass) {
    ScratchDir dir;
    for (char c = 'A'; c <= 'G'; ++c) dir.write(std::string(1, c) + ".TXT", std::string(300, c));
    // 3 files to each pass of the other adding commands.
    RunResult r = run_yol({"OB", "SET.HLP", "*.TXT"}, dir.path, "", {"YOL_ADD_BATCH=3"});
    EXPECT_EQ(r.status, 0) << r.out;
    std::size_t first = r.out.find("Creating Backup File: SET.HLP  Diskette 1\n");
    EXPECT_NE(first, std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Creating Backup File", first + 1), std::string::npos) << r.out;
    RunResult list = run_yol({"OL", "SET"}, dir.path);
    EXPECT_NE(list.out.find("Total      7"), std::string::npos) << list.out;
}
