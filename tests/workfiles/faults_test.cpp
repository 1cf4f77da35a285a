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
