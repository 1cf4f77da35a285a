// Extract (E), print (P), help (H) and the restore walk, run through the
// program in a scratch directory.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "../support/harness.h"
#include "workfiles/helpfile_fixture.h"

using namespace yoltest;

namespace {

const std::vector<std::string> VECTOR_ENTRIES = {"RANDOM", "RUNS", "SHORT", "SKEWED", "TEXT"};

} // namespace

TEST(Extract, EveryEntryOfBothLayoutsMatchesItsInputWithItsDate) {
    for (const char* help : {"GUIDE.HLP", "SHORT.HLP"}) {
        SCOPED_TRACE(help);
        ScratchDir dir;
        dir.write(help, test_data(help));
        RunResult r = run_yol({"oe", help}, dir.path);
        EXPECT_EQ(r.status, 0) << r.out;
        std::string progress;
        for (const std::string& name : VECTOR_ENTRIES) {
            progress += "Extracting: " + name + ".DAT\n";
            EXPECT_TRUE(dir.read(name + ".DAT") == test_data(name + ".in")) << name;
            EXPECT_EQ(mtime_of(dir.at(name + ".DAT")), FIXTURE_EPOCH) << name;
        }
        EXPECT_EQ(after_title(r.out), progress);
    }
}

// The directory part of a name says where its entries go; an entry is taken
// once, for the first name it matches, so a later name can stay unmatched.
TEST(Extract, NamesWriteIntoTheirDirectoryAndTheFirstMatchWins) {
    ScratchDir dir;
    dir.write("GUIDE.HLP", test_data("GUIDE.HLP"));
    std::filesystem::create_directory(dir.at("OUT"));
    RunResult r = run_yol({"OE", "GUIDE", "OUT\\S*.DAT", "SHORT.DAT", "TEXT.DAT"}, dir.path);
    EXPECT_EQ(after_title(r.out), "Extracting: SHORT.DAT\nExtracting: SKEWED.DAT\nExtracting: TEXT.DAT\n\n");
    EXPECT_EQ(r.status, 1);  // SHORT.DAT as the second name found nothing
    EXPECT_TRUE(dir.read("OUT/SHORT.DAT") == test_data("SHORT.in"));
    EXPECT_TRUE(dir.read("OUT/SKEWED.DAT") == test_data("SKEWED.in"));
    EXPECT_TRUE(dir.read("TEXT.DAT") == test_data("TEXT.in"));
    EXPECT_FALSE(dir.exists("SHORT.DAT"));
    EXPECT_FALSE(dir.exists("RANDOM.DAT"));
    EXPECT_FALSE(dir.exists("OUT/TEXT.DAT"));
}

// The report itself goes to the screen; the standard output gets one line end
// per name, and the count follows the progress switch.
TEST(Extract, NamesNotFoundAreCountedWithProgressOn) {
    struct Case {
        const char* command;
        const char* out;
        int status;
    } cases[] = {
        {"OE", "Extracting: TEXT.DAT\n\n\n", 2},
        {"OEN", "\n\n", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        ScratchDir dir;
        dir.write("GUIDE.HLP", test_data("GUIDE.HLP"));
        RunResult r = run_yol({c.command, "GUIDE", "NOPE.TXT", "TEXT.DAT", "C:\\DOCS\\ALSO.NOT"}, dir.path);
        EXPECT_EQ(after_title(r.out), c.out);
        EXPECT_EQ(r.status, c.status);
        EXPECT_TRUE(dir.exists("TEXT.DAT"));
    }
}

// Names beyond the 25 of a fixed table still match and are still reported.
TEST(Extract, EveryNameTakesPartBeyondTwentyFive) {
    ScratchDir dir;
    dir.write("GUIDE.HLP", test_data("GUIDE.HLP"));
    std::vector<std::string> args = {"OE", "GUIDE"};
    for (int i = 0; i < 26; ++i) args.push_back("NOPE" + std::to_string(i));
    args.push_back("TEXT.DAT");
    args.push_back("LAST");
    RunResult r = run_yol(args, dir.path);
    EXPECT_EQ(after_title(r.out), "Extracting: TEXT.DAT\n" + std::string(27, '\n'));
    EXPECT_EQ(r.status, 27);
    EXPECT_TRUE(dir.exists("TEXT.DAT"));
}

TEST(Extract, MissingHelpFileEndsWithoutCountOrReport) {
    ScratchDir dir;
    RunResult r = run_yol({"OE", "NONE", "X.TXT"}, dir.path);
    EXPECT_EQ(after_title(r.out), "Cannot Read File: NONE.HLP\n");
    EXPECT_EQ(r.status, 0);
}

TEST(Extract, OverwriteQuestionTakesTheFirstLetterAndEndsAtEndOfInput) {
    const std::string question = "WARNING: SHORT.DAT already exists!  Overwrite it (y/n)? ";
    const std::string again = "  Overwrite it (y/n)? ";
    const std::string kept = "SHORT.DAT not extracted.\n";
    struct Case {
        const char* input;
        std::string out;
        bool overwritten;
    } cases[] = {
        {"y\n", question, true},
        {"Yes please\n", question, true},
        {"n\n", question + kept, false},
        {"N\n", question + kept, false},
        {"maybe\n\nY\n", question + again + again, true},
        {"what\n", question + again + kept, false},  // then the end of the input
        {"", question + kept, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        ScratchDir dir;
        dir.write("GUIDE.HLP", test_data("GUIDE.HLP"));
        dir.write("SHORT.DAT", "old");
        RunResult r = run_yol({"OE", "GUIDE", "SHORT.DAT"}, dir.path, c.input);
        EXPECT_EQ(after_title(r.out), "Extracting: SHORT.DAT\n" + c.out);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(dir.read("SHORT.DAT"), c.overwritten ? test_data("SHORT.in") : "old");
    }
}

TEST(Extract, WarningsOffOverwritesWithoutAsking) {
    ScratchDir dir;
    dir.write("GUIDE.HLP", test_data("GUIDE.HLP"));
    dir.write("SHORT.DAT", "old");
    RunResult r = run_yol({"OEW", "GUIDE", "SHORT.DAT"}, dir.path);
    EXPECT_EQ(after_title(r.out), "Extracting: SHORT.DAT\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(dir.read("SHORT.DAT"), test_data("SHORT.in"));
}

// A CRC mismatch is counted, and what was unpacked stays with the entry's
// date; the next entry is taken as usual.
TEST(Extract, CrcErrorLeavesTheFileInPlace) {
    ScratchDir dir;
    dir.write("BAD.HLP", build_help_file({{"BAD.TXT", "damaged text\n", 0, true}, {"GOOD.TXT", "fine\n"}}));
    RunResult r = run_yol({"OE", "BAD"}, dir.path);
    EXPECT_EQ(after_title(r.out), "Extracting: BAD.TXT\nCRC Error (BAD.TXT)\nExtracting: GOOD.TXT\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(dir.read("BAD.TXT"), "damaged text\n");
    EXPECT_EQ(mtime_of(dir.at("BAD.TXT")), FIXTURE_EPOCH);
    EXPECT_EQ(dir.read("GOOD.TXT"), "fine\n");
}

// Print: the entries in file order, each followed by a form feed, bytes
// unchanged (no line-end translation).
TEST(Extract, PrintWritesEntriesAndFormFeeds) {
    ScratchDir dir;
    dir.write("GUIDE.HLP", test_data("GUIDE.HLP"));
    RunResult r = run_yol({"OP", "GUIDE", "SHORT.DAT", "RUNS.DAT"}, dir.path);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(after_title(r.out) == test_data("RUNS.in") + "\f" + test_data("SHORT.in") + "\f");
    EXPECT_EQ(list_dir(dir.path), std::vector<std::string>{"GUIDE.HLP"});
}

// Entry names come from the file: none may leave the directory, none may be
// empty, and each refusal is counted while the walk goes on.
TEST(Extract, HostileEntryNamesAreRefused) {
    ScratchDir dir;
    std::filesystem::create_directory(dir.at("WORK"));
    dir.write("WORK/EVIL.HLP", build_help_file({
                                   {"../ESCAPE", "x"},
                                   {"/TMP/ABS", "x"},
                                   {"SUB\\X.TXT", "x"},
                                   {"C:X.TXT", "x"},
                                   {"..", "x"},
                                   {"", "x"},
                                   {"BELL\x07.TXT", "x"},
                                   {"GOOD.TXT", "good\n"},
                               }));
    RunResult r = run_yol({"OE", "EVIL"}, dir.at("WORK"));
    for (const char* name : {"../ESCAPE", "/TMP/ABS", "SUB\\X.TXT", "C:X.TXT", "..", "", "BELL\x07.TXT"})
        EXPECT_NE(r.out.find(std::string("Cannot create ") + name + "\n"), std::string::npos) << name;
    EXPECT_EQ(r.status, 7);
    EXPECT_EQ(list_dir(dir.path), std::vector<std::string>{"WORK"});
    EXPECT_EQ(list_dir(dir.at("WORK")), (std::vector<std::string>{"EVIL.HLP", "GOOD.TXT"}));
    EXPECT_FALSE(std::filesystem::exists("/tmp/ABS"));
}

// A symbolic link in the way is never written through: not after the
// question, not without it, not when it points at nothing yet. A plain file
// of the same name is overwritten as usual.
TEST(Extract, NoFileIsWrittenThroughASymbolicLink) {
    struct Case {
        const char* command;
        const char* input;
        bool dangling;
        const char* out;
        int status;
    } cases[] = {
        {"OE", "y\n", false,
         "Extracting: LINK.TXT\nWARNING: LINK.TXT already exists!  Overwrite it (y/n)? Cannot create LINK.TXT\n", 1},
        {"OEW", "", false, "Extracting: LINK.TXT\n", 0},
        {"OE", "", true, "Extracting: LINK.TXT\nCannot create LINK.TXT\n", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.command) + (c.dangling ? " dangling" : ""));
        ScratchDir dir;
        std::filesystem::create_directory(dir.at("WORK"));
        dir.write("WORK/LINK.HLP", build_help_file({{"LINK.TXT", "written\n"}}));
        if (!c.dangling) dir.write("TARGET.TXT", "original");
        std::filesystem::create_symlink("../TARGET.TXT", dir.at("WORK/LINK.TXT"));
        RunResult r = run_yol({c.command, "LINK"}, dir.at("WORK"), c.input);
        EXPECT_EQ(after_title(r.out), c.out);
        EXPECT_EQ(r.status, c.status);
        if (c.dangling) EXPECT_FALSE(dir.exists("TARGET.TXT"));
        else EXPECT_EQ(dir.read("TARGET.TXT"), "original");
        EXPECT_TRUE(std::filesystem::is_symlink(dir.at("WORK/LINK.TXT")));
    }
}

// An entry named like the help file itself would truncate the file being read.
TEST(Extract, TheHelpFileBeingReadIsNeverOverwritten) {
    ScratchDir dir;
    std::string help = build_help_file({{"SELF.HLP", "not a help file\n"}, {"ZED.TXT", "z\n"}});
    dir.write("SELF.HLP", help);
    RunResult r = run_yol({"OEW", "SELF"}, dir.path);
    EXPECT_EQ(after_title(r.out), "Extracting: SELF.HLP\nExtracting: ZED.TXT\n");
    EXPECT_TRUE(dir.read("SELF.HLP") == help);
    EXPECT_EQ(dir.read("ZED.TXT"), "z\n");
}

// Help mode: each topic goes through a temporary file that is gone after the
// viewer returns; a file already holding the first temporary name is kept.
TEST(Extract, HelpModeLeavesNoTemporaryFileAndKeepsExistingOnes) {
    ScratchDir dir;
    dir.write("GUIDE.HLP", test_data("GUIDE.HLP"));
    dir.write("TMPAA.AAA", "mine");
    RunResult r = run_yol({"H", "GUIDE", "SHORT.DAT"}, dir.path);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(dir.read("TMPAA.AAA"), "mine");
    EXPECT_EQ(list_dir(dir.path), (std::vector<std::string>{"GUIDE.HLP", "TMPAA.AAA"}));

    // A directory or a link holding a name takes it just as well.
    ScratchDir other;
    other.write("GUIDE.HLP", test_data("GUIDE.HLP"));
    std::filesystem::create_directory(other.at("TMPAA.AAA"));
    std::filesystem::create_symlink("nowhere", other.at("TMPAA.AAB"));
    r = run_yol({"OH", "GUIDE", "SHORT.DAT"}, other.path);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out.find("Cannot create"), std::string::npos) << r.out;
    EXPECT_EQ(list_dir(other.path), (std::vector<std::string>{"GUIDE.HLP", "TMPAA.AAA", "TMPAA.AAB"}));
}

// A current directory that takes no file (here one taken away under the
// run, as no permission keeps root out) still shows the topic: its file goes
// to a directory of the user's own among the temporary files, and both are
// gone afterwards.
TEST(Extract, HelpModeShowsTopicsWhereTheCurrentDirectoryTakesNoFile) {
    ScratchDir dir, tmp;
    dir.write("GUIDE.HLP", test_data("GUIDE.HLP"));
    ASSERT_EQ(::mkdir(dir.at("gone").c_str(), 0755), 0);
    const std::string run = "rmdir \"$PWD\" && exec " YOL_BINARY " OH " + dir.at("GUIDE") + " SHORT.DAT";
    RunResult r = run_yol({"-c", run}, dir.at("gone"), "", {"TMPDIR=" + tmp.path}, "/bin/sh");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(list_dir(tmp.path), std::vector<std::string>{});

    // Where neither takes it, the usual message.
    ASSERT_EQ(::mkdir(dir.at("gone").c_str(), 0755), 0);
    r = run_yol({"-c", run}, dir.at("gone"), "", {"TMPDIR=" + dir.at("none")}, "/bin/sh");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Cannot create TMPAA.AAA\n");

    // Without O too: a topic not shown is an error of the run.
    ASSERT_EQ(::mkdir(dir.at("gone").c_str(), 0755), 0);
    const std::string without_o = "rmdir \"$PWD\" && exec " YOL_BINARY " H " + dir.at("GUIDE") + " SHORT.DAT";
    r = run_yol({"-c", without_o}, dir.at("gone"), "", {"TMPDIR=" + dir.at("none")}, "/bin/sh");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Cannot create TMPAA.AAA\n");
}

// A topic not found is told on the screen with a wait for a key; it counts
// even with progress lines off (H without O has them off).
TEST(Extract, HelpTopicNotFoundIsCountedAndWaitsForAKey) {
    ScratchDir dir;
    dir.write("GUIDE.HLP", test_data("GUIDE.HLP"));
    RunResult r = run_yol({"H", "GUIDE", "NOSUCH", "ALSO"}, dir.path, std::string("\0\x3Bx", 3));
    EXPECT_EQ(r.out, "\n\n");
    EXPECT_EQ(r.status, 2);
}

// Restore of a set that fitted on one diskette, from a fixed disk: no prompt,
// entries not asked for are listed as skipped.
TEST(Extract, RestoreSkipsEntriesNotAskedFor) {
    ScratchDir dir;
    dir.write("GUIDE.HLP", test_data("GUIDE.HLP"));
    RunResult r = run_yol({"OR", "GUIDE", "S*.DAT"}, dir.path);
    EXPECT_EQ(after_title(r.out),
              " Skipping:  RANDOM.DAT\n Skipping:  RUNS.DAT\n Restoring: SHORT.DAT\n Restoring: SKEWED.DAT\n"
              " Skipping:  TEXT.DAT\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(dir.read("SKEWED.DAT") == test_data("SKEWED.in"));
}

// A piece that continues on a next diskette which cannot be had ends the run;
// the part already written stays. Extract takes the same piece alone.
TEST(Extract, PieceWithoutItsNextDiskette) {
    ScratchDir dir;
    dir.write("SET.HLP", build_help_file({{"BIG.DAT", "first half ", 1}}, 1, 1));
    RunResult r = run_yol({"OR", "SET"}, dir.path);
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.out.find("\nExt Err 2\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "Abnormal program termination\r\n");
    // What was joined stays, not under the entry's name, which only a whole
    // file takes.
    EXPECT_FALSE(dir.exists("BIG.DAT"));
    EXPECT_EQ(dir.partial("BIG.DAT"), "first half ");

    ScratchDir plain;
    plain.write("SET.HLP", build_help_file({{"BIG.DAT", "first half ", 1}}, 1, 1));
    r = run_yol({"OE", "SET"}, plain.path);
    EXPECT_EQ(after_title(r.out), "Extracting: BIG.DAT\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(plain.read("BIG.DAT"), "first half ");
}
