// The run command (X): stored scripts run through COMSPEC=/bin/sh in the
// current directory, and nothing of them is left behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <string>
#include <vector>

#include "../support/harness.h"
#include "workfiles/helpfile_fixture.h"

using namespace yoltest;

namespace {

const std::vector<std::string> SHELL = {"COMSPEC=/bin/sh"};

} // namespace

// The script runs in the current directory with its output after ours; a
// change of directory inside it changes nothing here, and the work file is
// gone. That "$HLPTEMP" reached the shell unexpanded shows in the run itself.
TEST(Run, StoredScriptRunsAndIsDeleted) {
    ScratchDir dir;
    dir.write("DEMO.HLP", build_help_file({{"SETUP.BAT", "echo ran > MARKER\necho hello\ncd /\n"}}));
    RunResult r = run_yol({"OX", "DEMO", "C:\\TOOLS\\SETUP.BAT"}, dir.path, "", SHELL);
    EXPECT_EQ(after_title(r.out), "Running: SETUP.BAT\nhello\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(dir.read("MARKER"), "ran\n");
    EXPECT_EQ(list_dir(dir.path), (std::vector<std::string>{"DEMO.HLP", "MARKER"}));
}

// A name without extension runs every whole entry of that name in file order;
// a piece is never run, and another extension is refused and counted.
TEST(Run, NameWithoutExtensionRunsEachMatchInFileOrder) {
    ScratchDir dir;
    dir.write("DEMO.HLP", build_help_file({
                              {"SETUP.BAT", "echo bat >> ORDER\n"},
                              {"SETUP.COM", "echo piece >> ORDER\n", 1},
                              {"SETUP.EXE", "echo exe >> ORDER\n"},
                              {"SETUP.TXT", "echo txt >> ORDER\n"},
                          }));
    RunResult r = run_yol({"OX", "DEMO", "SETUP", "NOPE"}, dir.path, "", SHELL);
    EXPECT_EQ(after_title(r.out),
              "Running: SETUP.BAT\nRunning: SETUP.EXE\nFile SETUP.TXT not .BAT, .COM, or .EXE\n"
              "File not found: NOPE\n");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(dir.read("ORDER"), "bat\nexe\n");
    EXPECT_EQ(list_dir(dir.path), (std::vector<std::string>{"DEMO.HLP", "ORDER"}));
}

TEST(Run, WithoutNamesEveryWholeEntryIsTried) {
    ScratchDir dir;
    dir.write("DEMO.HLP", build_help_file({{"README", "text\n"}, {"GO.BAT", "echo go > MARKER\n"}}));
    RunResult r = run_yol({"OX", "DEMO"}, dir.path, "", SHELL);
    EXPECT_EQ(after_title(r.out), "File README not .BAT, .COM, or .EXE\nRunning: GO.BAT\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(dir.read("MARKER"), "go\n");
}

TEST(Run, WithoutComspecNothingRunsAndTheWorkFileIsDeleted) {
    ScratchDir dir;
    dir.write("DEMO.HLP", build_help_file({{"SETUP.BAT", "echo ran > MARKER\n"}}));
    RunResult r = run_yol({"OX", "DEMO", "SETUP"}, dir.path);
    EXPECT_EQ(after_title(r.out), "Running: SETUP.BAT\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(list_dir(dir.path), std::vector<std::string>{"DEMO.HLP"});
}

// An interpreter that cannot be started is named and counted, with warnings
// on or off; the walk goes on, and the work file is deleted.
TEST(Run, AnInterpreterThatCannotStartIsNamedAndCounted) {
    ScratchDir dir;
    dir.write("DEMO.HLP", build_help_file({{"SETUP.BAT", "echo ran > MARKER\n"}, {"GO.BAT", "echo go\n"}}));
    for (const std::string comspec : {"/nonexistent/COMMAND.COM", "/etc/hostname", "/tmp", "nosuchsh"}) {
        for (const std::string command : {"OX", "OXW"}) {
            RunResult r = run_yol({command, "DEMO"}, dir.path, "", {"COMSPEC=" + comspec});
            const std::string cannot = "Cannot start the command interpreter " + comspec + "\n";
            EXPECT_EQ(after_title(r.out), "Running: SETUP.BAT\n" + cannot + "Running: GO.BAT\n" + cannot)
                << command << " " << comspec;
            EXPECT_EQ(r.status, 2);
            EXPECT_EQ(list_dir(dir.path), std::vector<std::string>{"DEMO.HLP"});
        }
    }
}

// A file of the work name is the user's: the run stops before touching it.
TEST(Run, ExistingWorkFileStopsTheRun) {
    ScratchDir dir;
    dir.write("DEMO.HLP", build_help_file({{"SETUP.BAT", "echo ran > MARKER\n"}}));
    dir.write("$HLPTEMP.BAT", "mine");
    RunResult r = run_yol({"OX", "DEMO", "SETUP"}, dir.path, "", SHELL);
    EXPECT_EQ(after_title(r.out), "File $HLPTEMP.BAT exists\n");
    EXPECT_EQ(r.err, "Abnormal program termination\r\n");
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(dir.read("$HLPTEMP.BAT"), "mine");
    EXPECT_FALSE(dir.exists("MARKER"));
}

// Without warnings a work file already there is written over and deleted
// afterwards, whatever its case, and the program written is the one run.
TEST(Run, WithoutWarningsAnExistingWorkFileIsWrittenOverAndRun) {
    for (std::string there : {"$HLPTEMP.BAT", "$hlptemp.bat"}) {
        ScratchDir dir;
        dir.write("DEMO.HLP", build_help_file({{"SETUP.BAT", "echo ran > MARKER\n"}}));
        dir.write(there, "mine");
        RunResult r = run_yol({"OXW", "DEMO", "SETUP.BAT"}, dir.path, "", SHELL);
        EXPECT_EQ(after_title(r.out), "Running: SETUP.BAT\n") << there;
        EXPECT_EQ(r.err, "") << there;
        EXPECT_EQ(r.status, 0) << there;
        EXPECT_EQ(dir.read("MARKER"), "ran\n") << there;
        EXPECT_EQ(list_dir(dir.path), (std::vector<std::string>{"DEMO.HLP", "MARKER"})) << there;
    }
}

// The directory the programs run in is the current one, whatever its name:
// one that no DOS path spells back (a trailing dot) beside one that it would.
TEST(Run, EveryProgramRunsInTheCurrentDirectoryWhateverItsName) {
    ScratchDir dir;
    ASSERT_EQ(::mkdir(dir.at("DD.").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(dir.at("DD").c_str(), 0755), 0);
    dir.write("DD/$HLPTEMP.BAT", "not to be touched");
    dir.write("DD./H.HLP", build_help_file({{"ONE.BAT", "pwd > ONE.OUT\n"}, {"TWO.BAT", "pwd > TWO.OUT\n"}}));
    RunResult r = run_yol({"OX", "H"}, dir.at("DD."), "", SHELL);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(list_dir(dir.at("DD.")), (std::vector<std::string>{"H.HLP", "ONE.OUT", "TWO.OUT"}));
    EXPECT_EQ(dir.read("DD./ONE.OUT"), dir.read("DD./TWO.OUT"));
    EXPECT_EQ(list_dir(dir.at("DD")), (std::vector<std::string>{"$HLPTEMP.BAT"}));
    EXPECT_EQ(dir.read("DD/$HLPTEMP.BAT"), "not to be touched");
}

// A help file named like the work file is never written over, warnings or not.
TEST(Run, HelpFileNamedLikeTheWorkFileIsNotWrittenOver) {
    for (const char* command : {"OX", "OWX"}) {
        ScratchDir dir;
        std::string help = build_help_file({{"SETUP.BAT", "echo ran > MARKER\n"}});
        dir.write("$HLPTEMP.BAT", help);
        RunResult r = run_yol({command, "$HLPTEMP.BAT", "SETUP.BAT"}, dir.path, "", SHELL);
        EXPECT_EQ(r.status, 3) << command << r.out;
        EXPECT_NE(r.out.find("File $HLPTEMP.BAT exists\n"), std::string::npos) << command << r.out;
        EXPECT_TRUE(dir.read("$HLPTEMP.BAT") == help) << command;
        EXPECT_FALSE(dir.exists("MARKER")) << command;
    }
}

// Any other interpreter gets the DOS command tail: the switch "/c" and the
// work name without extension, nothing for the stored program.
TEST(Run, OtherInterpretersGetTheDosCommandTail) {
    ScratchDir dir;
    dir.write("DEMO.HLP", build_help_file({{"SETUP.EXE", "binary"}}));
    dir.write("COMMAND.COM", "#!/bin/sh\nprintf '%s|' \"$@\" > ARGS\n");
    std::filesystem::permissions(dir.at("COMMAND.COM"), std::filesystem::perms::owner_all);
    RunResult r = run_yol({"OX", "DEMO", "SETUP"}, dir.path, "", {"COMSPEC=" + dir.at("COMMAND.COM")});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(dir.read("ARGS"), "/c|$HLPTEMP|");
    EXPECT_FALSE(dir.exists("$HLPTEMP.EXE"));
}
