// What the format cannot hold is refused with a clear message and counted,
// before any long pass, and nothing is written in its place: files of 2 GiB
// or more, help files that would grow past that size, names longer than an
// entry holds.
#include <gtest/gtest.h>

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
