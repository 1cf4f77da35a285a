// What the format cannot hold is refused with a clear message and counted,
// before any long pass, and nothing is written in its place: files of 2 GiB
// or more, help files that would grow past that size, names longer than an
// entry holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "helpfile/entry_walk.h"
#include "support/harness.h"
#include "workfiles/helpfile_fixture.h"

using namespace yoltest;

namespace {

constexpr int64_t GIB2 = int64_t(1) << 31;

// A sparse file: its length without the blocks.
void make_sparse(const ScratchDir& dir, const std::string& name, int64_t length) {
    dir.write(name, "");
    ASSERT_EQ(::truncate(dir.at(name).c_str(), length), 0) << name;
}

// Runs with a time limit: a refusal that came only after reading the whole
// file would not end in time.
RunResult run_bounded(const ScratchDir& dir, const std::string& args) {
    std::string script = "exec timeout 20 '" + std::string(YOL_BINARY) + "' " + args;
    return run_yol({"-c", script}, dir.path, "", {}, "/bin/sh");
}

// A help file of one stored entry whose header claims `stored_size` bytes.
std::string with_stored_size(const std::string& help_file, uint32_t stored_size) {
    std::string out = help_file;
    std::size_t marker = out.find('\x1A');
    std::string size;
    put_le(size, stored_size, 4);
    out.replace(marker + 2 + 13, 4, size);
    return out;
}

} // namespace

TEST(Limits, FileOfTwoGibOrMoreIsRefusedAtOnce) {
    struct Case {
        const char* command;
        int64_t length;
    } cases[] = {{"OA", GIB2}, {"OM", GIB2}, {"OU", GIB2 + 1}, {"OA", int64_t(1) << 40}};
    for (const Case& c : cases) {
        ScratchDir dir;
        make_sparse(dir, "BIG.DAT", c.length);
        dir.write("SMALL.DAT", "small file\r\n");
        RunResult r = run_bounded(dir, std::string(c.command) + " GUIDE BIG.DAT SMALL.DAT");
        std::string where = std::string(c.command) + " " + std::to_string(c.length);
        EXPECT_EQ(r.status, 1) << where << r.out;
        EXPECT_NE(r.out.find("File too large: BIG.DAT\n"), std::string::npos) << where << r.out;
        EXPECT_EQ(entry_names(dir.read("GUIDE.HLP")), std::vector<std::string>{"SMALL.DAT"}) << where;
        EXPECT_TRUE(dir.exists("BIG.DAT")) << where;
        EXPECT_FALSE(dir.exists("GUIDE.$$$")) << where;
    }
}

// The copy is measured before each entry goes into it; the pass that would
// make it too large is given up whole and the old help file stays.
TEST(Limits, HelpFileThatWouldGrowTooLargeIsKept) {
    const std::string guide = build_help_file({{"M.TXT", "middle entry\r\n"}});
    struct Case {
        const char* args;
        std::string help_file;
    } cases[] = {
        // A file that fits its header but not, with the preamble, the help file.
        {"OM GUIDE HUGE.DAT", guide},
        // Damaged sizes of an old entry: copied before the new file, after
        // it, or by a delete.
        {"OA GUIDE A.TXT", with_stored_size(guide, 0x7FFFFFF0)},
        {"OM GUIDE Z.TXT", with_stored_size(guide, 0x7FFFFFF0)},
        {"OD GUIDE OTHER.TXT", with_stored_size(guide, 0x7FFFFFA0)},
    };
    for (const Case& c : cases) {
        ScratchDir dir;
        dir.write("GUIDE.HLP", c.help_file);
        make_sparse(dir, "HUGE.DAT", GIB2 - 1);
        dir.write("A.TXT", "first\r\n");
        dir.write("Z.TXT", "last\r\n");
        RunResult r = run_bounded(dir, c.args);
        EXPECT_EQ(r.status, 1) << c.args << r.out;
        EXPECT_NE(r.out.find("Help file too large: GUIDE.HLP\n"), std::string::npos) << c.args << r.out;
        EXPECT_EQ(dir.read("GUIDE.HLP"), c.help_file) << c.args;
        EXPECT_FALSE(dir.exists("GUIDE.$$$")) << c.args;
        for (const char* kept : {"HUGE.DAT", "A.TXT", "Z.TXT"}) EXPECT_TRUE(dir.exists(kept)) << c.args << kept;
    }
}

// Directory search gives only names that fit an entry: a longer name on disk
// is never cut into another entry's name.
TEST(Limits, NamesLongerThanAnEntryHoldsAreNotTaken) {
    ScratchDir dir;
    for (const char* name : {"LONGERNAME.TXT", "ABCDEFGH.TEXT", "ABCDEFGHIJKLM", "ABCDEFGH.TXT"})
        dir.write(name, std::string("data of ") + name);
    RunResult all = run_yol({"OA", "GUIDE", "*.*"}, dir.path);
    EXPECT_EQ(all.status, 0) << all.out;
    EXPECT_EQ(entry_names(dir.read("GUIDE.HLP")), std::vector<std::string>{"ABCDEFGH.TXT"});
    RunResult named = run_yol({"OA", "GUIDE", "LONGERNAME.TXT"}, dir.path);
    EXPECT_NE(named.out.find("No match  LONGERNAME.TXT\n"), std::string::npos) << named.out;
    EXPECT_EQ(entry_names(dir.read("GUIDE.HLP")), std::vector<std::string>{"ABCDEFGH.TXT"});
}

namespace {

// The tests' build takes this for the format's signed 32-bit limit.
std::vector<std::string> limited_to(int64_t limit) { return {"YOL_SIZE_LIMIT=" + std::to_string(limit)}; }

// Four small files, so that an add packs files ahead on helper threads too.
const std::vector<std::string> SMALL_FILES = {"A.TXT", "B.TXT", "C.TXT", "D.TXT"};

void write_small_files(const ScratchDir& dir) {
    for (const std::string& name : SMALL_FILES) dir.write(name, "small file " + name + "\r\n");
}

} // namespace

// A method whose data would not fit an entry's sizes is never chosen: 30000
// bytes of 0x90 pack to 60000, past a limit of 50000, and go crunched or
// squeezed. Where only such a method is left (one forced), the file is
// refused and counted, nothing of it is written, an old entry of its name
// stays and a move leaves it on the disk.
TEST(Limits, MethodPastTheLimitIsNotChosenAndAFileNoneFitsIsRefused) {
    const std::string marks(30000, '\x90');
    const std::string old_guide = build_help_file({{"MARKS.DAT", "old entry\r\n"}});
    struct Case {
        const char* command;
        bool old_entry;     // GUIDE.HLP holds an older MARKS.DAT
        int method;         // of the MARKS.DAT entry, 0 for refused
    } cases[] = {
        {"OA", false, 8}, {"OAS4", false, 4}, {"OAS2", false, 2}, {"OAS3", false, 0},
        {"OMS3", false, 0}, {"OUS3", true, 0}, {"OAS3", true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.command) + (c.old_entry ? " over an old entry" : ""));
        ScratchDir dir;
        if (c.old_entry) dir.write("GUIDE.HLP", old_guide);
        dir.write("MARKS.DAT", marks);
        write_small_files(dir);
        RunResult r = run_yol({c.command, "GUIDE", "*.*"}, dir.path, "", limited_to(50000));
        WalkedFile guide = walk_help_file(dir.read("GUIDE.HLP"));
        std::vector<std::string> names;
        for (const WalkedEntry& e : guide.entries) names.push_back(e.name);
        std::vector<std::string> expected = SMALL_FILES;
        if (c.method != 0 || c.old_entry) expected.insert(expected.end(), "MARKS.DAT");
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(names, expected);
        EXPECT_TRUE(guide.ends_with_end_mark);
        if (c.method != 0) {
            EXPECT_EQ(r.status, 0) << r.out;
            EXPECT_EQ(guide.entries.back().method, c.method);
            RunResult t = run_yol({"T", "GUIDE"}, dir.path, "", limited_to(50000));
            EXPECT_NE(t.out.find("Testing: MARKS.DAT     okay\n"), std::string::npos) << t.out;
            EXPECT_EQ(t.status, 0) << t.out;
            continue;
        }
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_NE(r.out.find("MARKS.DAT      Checking..<\nFile too large: MARKS.DAT\n"), std::string::npos) << r.out;
        if (c.old_entry) {
            EXPECT_EQ(guide.entries.back().data, "old entry\r\n");
        }
        EXPECT_EQ(dir.read("MARKS.DAT"), marks);
        EXPECT_FALSE(dir.exists("GUIDE.$$$"));
        EXPECT_FALSE(dir.exists("$HLPTEMP.$$$"));
    }
}

// The help file's size is held to the limit as it grows, entry by entry and
// also where a forced method makes an entry larger than its file: the pass
// that would pass the limit is given up whole and the old help file stays.
TEST(Limits, HelpFileGrowingPastTheLimitKeepsTheOldOne) {
    const std::string random = test_data("RANDOM.in");   // 60000 bytes, crunched 84355
    struct Case {
        const char* what;
        const char* command;
        std::vector<FixtureEntry> old_entries;
        std::string added;
    } cases[] = {
        {"a second file", "OA", {{"FIRST.BIN", random}}, random},
        {"a third file of three", "OA", {{"FIRST.BIN", random.substr(0, 30000)}, {"SECOND.BIN", random.substr(30000, 30000)}},
         random.substr(0, 45000)},
        {"a crunched entry larger than its file", "OAS8", {{"FIRST.BIN", random.substr(0, 25000)}},
         random.substr(0, 55000)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        const std::string guide = build_help_file(c.old_entries);
        dir.write("GUIDE.HLP", guide);
        dir.write("NEW.BIN", c.added);
        RunResult r = run_yol({c.command, "GUIDE", "NEW.BIN"}, dir.path, "", limited_to(100000));
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_NE(r.out.find("Help file too large: GUIDE.HLP\n"), std::string::npos) << r.out;
        EXPECT_EQ(dir.read("GUIDE.HLP"), guide);
        EXPECT_FALSE(dir.exists("GUIDE.$$$"));
        EXPECT_TRUE(dir.exists("NEW.BIN"));
    }
}

// The format's own limit, once for real: a file of just over 1 GiB of 0x90
// packs to just over 2 GiB. It goes crunched, tests whole and lists its
// length; with packing forced it is refused. A few seconds in an optimised
// build; under the sanitizers, which take over a minute for it, the limit
// lowered above and the counters' own test (tests/codec) stand for it.
TEST(Limits, PackedStreamPastTwoGibOfARealFile) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "over a minute under the sanitizers";
#endif
    constexpr int64_t LENGTH = (int64_t(1) << 30) + (int64_t(1) << 24);
    ScratchDir dir;
    {
        std::FILE* f = std::fopen(dir.at("MARKS.DAT").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        const std::string block(1 << 20, '\x90');
        for (int64_t at = 0; at < LENGTH; at += static_cast<int64_t>(block.size()))
            ASSERT_EQ(std::fwrite(block.data(), 1, block.size(), f), block.size());
        ASSERT_EQ(std::fclose(f), 0);
    }
    RunResult add = run_yol({"OA", "GUIDE", "MARKS.DAT"}, dir.path);
    EXPECT_EQ(add.status, 0) << add.out;
    EXPECT_NE(add.out.find("Checking..<8>..Writing    100%\n"), std::string::npos) << add.out;
    RunResult test = run_yol({"T", "GUIDE"}, dir.path);
    EXPECT_NE(test.out.find("Testing: MARKS.DAT     okay\n"), std::string::npos) << test.out;
    RunResult list = run_yol({"L", "GUIDE"}, dir.path);
    EXPECT_NE(list.out.find("MARKS.DAT     1090519040"), std::string::npos) << list.out;

    RunResult forced = run_yol({"OAS3", "PACKED", "MARKS.DAT"}, dir.path);
    EXPECT_EQ(forced.status, 1) << forced.out;
    EXPECT_NE(forced.out.find("Checking..<\nFile too large: MARKS.DAT\n"), std::string::npos) << forced.out;
    EXPECT_EQ(entry_names(dir.read("PACKED.HLP")), std::vector<std::string>{});
}
