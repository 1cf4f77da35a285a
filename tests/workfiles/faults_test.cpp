// A full disk at any point of a changing command leaves the old help file
// untouched or the complete new one, and a move deletes nothing uncommitted.
#include <gtest/gtest.h>

#include "support/harness.h"

using namespace yoltest;

namespace {

// Runs the program under a file-size limit of `blocks` 512-byte blocks.
RunResult run_limited(int blocks, const std::string& args, const std::string& cwd) {
    std::string script = "ulimit -f " + std::to_string(blocks) + "; exec '" + std::string(YOL_BINARY) + "' " + args;
    return run_yol({"-c", script}, cwd, "", {}, "/bin/sh");
}

} // namespace

TEST(Faults, FullDiskDuringAddOrDeleteLosesNothing) {
    const std::string guide = test_data("GUIDE.HLP");
    const std::string extra = test_data("TEXT.in").substr(0, 60000);
    struct Command {
        const char* args;
        bool moves;
    } commands[] = {{"OA GUIDE NEW.DAT", false}, {"OM GUIDE NEW.DAT", true}, {"OD GUIDE TEXT.DAT", false}};
    for (const auto& c : commands) {
        int failed = 0, done = 0;
        for (int blocks = 1; blocks <= 400; blocks += 9) {
            ScratchDir dir;
            dir.write("GUIDE.HLP", guide);
            dir.write("NEW.DAT", extra);
            RunResult r = run_limited(blocks, c.args, dir.path);
            std::string now = dir.read("GUIDE.HLP");
            if (r.status == 3) {
                ++failed;
                EXPECT_NE(r.out.find("\nDisk write fail (disk full?)\n"), std::string::npos) << c.args << blocks;
                EXPECT_EQ(r.err, "Abnormal program termination\r\n");
                EXPECT_EQ(now, guide) << c.args << " limit " << blocks;
                EXPECT_TRUE(dir.exists("NEW.DAT")) << c.args << " limit " << blocks;
            } else {
                ++done;
                EXPECT_EQ(r.status, 0) << c.args << " limit " << blocks << r.out;
                RunResult t = run_yol({"OT", "GUIDE"}, dir.path);
                EXPECT_EQ(t.status, 0) << c.args << " limit " << blocks;
                EXPECT_EQ(dir.exists("NEW.DAT"), !c.moves) << c.args << " limit " << blocks;
            }
        }
        EXPECT_GT(failed, 0) << c.args;
        EXPECT_GT(done, 0) << c.args;
    }
}

// Update, freshen and a backup to a fixed drive: the same guarantee at every
// point of the run. The backup's help file did not exist: a failed run leaves
// none under its name.
TEST(Faults, FullDiskDuringUpdateFreshenOrBackupLosesNothing) {
    const std::string guide = test_data("GUIDE.HLP");
    const std::string text = test_data("TEXT.in");
    struct Command {
        const char* args;
        const char* help;   // the help file the command writes
        bool existed;       // it was there before the run
    } commands[] = {{"OU GUIDE TEXT.DAT", "GUIDE.HLP", true},
                    {"OF GUIDE TEXT.DAT", "GUIDE.HLP", true},
                    {"OB BACK TEXT.DAT", "BACK.HLP", false}};
    for (const auto& c : commands) {
        int failed = 0, done = 0;
        for (int blocks = 1; blocks <= 400; blocks += 13) {
            ScratchDir dir;
            dir.write("GUIDE.HLP", guide);
            // Newer than the entry of 1990, so that U and F replace it.
            dir.write("TEXT.DAT", text.substr(0, 100000) + "changed");
            RunResult r = run_limited(blocks, c.args, dir.path);
            std::string where = std::string(c.args) + " limit " + std::to_string(blocks);
            EXPECT_EQ(dir.read("GUIDE.HLP") == guide, r.status == 3 || c.help != std::string("GUIDE.HLP")) << where;
            EXPECT_TRUE(dir.exists("TEXT.DAT")) << where;
            if (r.status == 3) {
                ++failed;
                EXPECT_NE(r.out.find("\nDisk write fail (disk full?)\n"), std::string::npos) << where << r.out;
                EXPECT_EQ(r.err, "Abnormal program termination\r\n") << where;
                if (!c.existed) {
                    EXPECT_FALSE(dir.exists(c.help)) << where;
                }
            } else {
                ++done;
                EXPECT_EQ(r.status, 0) << where << r.out;
                RunResult t = run_yol({"OT", c.help}, dir.path);
                EXPECT_EQ(t.status, 0) << where << t.out;
                EXPECT_NE(t.out.find("Testing: TEXT.DAT      okay\n"), std::string::npos) << where << t.out;
            }
        }
        EXPECT_GT(failed, 0) << c.args;
        EXPECT_GT(done, 0) << c.args;
    }
}
