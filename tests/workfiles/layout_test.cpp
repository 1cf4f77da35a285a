// The layout of an existing help file is the file's own (first byte 0x1A:
// short; otherwise extended), whatever modifier C says: it is read in that
// layout and rewritten in it. C chooses the layout of a new help file only.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../helpfile/entry_walk.h"
#include "../support/harness.h"
#include "helpfile_fixture.h"

using namespace yoltest;

namespace {

// Passed to the program as its environment, so that the time in a rewritten preamble is known
// beforehand and the text can be compared whole: the 40 seconds are dropped and 03/07/1992 20:26
// remains.
const std::vector<std::string> EPOCH = {"SOURCE_DATE_EPOCH=700000000"};  // 1992-03-07 20:26:40 UTC
// The entries both sample help files hold, in name order. The lists are compared with ==, so the
// order counts as much as the names.
const std::vector<std::string> VECTORS = {"RANDOM.DAT", "RUNS.DAT", "SHORT.DAT", "SKEWED.DAT", "TEXT.DAT"};

// Works on its own copy, so VECTORS stays as it is; erasing keeps the order of the rest.
std::vector<std::string> without(std::vector<std::string> names, const std::string& name) {
    std::erase(names, name);
    return names;
}

// Sorts after adding because the expected list must be in name order: NEW.TXT is appended last but
// ends up ahead of RANDOM.DAT.
std::vector<std::string> with(std::vector<std::string> names, const std::string& name) {
    names.push_back(name);
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

// Each case asks for the layout the file does not have: C is given for the extended file and left
// out for the short one. A rewrite that followed the modifier would fail here.
TEST(Layout, ChangingCommandsKeepTheLayoutOfTheFileWhateverCSays) {
    const struct {
        std::string file;  // GUIDE (extended) or SHORT
        std::vector<std::string> args;
        // The entries expected afterwards. OFC leaves VECTORS unchanged since it refreshes
        // SHORT.DAT but does not add NEW.TXT.
        std::vector<std::string> names;
    } cases[] = {
        {"GUIDE", {"OAC", "GUIDE", "NEW.TXT"}, with(VECTORS, "NEW.TXT")},
        {"GUIDE", {"OUC", "GUIDE", "NEW.TXT", "SHORT.DAT"}, with(VECTORS, "NEW.TXT")},
        {"GUIDE", {"OFC", "GUIDE", "NEW.TXT", "SHORT.DAT"}, VECTORS},
        {"GUIDE", {"OMC", "GUIDE", "NEW.TXT"}, with(VECTORS, "NEW.TXT")},
        {"GUIDE", {"ODC", "GUIDE", "SHORT.DAT"}, without(VECTORS, "SHORT.DAT")},
        {"SHORT", {"OA", "SHORT", "NEW.TXT"}, with(VECTORS, "NEW.TXT")},
        {"SHORT", {"OD", "SHORT", "SHORT.DAT"}, without(VECTORS, "SHORT.DAT")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " on " + c.file);
        ScratchDir dir;
        const std::string old = test_data(c.file + ".HLP");
        const bool short_layout = c.file == "SHORT";
        const int record = short_layout ? 27 : 87;
        dir.write(c.file + ".HLP", old);
        dir.write("NEW.TXT", "a new topic\r\n");
        dir.write("SHORT.DAT", "Hello, world\r\n");  // newer than the entry: U and F take it
        RunResult r = run_yol(c.args, dir.path, "", EPOCH);
        EXPECT_EQ(r.status, 0) << r.out;

        const std::string now = dir.read(c.file + ".HLP");
        // A short file has no preamble, so its first byte is already an entry marker. In an
        // extended one, all the text before the first marker must match.
        if (short_layout)
            EXPECT_EQ(now.substr(0, 1), "\x1A");
        else
            EXPECT_EQ(now.substr(0, now.find('\x1A')), "GUIDE.HLP 03/07/1992 20:26\r\n1\r\n0\r\n");
        // Walked with the record length of the old layout: with the other length, the data and the
        // next marker would be looked for 60 bytes off.
        WalkedFile walked = walk_help_file(now, record);
        EXPECT_TRUE(walked.ends_with_end_mark);
        EXPECT_EQ(entry_names(now, record), c.names);
        // The entries kept are copied byte for byte.
        for (const WalkedEntry& was : walk_help_file(old, record).entries) {
            // Left out because some cases replace or delete this entry.
            if (was.name == "SHORT.DAT") continue;
            bool kept = false;
            for (const WalkedEntry& e : walked.entries) kept |= e.name == was.name && e.data == was.data;
            EXPECT_TRUE(kept) << was.name;
        }
        // Has the program itself read the result, beside the test's own walker.
        RunResult t = run_yol({"OT", c.file}, dir.path);
        EXPECT_NE(t.out.find("\n0 error(s)\n"), std::string::npos) << t.out;
    }
}

TEST(Layout, ReadingCommandsReadTheFilesOwnLayoutWhateverCSays) {
    ScratchDir dir;
    dir.write("GUIDE.HLP", test_data("GUIDE.HLP"));
    dir.write("SHORT.HLP", test_data("SHORT.HLP"));
    for (const std::string file : {"GUIDE", "SHORT"}) {
        for (const std::string command : {"OLC", "OVC", "OL"}) {
            RunResult r = run_yol({command, file}, dir.path);
            EXPECT_EQ(r.status, 0) << r.out;
            EXPECT_NE(r.out.find("\nTotal      5    398128  "), std::string::npos) << command << r.out;
        }
        RunResult t = run_yol({"OTC", file}, dir.path);
        EXPECT_EQ(t.status, 0);
        EXPECT_NE(t.out.find("Testing: TEXT.DAT      okay\n0 error(s)\n"), std::string::npos) << t.out;
        // Printing yields the topic's text and then a form feed, once the title is taken off.
        RunResult p = run_yol({"OPC", file, "SHORT.DAT"}, dir.path);
        EXPECT_EQ(after_title(p.out), test_data("SHORT.in") + "\f");
    }
    ScratchDir out;
    // Runs in a second directory, hence the full path to the help file; what is extracted lands
    // apart from it.
    RunResult e = run_yol({"OEC", dir.at("GUIDE"), "*.*"}, out.path);
    EXPECT_EQ(e.status, 0) << e.out;
    // The expected contents are stored under the same base name: RANDOM.DAT is compared with
    // RANDOM.in.
    for (const std::string& name : VECTORS)
        EXPECT_EQ(out.read(name), test_data(name.substr(0, name.find('.')) + ".in")) << name;
}

TEST(Layout, ANewHelpFileTakesTheLayoutCAsksFor) {
    ScratchDir dir;
    dir.write("A.TXT", "alpha\r\n");
    // Needs no fixed time, as the short layout holds no preamble to date.
    EXPECT_EQ(run_yol({"OAC", "S", "A.TXT"}, dir.path).status, 0);
    EXPECT_EQ(entry_names(dir.read("S.HLP"), 27), (std::vector<std::string>{"A.TXT"}));
    EXPECT_EQ(dir.read("S.HLP").substr(0, 1), "\x1A");
    EXPECT_EQ(run_yol({"OA", "E", "A.TXT"}, dir.path, "", EPOCH).status, 0);
    // The 31 bytes are the 30 of the preamble and the marker of the first entry, which must follow
    // at once.
    EXPECT_EQ(dir.read("E.HLP").substr(0, 31), "E.HLP 03/07/1992 20:26\r\n1\r\n0\r\n\x1A");
}
