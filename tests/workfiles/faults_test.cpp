// A full disk at any point of a changing command leaves the old help file
// untouched or the complete new one, and a move deletes nothing uncommitted.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "support/harness.h"
#include "workfiles/helpfile_fixture.h"

using namespace yoltest;

namespace {

// Runs the program under a file-size limit of `blocks` 512-byte blocks.
RunResult run_limited(int blocks, const std::string& args, const std::string& cwd) {
    std::string script = "ulimit -f " + std::to_string(blocks) + "; exec '" + std::string(YOL_BINARY) + "' " + args;
    return run_yol({"-c", script}, cwd, "", {}, "/bin/sh");
}

// `n` bytes of a fixed pseudo-random sequence: data that no method packs.
std::string random_bytes(uint32_t seed, int n) {
    std::string bytes;
    for (int i = 0; i < n; ++i) bytes += static_cast<char>((seed = seed * 1103515245u + 12345u) >> 24);
    return bytes;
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

// Large files go through the two-thread analysis and, where the disk has
// room, are written into the help file as they are analysed (the crunched
// data, or the file or its packed stream once crunching falls behind): a full
// disk at any point still leaves the old help file or the complete new one.
TEST(Faults, FullDiskWhileLargeFilesAreWrittenInPlaceLosesNothing) {
    const std::string guide = test_data("GUIDE.HLP");
    std::string text;
    while (text.size() < 700000) text += test_data("TEXT.in");
    text.resize(700000);
    const std::string random = random_bytes(7, 400000);
    for (const char* name : {"BIG.TXT", "BIG.DAT"}) {
        int failed = 0, done = 0;
        for (int blocks = 200; blocks <= 3200; blocks += 150) {
            ScratchDir dir;
            dir.write("GUIDE.HLP", guide);
            dir.write(name, std::string(name) == "BIG.TXT" ? text : random);
            RunResult r = run_limited(blocks, std::string("OA GUIDE ") + name, dir.path);
            std::string where = std::string(name) + " limit " + std::to_string(blocks);
            if (r.status == 3) {
                ++failed;
                EXPECT_NE(r.out.find("\nDisk write fail (disk full?)\n"), std::string::npos) << where;
                EXPECT_EQ(dir.read("GUIDE.HLP"), guide) << where;
            } else {
                ++done;
                EXPECT_EQ(r.status, 0) << where << r.out;
                EXPECT_EQ(run_yol({"OT", "GUIDE"}, dir.path).status, 0) << where;
            }
        }
        EXPECT_GT(failed, 0) << name;
        EXPECT_GT(done, 0) << name;
    }
}

// What goes into the help file on the way (the crunched data while they beat
// the packed stream) may outgrow the entry that wins: where the disk has room
// for the winner alone, the add still succeeds, and where it has not even
// that, it fails after the method is shown, as when nothing was written ahead.
TEST(Faults, DiskWithRoomForTheWinningEntryOnlyTakesIt) {
    const std::string guide = test_data("GUIDE.HLP");
    // Even bytes of 24 values: squeezing wins, the crunched data are larger.
    std::string skewed;
    uint32_t seed = 11;
    for (int i = 0; i < 200000; ++i) skewed += static_cast<char>('A' + ((seed = seed * 1103515245u + 12345u) >> 16) % 24);
    for (int blocks : {540, 530}) {
        ScratchDir dir;
        dir.write("GUIDE.HLP", guide);
        dir.write("ZSKEW.DAT", skewed);   // last in the help file, after the old entries
        RunResult r = run_limited(blocks, "OA GUIDE ZSKEW.DAT", dir.path);
        std::string where = "limit " + std::to_string(blocks);
        EXPECT_NE(r.out.find("Adding    ZSKEW.DAT      Checking..<4>"), std::string::npos) << where << r.out;
        if (blocks == 540) {
            EXPECT_EQ(r.status, 0) << where << r.out;
            RunResult t = run_yol({"OT", "GUIDE"}, dir.path);
            EXPECT_EQ(t.status, 0) << where << t.out;
            EXPECT_NE(t.out.find("Testing: ZSKEW.DAT     okay\n"), std::string::npos) << where << t.out;
        } else {
            EXPECT_EQ(r.status, 3) << where << r.out;
            EXPECT_NE(r.out.find("\nDisk write fail (disk full?)\n"), std::string::npos) << where << r.out;
            EXPECT_EQ(dir.read("GUIDE.HLP"), guide) << where;
        }
    }
}

// A drive mapped with a size fills up like a disk of that size: what does
// not fit is a full disk, what fits goes on it.
TEST(Faults, DriveMappedWithASizeFillsUp) {
    ScratchDir dir;
    ASSERT_EQ(::mkdir(dir.at("SIM").c_str(), 0755), 0);
    std::string random = random_bytes(5, 60000);
    dir.write("RND.BIN", random);
    dir.write("SMALL.TXT", "a small file\r\n");
    std::vector<std::string> drive = {"YOL_DRIVE_A=" + dir.at("SIM") + ",size=20000"};
    RunResult r = run_yol({"OA", "A:G", "RND.BIN"}, dir.path, "", drive);
    EXPECT_EQ(r.status, 3) << r.out;
    EXPECT_NE(r.out.find("Checking..<2>..Writing      0%\n\nDisk write fail (disk full?)\n"), std::string::npos) << r.out;
    EXPECT_FALSE(dir.exists("SIM/G.HLP"));
    // The copy holds what the disk took: its 19 whole clusters of 1024 bytes.
    EXPECT_EQ(dir.read("SIM/G.$$$").size(), 19u * 1024);
    ::unlink(dir.at("SIM/G.$$$").c_str());
    r = run_yol({"OA", "A:G", "SMALL.TXT"}, dir.path, "", drive);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(dir.exists("SIM/G.HLP"));
    ASSERT_EQ(run_yol({"OA", "BIG", "RND.BIN"}, dir.path).status, 0);
    r = run_yol({"OE", "BIG", "A:\\*.*"}, dir.path, "", drive);
    EXPECT_EQ(r.status, 3) << r.out;
    EXPECT_NE(r.out.find("Disk write fail (disk full?)"), std::string::npos) << r.out;
}

// With method 8 forced, all the crunched data are written, which may be more
// than the file: where the disk cannot take that much they go to the work
// file, and a disk too small for the entry fails once its method is shown.
TEST(Faults, ForcedCrunchingTooLargeForTheDiskFailsAfterItsMethod) {
    ScratchDir dir;
    ASSERT_EQ(::mkdir(dir.at("SIM").c_str(), 0755), 0);
    std::string random = random_bytes(9, 280000);
    dir.write("RND.BIN", random);   // crunched about 395000 bytes
    std::vector<std::string> drive = {"YOL_DRIVE_A=" + dir.at("SIM") + ",size=370000"};
    RunResult r = run_yol({"OACS8", "A:G", "RND.BIN"}, dir.path, "", drive);
    EXPECT_EQ(r.status, 3) << r.out;
    EXPECT_NE(r.out.find("Checking..<8\nDisk write fail (disk full?)\n"), std::string::npos) << r.out;
    EXPECT_FALSE(dir.exists("SIM/G.HLP"));
    EXPECT_GT(dir.read("$HLPTEMP.$$$").size(), random.size());
}

// Memory running short at any point of an add, on the command's thread or on
// a helper's, never kills the program: the add succeeds, or makes the fatal
// stop with its message.
TEST(Faults, ShortMemoryEndsInTheFatalStopOrSucceeds) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers need more address space than the limit leaves";
#endif
    std::string text;
    while (text.size() < 600000) text += test_data("TEXT.in");
    int stopped = 0;
    for (int limit = 9000; limit <= 20000; limit += 500) {
        ScratchDir dir;
        dir.write("BIG.TXT", text);
        for (int i = 0; i < 6; ++i) dir.write("S" + std::to_string(i) + ".TXT", text.substr(i * 1000, 3000));
        std::string script = "ulimit -v " + std::to_string(limit) + "; exec '" + std::string(YOL_BINARY) + "' OA G '*.*'";
        RunResult r = run_yol({"-c", script}, dir.path, "", {}, "/bin/sh");
        std::string where = "limit " + std::to_string(limit) + "\n" + r.out + r.err;
        EXPECT_TRUE(r.status == 0 || r.status == 3) << r.status << " " << where;
        if (r.status == 3) {
            ++stopped;
            EXPECT_NE(r.err.find("Abnormal program termination"), std::string::npos) << where;
            EXPECT_TRUE(r.out.find("\nNot enough memory\n") != std::string::npos ||
                        r.out.find(" <4> failed 10006/0\n") != std::string::npos) << where;
        } else if (r.status == 0) {
            EXPECT_EQ(run_yol({"T", "G"}, dir.path).status, 0) << where;
        }
    }
    EXPECT_GT(stopped, 0);
}

// Where the system gives no thread to make the files of an extraction ahead,
// the command's thread makes each itself: every file comes out whole under
// its name, and nothing else is left.
TEST(Faults, NoThreadToBeHadExtractsEveryFile) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers need more address space than the limit leaves";
#endif
    std::vector<FixtureEntry> entries;
    std::vector<std::string> names;
    for (int i = 0; i < 40; ++i) {
        names.push_back("F" + std::to_string(100 + i) + ".TXT");
        entries.push_back({names.back(), std::string(100 + i, static_cast<char>('a' + i % 26))});
    }
    ScratchDir dir;
    dir.write("G.HLP", build_help_file(entries));
    std::string script = "ulimit -s 4000000; ulimit -v 1000000; exec '" + std::string(YOL_BINARY) + "' ONE G";
    RunResult r = run_yol({"-c", script}, dir.path, "", {}, "/bin/sh");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    names.push_back("G.HLP");
    EXPECT_EQ(list_dir(dir.path), names);
    for (const FixtureEntry& e : entries) EXPECT_EQ(dir.read(e.name), e.data) << e.name;
}

// Where the system gives no thread (here: a thread's stack, as large as the
// stack limit, cannot fit in the address space left), the packer does all on
// the calling thread: the same help file as with none asked for.
TEST(Faults, NoThreadToBeHadGivesTheSameHelpFile) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers need more address space than the limit leaves";
#endif
    std::string text;
    while (text.size() < 600000) text += test_data("TEXT.in");
    std::string help[2];
    for (int run = 0; run < 2; ++run) {
        ScratchDir dir;
        // Dated alike in both runs, whenever they run.
        dir.write("BIG.TXT", text);
        dir.set_mtime("BIG.TXT", 637070400);
        for (int i = 0; i < 6; ++i) {
            dir.write("S" + std::to_string(i) + ".TXT", text.substr(i * 1000, 3000));
            dir.set_mtime("S" + std::to_string(i) + ".TXT", 637070400);
        }
        std::string script = run == 0 ? "YOL_THREADS=0 exec '" + std::string(YOL_BINARY) + "' OA G '*.*'"
                                      : "ulimit -s 4000000; ulimit -v 1000000; exec '" + std::string(YOL_BINARY) + "' OA G '*.*'";
        RunResult r = run_yol({"-c", "SOURCE_DATE_EPOCH=0; export SOURCE_DATE_EPOCH; " + script}, dir.path, "", {}, "/bin/sh");
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        help[run] = dir.read("G.HLP");
    }
    EXPECT_FALSE(help[0].empty());
    EXPECT_TRUE(help[0] == help[1]);
}
