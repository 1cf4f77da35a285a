// Commands A, U, F and M run as a user runs them: the help files written, the
// progress lines, the date rules and what is left on disk.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "helpfile/entry_walk.h"
#include "support/harness.h"

namespace {

using yoltest::entry_names;
using yoltest::run_yol;
using yoltest::RunResult;
using yoltest::ScratchDir;
using yoltest::test_data;

// 10 March 1990 12:00:00 UTC: the date of the conformance files.
constexpr int64_t MARCH_1990 = 637070400;
const std::vector<std::string> FIXED_NOW = {"SOURCE_DATE_EPOCH=637070400"};

const char* const HEADING =
    "\nFunction  File Name      Working On               Saved"
    "\n--------  ------------   ----------------------   -----\n";

RunResult yol(const ScratchDir& dir, const std::vector<std::string>& args, std::vector<std::string> env = {}) {
    env.insert(env.end(), FIXED_NOW.begin(), FIXED_NOW.end());
    return run_yol(args, dir.path, "", env);
}

// The tests' build of the program takes the batch size of an add pass from
// YOL_ADD_BATCH: 3 files make the several-pass path run.
const std::vector<std::string> SMALL_BATCH = {"YOL_ADD_BATCH=3"};

void put(const ScratchDir& dir, const std::string& name, const std::string& data, int64_t mtime = MARCH_1990) {
    dir.write(name, data);
    dir.set_mtime(name, mtime);
}

// One file's progress line as the packer completes it.
std::string progress_line(const char* function, const char* name, int method, long saved) {
    char line[128];
    std::snprintf(line, sizeof line, "%-10s%-12s   Checking..<%d>..Writing   %4ld%%\n", function, name, method, saved);
    return line;
}

std::size_t count_of(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

const char* const CONFORMANCE_FILES[] = {"SHORT", "TEXT", "RUNS", "RANDOM", "SKEWED"};

void put_conformance_files(const ScratchDir& dir) {
    for (const char* base : CONFORMANCE_FILES) put(dir, std::string(base) + ".DAT", test_data(std::string(base) + ".in"));
}

// Help files must be those of the independent writer, byte for byte, in both
// layouts; the progress lines of the run are checked on the way.
TEST(AddCommand, HelpFilesMatchTheIndependentWriter) {
    struct Row {
        const char* command;
        const char* help_file;
    } rows[] = {{"OA", "GUIDE.HLP"}, {"OAC", "SHORT.HLP"}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.command);
        ScratchDir dir;
        put_conformance_files(dir);
        RunResult res = yol(dir, {r.command, r.help_file, "SHORT.DAT", "TEXT.DAT", "RUNS.DAT", "RANDOM.DAT", "SKEWED.DAT"});
        EXPECT_EQ(res.status, 0) << res.out;
        EXPECT_TRUE(dir.read(r.help_file) == test_data(r.help_file)) << "help file differs from the vector";
        std::string progress = std::string("Creating New File: ") + r.help_file + "\n" + HEADING +
                               progress_line("Adding", "RANDOM.DAT", 2, 0) + progress_line("Adding", "RUNS.DAT", 8, 99) +
                               progress_line("Adding", "SHORT.DAT", 2, 0) + progress_line("Adding", "SKEWED.DAT", 8, 93) +
                               progress_line("Adding", "TEXT.DAT", 8, 50);
        EXPECT_TRUE(res.out.ends_with(progress)) << res.out;
        EXPECT_FALSE(dir.exists("$HLPTEMP.$$$"));
        EXPECT_FALSE(dir.exists(std::string(r.help_file).substr(0, std::string(r.help_file).find('.')) + ".$$$"));
    }
}

TEST(AddCommand, ProgressLinesFollowTheModifiers) {
    struct Row {
        std::vector<std::string> args;
        std::string present;
        std::string absent;
    } rows[] = {
        // A forced method that makes the entry larger shows a negative saving.
        {{"OAS4", "G.HLP", "ONE.DAT"}, progress_line("Adding", "ONE.DAT", 4, -1000), ""},
        {{"OAS8", "G.HLP", "EMPTY.DAT"}, progress_line("Adding", "EMPTY.DAT", 8, 0), ""},
        // A backup to a fixed drive names its new entries so.
        {{"OB", "G.HLP", "ONE.DAT"}, progress_line("Backup", "ONE.DAT", 2, 0), "Adding"},
        // Without progress the heading stays and the file's line goes.
        {{"OAN", "G.HLP", "ONE.DAT"}, HEADING, "ONE.DAT"},
        {{"OA", "G.HLP", "NONE.*", "ONE.DAT"}, "No match  NONE.*\n", "No files added"},
        {{"OAW", "G.HLP", "NONE.*"}, "", "No match"},
        {{"OA", "G.HLP", "NONE.*"}, "No match  NONE.*\nNo files added\n", "Function"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.args[0] + " " + r.args[2]);
        ScratchDir dir;
        put(dir, "ONE.DAT", test_data("ONE.in"));
        put(dir, "EMPTY.DAT", "");
        RunResult res = yol(dir, r.args);
        EXPECT_EQ(res.status, 0) << res.out;
        if (!r.present.empty()) {
            EXPECT_NE(res.out.find(r.present), std::string::npos) << res.out;
        }
        if (!r.absent.empty()) {
            EXPECT_EQ(res.out.find(r.absent), std::string::npos) << res.out;
        }
    }
}

// An existing entry is replaced by A and M whatever the dates, by U and F
// only when the file is newer than the entry.
TEST(AddCommand, UpdateAndFreshenReplaceOnlyOlderEntries) {
    struct Row {
        const char* command;
        int64_t age;        // the file's time less the entry's
        bool replaced;
    } rows[] = {
        {"OA", -60, true},  {"OM", -60, true}, {"OU", -60, false}, {"OU", 0, false},
        {"OU", 60, true},   {"OF", -60, false}, {"OF", 0, false},   {"OF", 60, true},
        {"OU", -86400, false}, {"OF", 86400, true},   // the date decides before the time
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.command) + " " + std::to_string(r.age));
        ScratchDir dir;
        put(dir, "X.TXT", "old text");
        ASSERT_EQ(yol(dir, {"OA", "G.HLP", "X.TXT"}).status, 0);
        std::string before = dir.read("G.HLP");

        put(dir, "X.TXT", "new text", MARCH_1990 + r.age);
        RunResult res = yol(dir, {r.command, "G.HLP", "X.TXT"});
        EXPECT_EQ(res.status, 0) << res.out;
        std::vector<yoltest::WalkedEntry> entries = yoltest::walk_help_file(dir.read("G.HLP")).entries;
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].data, r.replaced ? "new text" : "old text");
        EXPECT_EQ(res.out.find(progress_line("Updating", "X.TXT", 2, 0)) != std::string::npos, r.replaced) << res.out;
        if (!r.replaced) {
            EXPECT_TRUE(dir.read("G.HLP") == before);
        }
    }
}

TEST(AddCommand, FreshenAddsNoNewFileAndUpdateDoes) {
    ScratchDir dir;
    put(dir, "M.TXT", "middle");
    put(dir, "A.TXT", "first");
    put(dir, "Z.TXT", "last");
    ASSERT_EQ(yol(dir, {"OA", "G.HLP", "M.TXT"}).status, 0);

    RunResult res = yol(dir, {"OF", "G.HLP", "A.TXT", "Z.TXT"});
    EXPECT_EQ(res.status, 0);
    EXPECT_EQ(res.out.find("Adding"), std::string::npos) << res.out;
    EXPECT_EQ(entry_names(dir.read("G.HLP")), (std::vector<std::string>{"M.TXT"}));

    res = yol(dir, {"OU", "G.HLP", "A.TXT", "Z.TXT"});
    EXPECT_EQ(res.status, 0);
    EXPECT_EQ(entry_names(dir.read("G.HLP")), (std::vector<std::string>{"A.TXT", "M.TXT", "Z.TXT"}));
}

TEST(AddCommand, FreshenOfANewHelpFileCommitsAnEmptyOne) {
    ScratchDir dir;
    put(dir, "X.TXT", "text");
    RunResult res = yol(dir, {"OF", "NEW.HLP", "X.TXT"});
    EXPECT_EQ(res.status, 0);
    EXPECT_TRUE(res.out.ends_with(std::string("Creating New File: NEW.HLP\n") + HEADING)) << res.out;
    EXPECT_EQ(dir.read("NEW.HLP"), std::string("NEW.HLP 03/10/1990 12:00\r\n1\r\n0\r\n") + std::string("\x1A\0", 2));
}

// Entries stay in name order: before, between and after the old ones (just
// ahead of the end mark), and a replaced entry keeps its place.
TEST(AddCommand, EntriesStayInNameOrder) {
    ScratchDir dir;
    for (const char* n : {"M.TXT", "Z.TXT", "A.TXT", "N.TXT"}) put(dir, n, std::string("text of ") + n);
    for (const char* n : {"M.TXT", "Z.TXT", "A.TXT", "N.TXT", "M.TXT"}) {
        ASSERT_EQ(yol(dir, {"OA", "G.HLP", n}).status, 0) << n;
    }
    yoltest::WalkedFile f = yoltest::walk_help_file(dir.read("G.HLP"));
    EXPECT_TRUE(f.ends_with_end_mark);
    EXPECT_EQ(entry_names(dir.read("G.HLP")), (std::vector<std::string>{"A.TXT", "M.TXT", "N.TXT", "Z.TXT"}));
}

TEST(AddCommand, TheSameFileNamedTwiceIsAddedOnce) {
    ScratchDir dir;
    put(dir, "A.TXT", "a");
    put(dir, "B.TXT", "b");
    RunResult res = yol(dir, {"OA", "G.HLP", "A.TXT", "*.TXT"});
    EXPECT_EQ(res.status, 0);
    EXPECT_EQ(count_of(res.out, "Adding    A.TXT"), 1u) << res.out;
    EXPECT_EQ(entry_names(dir.read("G.HLP")), (std::vector<std::string>{"A.TXT", "B.TXT"}));
}

TEST(AddCommand, DuplicateNamesRejectTheBatchUntouched) {
    ScratchDir dir;
    std::filesystem::create_directory(dir.at("SUB"));
    put(dir, "A.TXT", "a");
    put(dir, "SUB/A.TXT", "other a");
    RunResult res = yol(dir, {"OA", "G.HLP", "A.TXT", "SUB/A.TXT"});
    EXPECT_EQ(res.status, 1);
    EXPECT_TRUE(res.out.ends_with("\nDuplicates:\n  A.TXT (A.TXT)\n  SUB/A.TXT (A.TXT)\nNo files added\n")) << res.out;
    EXPECT_FALSE(dir.exists("G.HLP"));
}

// The help file is left out when a found path is spelled as the help path,
// and taken in as an entry when it is spelled otherwise.
TEST(AddCommand, HelpFileIsLeftOutOnlyWhenSpelledAsTheHelpPath) {
    ScratchDir dir;
    put(dir, "A.TXT", "a");
    ASSERT_EQ(yol(dir, {"OA", "G", "A.TXT"}).status, 0);

    RunResult res = yol(dir, {"OA", "G"});
    EXPECT_EQ(res.status, 0) << res.out;
    EXPECT_EQ(entry_names(dir.read("G.HLP")), (std::vector<std::string>{"A.TXT"}));

    res = yol(dir, {"OA", "C:G", "*.*"});
    EXPECT_EQ(res.status, 0) << res.out;
    EXPECT_EQ(entry_names(dir.read("G.HLP")), (std::vector<std::string>{"A.TXT", "G.HLP"}));
}

// A left-over copy of the help file under another spelling is never read:
// it is the file being written.
TEST(AddCommand, TheCopyBeingWrittenIsNeverAdded) {
    ScratchDir dir;
    put(dir, "A.TXT", "a");
    put(dir, "G.$$$", "left over from an earlier run");
    RunResult res = yol(dir, {"OA", "C:G", "*.*"});
    EXPECT_EQ(res.status, 0) << res.out;
    EXPECT_EQ(entry_names(dir.read("G.HLP")), (std::vector<std::string>{"A.TXT"}));
}

// With many files the command makes one pass per batch, each ending in a
// commit, and the result is the help file a single pass writes.
TEST(AddCommand, SeveralPassesGiveTheSameHelpFile) {
    ScratchDir small;
    ScratchDir whole;
    for (const ScratchDir* dir : {&small, &whole}) {
        for (char c : std::string("GCAFEDB")) put(*dir, std::string(1, c) + ".TXT", std::string(40, c) + " text");
    }
    RunResult res = yol(small, {"OA", "G.HLP", "*.TXT"}, SMALL_BATCH);
    EXPECT_EQ(res.status, 0) << res.out;
    EXPECT_EQ(count_of(res.out, HEADING), 3u) << res.out;
    EXPECT_EQ(count_of(res.out, "Creating New File"), 1u);
    ASSERT_EQ(yol(whole, {"OA", "G.HLP", "*.TXT"}).status, 0);
    EXPECT_EQ(entry_names(small.read("G.HLP")).size(), 7u);
    EXPECT_TRUE(small.read("G.HLP") == whole.read("G.HLP"));
}

// M removes a file only once its entry stands in a committed help file: the
// batch rejected for duplicates keeps its files.
TEST(AddCommand, MoveRemovesOnlyFilesOfCommittedPasses) {
    ScratchDir dir;
    std::filesystem::create_directory(dir.at("SUB"));
    for (const char* n : {"A.TXT", "B.TXT", "C.TXT", "D.TXT", "SUB/D.TXT"}) put(dir, n, std::string("text of ") + n);
    RunResult res = yol(dir, {"OM", "G.HLP", "A.TXT", "B.TXT", "C.TXT", "D.TXT", "SUB/D.TXT"}, SMALL_BATCH);
    EXPECT_EQ(res.status, 1) << res.out;
    EXPECT_EQ(entry_names(dir.read("G.HLP")), (std::vector<std::string>{"A.TXT", "B.TXT", "C.TXT"}));
    for (const char* n : {"A.TXT", "B.TXT", "C.TXT"}) EXPECT_FALSE(dir.exists(n)) << n;
    EXPECT_TRUE(dir.exists("D.TXT"));
    EXPECT_TRUE(dir.exists("SUB/D.TXT"));

    res = yol(dir, {"OM", "G.HLP", "SUB/D.TXT"});
    EXPECT_EQ(res.status, 0) << res.out;
    EXPECT_FALSE(dir.exists("SUB/D.TXT"));
    EXPECT_EQ(entry_names(dir.read("G.HLP")), (std::vector<std::string>{"A.TXT", "B.TXT", "C.TXT", "D.TXT"}));
}

// Moving the help file into itself under another spelling must not delete
// the committed help file afterwards.
TEST(AddCommand, MoveNeverRemovesTheHelpFileItself) {
    ScratchDir dir;
    put(dir, "A.TXT", "a");
    ASSERT_EQ(yol(dir, {"OA", "G", "A.TXT"}).status, 0);
    put(dir, "B.TXT", "b");
    RunResult res = yol(dir, {"OM", "C:G", "*.*"});
    EXPECT_EQ(res.status, 0) << res.out;
    ASSERT_TRUE(dir.exists("G.HLP"));
    EXPECT_EQ(entry_names(dir.read("G.HLP")), (std::vector<std::string>{"A.TXT", "B.TXT", "G.HLP"}));
    EXPECT_FALSE(dir.exists("B.TXT"));
}

// A write that fails anywhere (here: the file size limit) stops the run, and
// the old help file stays as it was, with M's file still on disk.
TEST(AddCommand, AFailedWriteLeavesTheOldHelpFile) {
    struct Row {
        const char* why;
        const char* old_entry;   // what the old help file holds
        const char* added;
        bool fails_on_a_data_byte;
    } rows[] = {
        {"work file of the packer", "A.TXT", "TEXT.DAT", true},
        {"copy of an old entry", "TEXT.DAT", "A.TXT", true},
        // The copy fits the stream's buffer: the failure shows when the commit
        // writes it out.
        {"last bytes of the copy", "RANDOM.DAT", "A.TXT", false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        ScratchDir dir;
        put(dir, "A.TXT", "a small file");
        put(dir, "TEXT.DAT", test_data("TEXT.in"));
        put(dir, "RANDOM.DAT", test_data("RANDOM.in"));
        ASSERT_EQ(yol(dir, {"OA", "G.HLP", r.old_entry}).status, 0);
        std::string before = dir.read("G.HLP");

        // Files may grow to 32 KB; with SIGXFSZ ignored the write fails
        // instead of killing the process.
        std::string script = std::string("trap '' XFSZ; ulimit -f 64; exec ") + YOL_BINARY + " OM G.HLP " + r.added;
        RunResult res = run_yol({"-c", script}, dir.path, "", FIXED_NOW, "/bin/sh");
        EXPECT_EQ(res.status, 3) << res.out << res.err;
        if (r.fails_on_a_data_byte) {
            EXPECT_NE(res.out.find("\nDisk write fail (disk full?)\n"), std::string::npos) << res.out;
        }
        EXPECT_TRUE(dir.read("G.HLP") == before);
        EXPECT_TRUE(dir.exists(r.added));
    }
}

TEST(AddCommand, AnOverlongArgumentIsRefused) {
    ScratchDir dir;
    put(dir, "A.TXT", "a");
    RunResult res = yol(dir, {"OA", "G.HLP", std::string(5000, 'X'), "A.TXT"});
    EXPECT_EQ(res.status, 1) << res.out;
    EXPECT_NE(res.out.find("Path too long: XXXX"), std::string::npos);
    EXPECT_EQ(entry_names(dir.read("G.HLP")), (std::vector<std::string>{"A.TXT"}));
}

} // namespace

// Files packed ahead on helper threads give the run of one file after the
// other: the same help file and the same lines, for every method, with a
// password, into an existing help file, and around the size up to which
// files are packed ahead.
TEST(AddCommand, PackingAheadGivesTheSameRun) {
    std::vector<std::pair<std::string, std::string>> files;
    uint32_t seed = 1990;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0xFF; };
    const std::size_t sizes[] = {0, 1, 2, 700, 4000, 9000, 65535, 65536, 65537, 150000};
    for (int i = 0; i < 36; ++i) {
        std::string data;
        std::size_t size = sizes[i % 10] + static_cast<std::size_t>(i / 10);
        for (std::size_t k = 0; k < size; ++k) {
            switch (i % 4) {
            case 0: data += "help topic text "[k % 16]; break;                 // text
            case 1: data += static_cast<char>(next()); break;                  // random
            case 2: data += static_cast<char>(k % 97 < 60 ? 0x90 : next()); break;
            default: data += static_cast<char>((k / 300) % 5 * 40); break;     // runs
            }
        }
        char name[16];
        std::snprintf(name, sizeof name, "F%02d.%s", i, i % 2 ? "BIN" : "TXT");
        files.emplace_back(name, data);
    }
    struct Row {
        const char* command;
        bool existing;
    } rows[] = {{"OA", false}, {"OAGSECRET", false}, {"OAS3", false}, {"OAS4", false}, {"OAS8", false},
                {"OAC", false}, {"OA", true}, {"OM", true}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.command);
        std::string help[2], said[2];
        for (int run = 0; run < 2; ++run) {
            ScratchDir dir;
            for (const auto& [name, data] : files) put(dir, name, data);
            if (r.existing) {
                put(dir, "F05.OLD", "an old entry among the new ones");
                put(dir, "F30.OLD", "another");
                ASSERT_EQ(yol(dir, {"OA", "G.HLP", "*.OLD"}).status, 0);
            }
            std::vector<std::string> env = FIXED_NOW;
            env.push_back(run == 0 ? "YOL_THREADS=0" : "YOL_THREADS=5");
            RunResult res = run_yol({r.command, "G.HLP", "F*.*"}, dir.path, "", env);
            EXPECT_EQ(res.status, 0) << res.out;
            help[run] = dir.read("G.HLP");
            said[run] = res.out;
            EXPECT_FALSE(dir.exists("$HLPTEMP.$$$"));
        }
        EXPECT_EQ(said[0], said[1]);
        EXPECT_TRUE(help[0] == help[1]) << "help files differ";
        if (std::string(r.command) != "OAC") {
            EXPECT_EQ(entry_names(help[1]).size(), r.existing ? 38u : 36u);
        }
    }
}

// The work file of the packer: one left by a run that stopped is no file to
// add (the packer would empty it before reading it), and one that cannot be
// deleted is reported for every entry; either way the run is the same on one
// thread or several.
TEST(AddCommand, WorkFileTroublesGiveTheSameRunOnAnyThreads) {
    for (bool undeletable : {false, true}) {
        SCOPED_TRACE(undeletable ? "work file not deleted" : "leftover work file");
        std::string help[2], said[2];
        int status[2] = {};
        for (int run = 0; run < 2; ++run) {
            ScratchDir dir;
            ASSERT_EQ(::mkdir(dir.at("IN").c_str(), 0755), 0);
            for (int i = 0; i < 8; ++i) put(dir, "IN/F" + std::to_string(i) + ".TXT", std::string(300 + i, 'a' + i));
            if (!undeletable) put(dir, "IN/$HLPTEMP.$$$", "left over from a run that stopped");
            if (undeletable && std::system(("chattr +a '" + dir.at("IN") + "' 2>/dev/null").c_str()) != 0) {
                GTEST_SKIP() << "cannot make a directory append-only here (chattr +a not available)";
            }
            std::vector<std::string> env = FIXED_NOW;
            env.push_back(run == 0 ? "YOL_THREADS=0" : "YOL_THREADS=5");
            RunResult res = run_yol({"OA", "../G.HLP", "*.*"}, dir.at("IN"), "", env);
            if (undeletable) std::system(("chattr -a '" + dir.at("IN") + "'").c_str());
            help[run] = dir.read("G.HLP");
            said[run] = res.out;
            status[run] = res.status;
        }
        EXPECT_EQ(said[0], said[1]);
        EXPECT_EQ(status[0], status[1]);
        EXPECT_TRUE(help[0] == help[1]) << "help files differ";
        if (undeletable) {
            EXPECT_EQ(status[1], 8) << said[1];
        } else {
            EXPECT_EQ(status[1], 0) << said[1];
            EXPECT_EQ(said[1].find("$HLPTEMP"), std::string::npos) << said[1];
            EXPECT_EQ(entry_names(help[1]).size(), 8u);
        }
    }
    // Named on its own, it is left out all the same, and left alone.
    ScratchDir dir;
    put(dir, "$HLPTEMP.$$$", "left over from a run that stopped");
    RunResult res = run_yol({"OA", "G.HLP", "$HLPTEMP.$$$"}, dir.path, "", FIXED_NOW);
    EXPECT_NE(res.out.find("No files added"), std::string::npos) << res.out;
    EXPECT_EQ(dir.read("$HLPTEMP.$$$"), "left over from a run that stopped");
}

// Large files are analysed by two threads, one reading and one crunching:
// the help file is the same as with one. Crunching stops once it has written
// more than the file holds, and the file is then stored as it is.
TEST(AddCommand, LargeFilesGiveTheSameHelpFileOnOneThreadOrTwo) {
    uint32_t seed = 310;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0xFF; };
    std::string text, random, marks;
    while (text.size() < 1200000) text += "press Esc to leave the topic, PgDn for the next page\r\n"[next() % 40];
    for (int i = 0; i < 400000; ++i) random += static_cast<char>(next());
    for (int i = 0; i < 300000; ++i) marks += static_cast<char>(next() < 200 ? 0x90 : next());
    // Random bytes first, then text: crunching loses for a while and wins in
    // the end (its data are then made again).
    std::string prose;
    while (prose.size() < 1200000) prose += "press Esc to leave the topic, PgDn for the next page\r\n";
    // Random stretches between long runs: packing wins.
    std::string runs;
    for (int i = 0; runs.size() < 700000; ++i) runs += random.substr(i * 1000 % 390000, 3000) + std::string(20000, static_cast<char>(i));
    std::string late = random.substr(0, 3000) + prose.substr(0, 60000);
    std::string later = random.substr(0, 100000) + prose;
    for (const char* command : {"OA", "OAGSECRET", "OAS8", "OAS3"}) {
        SCOPED_TRACE(command);
        std::string help[2];
        for (int run = 0; run < 2; ++run) {
            ScratchDir dir;
            put(dir, "TEXT.TXT", text);
            put(dir, "RANDOM.DAT", random);
            put(dir, "MARKS.DAT", marks);
            put(dir, "RUNS.DAT", runs);
            put(dir, "LATE.TXT", late);
            put(dir, "LATER.TXT", later);
            std::vector<std::string> env = FIXED_NOW;
            env.push_back(run == 0 ? "YOL_THREADS=0" : "YOL_THREADS=2");
            RunResult res = run_yol({command, "G.HLP", "*.*"}, dir.path, "", env);
            EXPECT_EQ(res.status, 0) << res.out;
            help[run] = dir.read("G.HLP");
            if (std::string(command) == "OA") {
                EXPECT_NE(res.out.find(progress_line("Adding", "RANDOM.DAT", 2, 0)), std::string::npos) << res.out;
                EXPECT_NE(help[run].find(random), std::string::npos);
                EXPECT_NE(res.out.find("RUNS.DAT       Checking..<3>"), std::string::npos) << res.out;
                EXPECT_NE(res.out.find("LATE.TXT       Checking..<8>"), std::string::npos) << res.out;
                EXPECT_NE(res.out.find("LATER.TXT      Checking..<8>"), std::string::npos) << res.out;
            }
            RunResult tested = run_yol({command[2] == 'G' ? "TGSECRET" : "T", "G.HLP"}, dir.path);
            EXPECT_EQ(tested.status, 0) << tested.out;
        }
        EXPECT_TRUE(help[0] == help[1]) << "help files differ";
    }
}
