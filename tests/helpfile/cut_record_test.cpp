// A help file that ends inside an entry's record: the record is a bad header,
// counted, and the walk ends there as at the end right after a marker, so no
// command tests, lists, extracts or keeps the entry it would have opened.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "entry_walk.h"
#include "support/harness.h"
#include "workfiles/helpfile_fixture.h"

using namespace yoltest;

TEST(CutRecord, IsABadHeaderForEveryCommand) {
    const std::vector<FixtureEntry> entries = {{"ONE.TXT", "one\r\n"}, {"TWO.TXT", "two\r\n"}};
    const std::string extended = build_help_file(entries);
    const std::string short_file = build_short_help_file(entries);
    const struct {
        const char* what;
        std::string whole;
        int record;
        std::size_t cut;  // record bytes left
    } cases[] = {
        {"extended, 9 bytes", extended, 87, 9},
        {"extended, one byte short", extended, 87, 86},
        {"short, 9 bytes", short_file, 27, 9},
        {"short, one byte short", short_file, 27, 26},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::size_t second = c.whole.find("\x1A\x02", c.whole.find("one\r\n"));
        const std::string cut = c.whole.substr(0, second + 2 + c.cut);
        ScratchDir dir;
        dir.write("G.HLP", cut);

        RunResult t = run_yol({"OT", "G"}, dir.path);
        EXPECT_NE(t.out.find("Testing: ONE.TXT       okay\nBad header in G.HLP\n1 error(s)\n"), std::string::npos)
            << t.out;
        EXPECT_EQ(t.status, 1);

        RunResult l = run_yol({"OL", "G"}, dir.path);
        EXPECT_NE(l.out.find("Bad header in G.HLP\n"), std::string::npos) << l.out;
        EXPECT_NE(l.out.find("\nTotal      1         5  \n"), std::string::npos) << l.out;
        EXPECT_EQ(l.status, 1);

        ScratchDir out;
        RunResult e = run_yol({"OE", dir.at("G")}, out.path);
        EXPECT_EQ(e.status, 1) << e.out;
        EXPECT_EQ(list_dir(out.path), (std::vector<std::string>{"ONE.TXT"}));

        // A delete commits what it read before the cut, and no cut entry.
        RunResult d = run_yol({"OD", "G", "NONE"}, dir.path);
        EXPECT_EQ(d.status, 2) << d.out;  // the bad header, NONE not found
        WalkedFile kept = walk_help_file(dir.read("G.HLP"), c.record);
        ASSERT_EQ(kept.entries.size(), 1u);
        EXPECT_EQ(kept.entries[0].name, "ONE.TXT");
        EXPECT_TRUE(kept.ends_with_end_mark);
    }
}
