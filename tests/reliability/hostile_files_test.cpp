// Files that are not what a command expects: a help file that is a pipe, a
// device or a directory, the temporary copy's name taken, a directory that
// cannot be written, a help file that cannot be read, files that vanish or
// shrink while the command waits. Each run ends with a clear message and
// leaves every file of the user as it was.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "helpfile/entry_walk.h"
#include "support/harness.h"
#include "workfiles/helpfile_fixture.h"

using namespace yoltest;

namespace {

// Runs under a time limit, so that a read that would never end shows as
// status 124 instead of hanging the suite.
RunResult run_bounded(const ScratchDir& dir, const std::string& args, const std::string& prefix = "") {
    std::string script = prefix + "exec timeout 10 '" + std::string(YOL_BINARY) + "' " + args;
    return run_yol({"-c", script}, dir.path, "", {}, "/bin/sh");
}

bool is_kind(const std::string& path, mode_t kind) {
    struct stat st{};
    return ::lstat(path.c_str(), &st) == 0 && (st.st_mode & S_IFMT) == kind;
}

// Makes a pipe, a directory, or a symbolic link to `target`.
int make_node(const std::string& path, mode_t type, const std::string& target = "/dev/zero") {
    if (type == S_IFIFO) return ::mkfifo(path.c_str(), 0644);
    if (type == S_IFDIR) return ::mkdir(path.c_str(), 0755);
    return ::symlink(target.c_str(), path.c_str());
}

const std::string GUIDE = build_help_file({{"OLD.TXT", "old entry\r\n"}});

} // namespace

TEST(HostileFiles, HelpFileThatIsNoRegularFileIsNeitherReadNorReplaced) {
    struct Kind {
        const char* name;
        mode_t type;
    } kinds[] = {{"fifo", S_IFIFO}, {"device", S_IFLNK}, {"directory", S_IFDIR}};
    // The read-only commands say they cannot read it (only L counts that);
    // the changing ones refuse to replace it.
    struct Command {
        const char* args;
        const char* message;
        int status;
    } commands[] = {
        {"L GUIDE", "Cannot Read File: GUIDE.HLP\n", 1},
        {"OT GUIDE", "Cannot Read File: GUIDE.HLP\n", 0},
        {"OE GUIDE", "Cannot Read File: GUIDE.HLP\n", 0},
        {"OA GUIDE NEW.TXT", "GUIDE.HLP not a help file.\n", 1},
        {"OM GUIDE NEW.TXT", "GUIDE.HLP not a help file.\n", 1},
        {"OD GUIDE NEW.TXT", "GUIDE.HLP not a help file.\n", 1},
        {"OB GUIDE NEW.TXT", "GUIDE.HLP not a help file.\n", 1},
    };
    for (const Kind& k : kinds) {
        for (const Command& c : commands) {
            ScratchDir dir;
            std::string help = dir.at("GUIDE.HLP");
            ASSERT_EQ(make_node(help, k.type), 0);
            dir.write("NEW.TXT", "new file\r\n");
            RunResult r = run_bounded(dir, c.args);
            std::string where = std::string(k.name) + ": " + c.args;
            EXPECT_EQ(r.status, c.status) << where << r.out;
            EXPECT_NE(r.out.find(c.message), std::string::npos) << where << r.out;
            EXPECT_TRUE(is_kind(help, k.type)) << where;
            EXPECT_TRUE(dir.exists("NEW.TXT")) << where;
            EXPECT_FALSE(dir.exists("GUIDE.$$$")) << where;
        }
    }
}

// The name of the temporary copy is taken by something that is not a file of
// this program: it is not written through, and the old help file stays.
TEST(HostileFiles, TemporaryNameTakenRefusesTheCopy) {
    struct Kind {
        const char* name;
        mode_t type;
    } kinds[] = {{"directory", S_IFDIR}, {"fifo", S_IFIFO}, {"link", S_IFLNK}};
    for (const Kind& kind : kinds) {
        for (const char* args : {"OA GUIDE NEW.TXT", "OU GUIDE NEW.TXT", "OD GUIDE OLD.TXT"}) {
            ScratchDir dir;
            dir.write("GUIDE.HLP", GUIDE);
            dir.write("NEW.TXT", "new file\r\n");
            dir.write("VICTIM", "not to be touched");
            std::string temp = dir.at("GUIDE.$$$");
            ASSERT_EQ(make_node(temp, kind.type, dir.at("VICTIM")), 0);
            RunResult r = run_bounded(dir, args);
            std::string where = std::string(kind.name) + ": " + args;
            EXPECT_EQ(r.status, 1) << where << r.out;
            EXPECT_NE(r.out.find("Cannot create copy: GUIDE.$$$\n"), std::string::npos) << where << r.out;
            EXPECT_EQ(dir.read("GUIDE.HLP"), GUIDE) << where;
            EXPECT_EQ(dir.read("VICTIM"), "not to be touched") << where;
            EXPECT_TRUE(dir.exists("NEW.TXT")) << where;
        }
    }
}

// A help file named $HLPTEMP in the current directory: its copy would be the
// packer's work file, emptied and deleted under the command. A command that
// packs refuses the copy and leaves the old help file; elsewhere, or for a
// command that packs nothing, the name is like any other.
TEST(HostileFiles, CopyNamedLikeThePackersWorkFileIsRefused) {
    for (const char* args : {"OA '$HLPTEMP' NEW.TXT", "OU '$hlptemp' NEW.TXT", "OM '$HLPTEMP' NEW.TXT"}) {
        ScratchDir dir;
        dir.write("$HLPTEMP.HLP", GUIDE);
        dir.write("NEW.TXT", "new file\r\n");
        RunResult r = run_bounded(dir, args);
        EXPECT_EQ(r.status, 1) << args << r.out;
        EXPECT_NE(r.out.find("Cannot create copy: $HLPTEMP.$$$\n"), std::string::npos) << args << r.out;
        EXPECT_EQ(dir.read("$HLPTEMP.HLP"), GUIDE) << args;
        EXPECT_EQ(list_dir(dir.path), (std::vector<std::string>{"$HLPTEMP.HLP", "NEW.TXT"})) << args;
    }
    ScratchDir dir;
    ASSERT_EQ(::mkdir(dir.at("SUB").c_str(), 0755), 0);
    dir.write("SUB/$HLPTEMP.HLP", GUIDE);
    dir.write("NEW.TXT", "new file\r\n");
    EXPECT_EQ(run_bounded(dir, "OA 'SUB/$HLPTEMP' NEW.TXT").status, 0);
    EXPECT_EQ(run_bounded(dir, "OD 'SUB/$HLPTEMP' NEW.TXT").status, 0);
    EXPECT_EQ(run_bounded(dir, "OT 'SUB/$HLPTEMP'").status, 0);
    dir.write("$HLPTEMP.HLP", GUIDE);
    EXPECT_EQ(run_bounded(dir, "OD '$HLPTEMP' OLD.TXT").status, 0);
    EXPECT_EQ(run_bounded(dir, "OT '$HLPTEMP'").status, 0);
}

// A help file whose copy would be the help file itself (its extension is
// .$$$, or its copy's name is a hard link to it): the copy is refused, the
// help file stays whole; readers work on it as on any other.
TEST(HostileFiles, CopyThatWouldBeTheHelpFileItselfIsRefused) {
    for (const char* args : {"OD 'G.$$$' OLD.TXT", "OA 'G.$$$' NEW.TXT", "OM 'g.$$$' NEW.TXT"}) {
        ScratchDir dir;
        dir.write("G.$$$", GUIDE);
        dir.write("NEW.TXT", "new file\r\n");
        RunResult r = run_bounded(dir, args);
        EXPECT_EQ(r.status, 1) << args << r.out;
        EXPECT_NE(r.out.find("Cannot create copy: "), std::string::npos) << args << r.out;
        EXPECT_EQ(dir.read("G.$$$"), GUIDE) << args;
        EXPECT_TRUE(dir.exists("NEW.TXT")) << args;
        EXPECT_EQ(run_bounded(dir, "OT 'G.$$$'").status, 0) << args;
    }
    ScratchDir dir;
    dir.write("GUIDE.HLP", GUIDE);
    dir.write("NEW.TXT", "new file\r\n");
    ASSERT_EQ(::link(dir.at("GUIDE.HLP").c_str(), dir.at("GUIDE.$$$").c_str()), 0);
    RunResult r = run_bounded(dir, "OA GUIDE NEW.TXT");
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("Cannot create copy: GUIDE.$$$\n"), std::string::npos) << r.out;
    EXPECT_EQ(dir.read("GUIDE.HLP"), GUIDE);
}

// A directory that refuses new files. The tests may run as root, for whom
// permissions stop nothing: the directory is made immutable, else the test is
// skipped.
TEST(HostileFiles, UnwritableDirectoryLeavesEverythingAsItWas) {
    ScratchDir dir;
    ASSERT_EQ(::mkdir(dir.at("RO").c_str(), 0755), 0);
    write_file(dir.at("RO/GUIDE.HLP"), GUIDE);
    write_file(dir.at("RO/NEW.TXT"), "new file\r\n");
    std::string ro = dir.at("RO");
    if (std::system(("chattr +i '" + ro + "' 2>/dev/null").c_str()) != 0 ||
        ::mkdir((ro + "/PROBE").c_str(), 0755) == 0) {
        ::rmdir((ro + "/PROBE").c_str());
        std::system(("chattr -i '" + ro + "' 2>/dev/null").c_str());
        GTEST_SKIP() << "cannot make a directory unwritable here (chattr +i not available)";
    }
    const char* commands[] = {"OA GUIDE NEW.TXT", "OU GUIDE NEW.TXT", "OF GUIDE NEW.TXT",
                              "OM GUIDE NEW.TXT", "OD GUIDE OLD.TXT", "OB FRESH NEW.TXT"};
    for (const char* args : commands) {
        RunResult r = run_bounded(dir, args, "cd RO && ");
        const char* copy = args[1] == 'B' ? "FRESH.$$$" : "GUIDE.$$$";
        EXPECT_EQ(r.status, 1) << args << r.out;
        EXPECT_NE(r.out.find(std::string("Cannot create copy: ") + copy + "\n"), std::string::npos) << args << r.out;
        EXPECT_EQ(read_file(ro + "/GUIDE.HLP"), GUIDE) << args;
        EXPECT_EQ(list_dir(ro), (std::vector<std::string>{"GUIDE.HLP", "NEW.TXT"})) << args;
    }
    // Help file elsewhere, the current directory unwritable: the packer's
    // work file cannot be made, which stops the run; the help file stays.
    RunResult r = run_bounded(dir, "OA ../OUT/GUIDE NEW.TXT", "mkdir OUT && cp RO/GUIDE.HLP OUT/ && cd RO && ");
    EXPECT_EQ(r.status, 3) << r.out;
    EXPECT_NE(r.out.find("\nCannot Open Temporary File $HLPTEMP.$$$\n"), std::string::npos) << r.out;
    EXPECT_EQ(read_file(dir.at("OUT/GUIDE.HLP")), GUIDE);
    std::system(("chattr -i '" + ro + "'").c_str());
}

// A help file its user may not read is not replaced by a new one holding
// only the files added now.
TEST(HostileFiles, UnreadableHelpFileIsNotReplaced) {
    ScratchDir dir;
    dir.write("GUIDE.HLP", GUIDE);
    dir.write("NEW.TXT", "new file\r\n");
    ::chmod(dir.path.c_str(), 0777);
    ::chmod(dir.at("GUIDE.HLP").c_str(), 0200);
    const std::string as_nobody = "exec setpriv --reuid=65534 --regid=65534 --clear-groups ";
    RunResult probe = run_yol({"-c", as_nobody + "cat GUIDE.HLP"}, dir.path, "", {}, "/bin/sh");
    if (probe.status == 0 || probe.err.find("Permission denied") == std::string::npos)
        GTEST_SKIP() << "cannot run as another user here (setpriv): " << probe.err;
    for (const char* args : {"OA GUIDE NEW.TXT", "OD GUIDE OLD.TXT"}) {
        RunResult r = run_yol({"-c", as_nobody + "'" + YOL_BINARY + "' " + args}, dir.path, "", {}, "/bin/sh");
        EXPECT_EQ(r.status, 1) << args << r.out;
        EXPECT_NE(r.out.find("Cannot Read File: GUIDE.HLP\n"), std::string::npos) << args << r.out;
        EXPECT_EQ(dir.read("GUIDE.HLP"), GUIDE) << args;
        EXPECT_FALSE(dir.exists("GUIDE.$$$")) << args;
    }
}

// Files found by the search change before they are read: the run is held at
// the lock of the help file's directory (taken after the search) while one
// file is deleted and another cut short.
TEST(HostileFiles, FilesThatVanishOrShrinkAfterTheSearch) {
    ScratchDir dir;
    dir.write("A.DAT", std::string(5000, 'a'));
    dir.write("B.DAT", std::string(5000, 'b'));
    dir.write("C.DAT", std::string(30000, 'c'));
    std::string script =
        "flock -o . sh -c '\"$0\" OM GUIDE \"*.DAT\" > RUN.OUT & echo $! > RUN.PID; "
        "until readlink /proc/$!/fd/* | grep -qx \"$PWD\"; do sleep 0.01; done; "
        "rm B.DAT; truncate -s 7 C.DAT' '" + std::string(YOL_BINARY) + "'; "
        "while kill -0 $(cat RUN.PID) 2>/dev/null; do sleep 0.01; done";
    RunResult r = run_yol({"-c", script}, dir.path, "", {}, "/bin/sh");
    ASSERT_EQ(r.status, 0) << r.err;
    std::string out = dir.read("RUN.OUT");
    EXPECT_NE(out.find("Cannot read: B.DAT\n"), std::string::npos) << out;
    ASSERT_EQ(entry_names(dir.read("GUIDE.HLP")), (std::vector<std::string>{"A.DAT", "C.DAT"}));
    RunResult test = run_yol({"OT", "GUIDE"}, dir.path);
    EXPECT_EQ(test.status, 0) << test.out;
    RunResult c = run_yol({"OP", "GUIDE", "C.DAT"}, dir.path);
    EXPECT_NE(c.out.find("\n\nccccccc\f"), std::string::npos) << c.out;
    // Both stored files were moved; nothing else is left behind.
    EXPECT_EQ(list_dir(dir.path), (std::vector<std::string>{"GUIDE.HLP", "RUN.OUT", "RUN.PID"}));
}
