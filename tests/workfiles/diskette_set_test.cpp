// Restore over a set of diskettes: the program is driven like a user at the
// prompt, who puts the next diskette's help file in the drive before pressing
// a key.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "../support/harness.h"
#include "diskette_runner.h"
#include "helpfile_fixture.h"

using namespace yoltest;

namespace {

const std::string PROMPT = "Press Any Key When Ready ";

struct SetRun {
    std::string out;
    int status = -1;
    int prompts = 0;
};

// Runs the program; at the n-th diskette prompt it writes `diskettes[n]` as
// the help file of drive A (when there is one) and presses a key.
SetRun run_with_diskettes(const std::vector<std::string>& args, const std::string& cwd,
                          const std::string& drive_dir, const std::vector<std::string>& diskettes) {
    int in_pipe[2], out_pipe[2];
    if (pipe(in_pipe) != 0 || pipe(out_pipe) != 0) return {};
    std::string drive_env = "YOL_DRIVE_A=" + drive_dir + ",removable";
    pid_t pid = fork();
    if (pid == 0) {
        setsid();
        dup2(in_pipe[0], 0);
        dup2(out_pipe[1], 1);
        int null_fd = open("/dev/null", O_WRONLY);
        dup2(null_fd, 2);
        for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1]}) close(fd);
        if (chdir(cwd.c_str()) != 0) _exit(126);
        std::vector<std::string> env = {"PATH=/usr/bin:/bin", "TZ=UTC", drive_env};
        std::vector<char*> argv = {const_cast<char*>(YOL_BINARY)};
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        execve(YOL_BINARY, argv.data(), envp.data());
        _exit(127);
    }
    close(in_pipe[0]);
    close(out_pipe[1]);
    SetRun run;
    std::size_t answered = 0;
    for (;;) {
        pollfd p{out_pipe[0], POLLIN, 0};
        if (poll(&p, 1, 10000) <= 0) {  // a run that hangs fails, it does not block the suite
            kill(pid, SIGKILL);
            break;
        }
        char buf[4096];
        ssize_t k = read(out_pipe[0], buf, sizeof buf);
        if (k <= 0) break;
        run.out.append(buf, static_cast<std::size_t>(k));
        std::size_t seen = 0;
        for (std::size_t at = run.out.find(PROMPT); at != std::string::npos; at = run.out.find(PROMPT, at + 1))
            ++seen;
        while (answered < seen) {
            if (answered < diskettes.size()) write_file(drive_dir + "/SET.HLP", diskettes[answered]);
            ++answered;
            if (write(in_pipe[1], "k", 1) != 1) break;
        }
    }
    close(in_pipe[1]);
    close(out_pipe[0]);
    int st = 0;
    waitpid(pid, &st, 0);
    run.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    run.prompts = static_cast<int>(answered);
    return run;
}

} // namespace

// Without names the whole set comes back: an entry cut over two diskettes is
// joined, and a diskette that ends with a whole entry leads on to the next.
TEST(DisketteSet, RestoreJoinsPiecesAndFollowsEveryDiskette) {
    ScratchDir dir;
    std::filesystem::create_directory(dir.at("A"));
    std::vector<std::string> set = {
        build_help_file({{"ONE.TXT", "one\n"}, {"BIG.DAT", "first half ", 1, false, 23}}, 1, 1),
        build_help_file({{"BIG.DAT", "second half\n", 2, false, 23}, {"TWO.TXT", "two\n"}}, 2, 1),
        build_help_file({{"THREE.TXT", "three\n"}}, 3, 2),
    };
    SetRun r = run_with_diskettes({"OR", "A:SET"}, dir.path, dir.at("A"), set);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.prompts, 3);
    EXPECT_EQ(dir.read("ONE.TXT"), "one\n");
    EXPECT_EQ(dir.read("BIG.DAT"), "first half second half\n");
    EXPECT_EQ(mtime_of(dir.at("BIG.DAT")), FIXTURE_EPOCH);
    EXPECT_EQ(dir.read("TWO.TXT"), "two\n");
    EXPECT_EQ(dir.read("THREE.TXT"), "three\n");
    EXPECT_NE(r.out.find(" Restoring: ONE.TXT\n"), std::string::npos) << r.out;
}

// A next diskette that does not continue the cut entry ends the run, and
// what was joined so far stays on the disk.
TEST(DisketteSet, JoinStopsWhenTheNextDisketteHoldsAnotherEntry) {
    ScratchDir dir;
    std::filesystem::create_directory(dir.at("A"));
    std::vector<std::string> set = {
        build_help_file({{"BIG.DAT", "first half ", 1, false, 23}}, 1, 1),
        build_help_file({{"OTHER.DAT", "second half\n", 2}}, 2, 2),
    };
    SetRun r = run_with_diskettes({"OR", "A:SET"}, dir.path, dir.at("A"), set);
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.out.find("\nExt Err 5\n"), std::string::npos) << r.out;
    EXPECT_FALSE(dir.exists("BIG.DAT"));
    EXPECT_EQ(dir.partial("BIG.DAT"), "first half ");
}

// The layout is each diskette's own: a foreign help file without preamble
// offered at the prompt for diskette 1, and again in the middle of a cut
// entry at the prompt for diskette 2, is refused by its number, and the
// right diskettes after it are read in their layout.
TEST(DisketteSet, AForeignShortFileAtThePromptChangesNothingForTheNextDiskettes) {
    ScratchDir dir;
    std::filesystem::create_directory(dir.at("A"));
    const std::string foreign = test_data("SHORT.HLP");
    std::vector<std::string> set = {
        foreign,
        build_help_file({{"ONE.TXT", "one\n"}, {"BIG.DAT", "first half ", 1, false, 23}}, 1, 1),
        foreign,
        build_help_file({{"BIG.DAT", "second half\n", 2, false, 23}, {"TWO.TXT", "two\n"}}, 2, 2),
    };
    SetRun r = run_with_diskettes({"OR", "A:SET"}, dir.path, dir.at("A"), set);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.prompts, 4);
    EXPECT_NE(r.out.find("\n() Diskette 0 in Drive A - Need Diskette 1\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\n() Diskette 0 in Drive A - Need Diskette 2\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("bad"), std::string::npos) << r.out;
    EXPECT_EQ(dir.read("ONE.TXT"), "one\n");
    EXPECT_EQ(dir.read("BIG.DAT"), "first half second half\n");
    EXPECT_EQ(dir.read("TWO.TXT"), "two\n");
}

namespace {

// A set of three diskettes: BIG.DAT (23 bytes) is cut over the first two.
constexpr int32_t BIG_LENGTH = 23;
const std::string SET_1 =
    build_help_file({{"ONE.TXT", "one\n"}, {"BIG.DAT", "first half ", 1, false, BIG_LENGTH}}, 1, 1);
const std::string SET_2 =
    build_help_file({{"BIG.DAT", "second half\n", 2, false, BIG_LENGTH}, {"TWO.TXT", "two\n"}}, 2, 1);
const std::string SET_3 = build_help_file({{"THREE.TXT", "three\n"}}, 3, 2);

// The same diskette with another title line, as a set made by the DOS
// program carries the time each diskette was written.
std::string written_later(std::string diskette) {
    std::size_t at = diskette.find("12:00");
    return diskette.replace(at, 5, "12:07");
}

} // namespace

// Wrong diskettes at the prompts, before the right one, change nothing for the
// diskettes read after them: each is named and asked for again, and the set
// restores whole.
TEST(DisketteSet, WrongDiskettesAtThePromptsChangeNothing) {
    const std::string foreign = test_data("SHORT.HLP");
    struct Case {
        const char* what;
        std::vector<std::string> offered;
        std::vector<std::string> said;
    } cases[] = {
        {"diskettes of the set out of order, twice at each prompt",
         {SET_2, SET_3, SET_1, SET_1, SET_3, SET_2, SET_1, SET_3},
         {"Diskette 2 in Drive A - Need Diskette 1\n", "Diskette 3 in Drive A - Need Diskette 1\n",
          "Diskette 1 in Drive A - Need Diskette 2\n", "Diskette 3 in Drive A - Need Diskette 2\n",
          "Diskette 1 in Drive A - Need Diskette 3\n"}},
        {"a foreign file without preamble twice at each prompt",
         {foreign, foreign, SET_1, foreign, foreign, SET_2, foreign, SET_3},
         {"() Diskette 0 in Drive A - Need Diskette 1\n", "() Diskette 0 in Drive A - Need Diskette 2\n",
          "() Diskette 0 in Drive A - Need Diskette 3\n"}},
        {"diskettes written at other times", {SET_1, written_later(SET_2), written_later(SET_3)}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        std::filesystem::create_directory(dir.at("A"));
        SetRun r = run_with_diskettes({"OR", "A:SET"}, dir.path, dir.at("A"), c.offered);
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(r.prompts, static_cast<int>(c.offered.size()));
        for (const std::string& text : c.said) EXPECT_NE(r.out.find(text), std::string::npos) << text << r.out;
        EXPECT_EQ(r.out.find("bad"), std::string::npos) << r.out;
        EXPECT_EQ(dir.read("ONE.TXT"), "one\n");
        EXPECT_EQ(dir.read("BIG.DAT"), "first half second half\n");
        EXPECT_EQ(dir.read("TWO.TXT"), "two\n");
        EXPECT_EQ(dir.read("THREE.TXT"), "three\n");
    }
}

// A piece continues a cut entry only if its name, date, time and length are
// those of the piece before it: the second diskette of a later backup of the
// changed file is another entry, and the join stops there.
TEST(DisketteSet, OnlyTheSameEntryContinuesACutOne) {
    struct Case {
        const char* what;
        FixtureEntry next;
    } cases[] = {
        {"another name", {"OTHER.DAT", "second half\n", 2, false, BIG_LENGTH}},
        {"another date", {"BIG.DAT", "second half\n", 2, false, BIG_LENGTH, FIXTURE_DATE + 1}},
        {"another time", {"BIG.DAT", "second half\n", 2, false, BIG_LENGTH, FIXTURE_DATE, FIXTURE_TIME + 1}},
        {"another length", {"BIG.DAT", "second half, longer\n", 2, false, BIG_LENGTH + 8}},
        {"a later backup of the changed file",
         {"BIG.DAT", "a changed second half\n", 2, false, 40, FIXTURE_DATE + 1, FIXTURE_TIME + 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        std::filesystem::create_directory(dir.at("A"));
        SetRun r = run_with_diskettes({"OR", "A:SET"}, dir.path, dir.at("A"), {SET_1, build_help_file({c.next}, 2, 2)});
        EXPECT_EQ(r.status, 3) << r.out;
        EXPECT_NE(r.out.find("\nExt Err 5\n"), std::string::npos) << r.out;
        EXPECT_FALSE(dir.exists("BIG.DAT"));
        EXPECT_EQ(dir.partial("BIG.DAT"), "first half ");
    }
}

// A cut entry whose first piece is not taken (the overwrite refused, or the
// file not to be made) is passed over whole: its later pieces are neither
// asked about again nor written, and the set goes on after them.
TEST(DisketteSet, ACutEntryNotTakenIsPassedOverWhole) {
    struct Case {
        const char* what;
        bool big_is_directory;   // so that its file cannot be made
        std::vector<std::string> diskettes;
        const char* answer;      // to every overwrite question
        int status;
        const char* refusal;
        int skipped;             // later pieces passed over
    } cases[] = {
        {"overwrite refused (and accepted were it asked again)", false, {SET_1, SET_2, SET_3}, "n\n", 0,
         "BIG.DAT not restored.\n", 1},
        {"cannot be created", true, {SET_1, SET_2, SET_3}, "y\n", 1, "Cannot create BIG.DAT\n", 1},
        {"cut over three diskettes",
         false,
         {build_help_file({{"ONE.TXT", "one\n"}, {"BIG.DAT", "first ", 1, false, BIG_LENGTH}}, 1, 1),
          build_help_file({{"BIG.DAT", "half second ", 1, false, BIG_LENGTH}}, 2, 1),
          build_help_file({{"BIG.DAT", "half\n", 2, false, BIG_LENGTH}, {"TWO.TXT", "two\n"}}, 3, 1),
          build_help_file({{"THREE.TXT", "three\n"}}, 4, 2)},
         "n\n",
         0,
         "BIG.DAT not restored.\n",
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir shelf_dir, target;
        Shelf shelf(shelf_dir.path);
        for (std::size_t k = 0; k < c.diskettes.size(); ++k) {
            std::filesystem::create_directories(shelf.disk(static_cast<int>(k) + 1));
            write_file(shelf.disk(static_cast<int>(k) + 1) + "/SET.HLP", c.diskettes[k]);
        }
        if (c.big_is_directory) {
            std::filesystem::create_directory(target.at("BIG.DAT"));
        } else {
            target.write("BIG.DAT", "old\n");
        }
        // The first question is answered as the case says, any later one
        // (the fault: the question come back for a later piece) with yes.
        int diskettes = 0, questions = 0;
        DriveRun r = run_at_drive({"OR", "A:SET"}, target.path, {shelf.drive_env(1 << 20)},
                                  [&](int, const std::string& out) {
                                      if (out.size() >= LINE_QUESTION.size() &&
                                          out.compare(out.size() - LINE_QUESTION.size(), LINE_QUESTION.size(),
                                                      LINE_QUESTION) == 0)
                                          return std::string(questions++ == 0 ? c.answer : "y\n");
                                      shelf.put_in(++diskettes);
                                      return std::string("k");
                                  });
        EXPECT_EQ(r.status, c.status) << r.out;
        EXPECT_EQ(diskettes, static_cast<int>(c.diskettes.size()));
        EXPECT_EQ(questions, c.big_is_directory ? 0 : 1) << r.out;
        EXPECT_NE(r.out.find(c.refusal), std::string::npos) << r.out;
        std::size_t asked = 0;
        for (std::size_t at = r.out.find(" Restoring: BIG.DAT"); at != std::string::npos;
             at = r.out.find(" Restoring: BIG.DAT", at + 1))
            ++asked;
        EXPECT_EQ(asked, 1u) << r.out;
        std::size_t passed = 0;
        for (std::size_t at = r.out.find(" Skipping:  BIG.DAT\n"); at != std::string::npos;
             at = r.out.find(" Skipping:  BIG.DAT\n", at + 1))
            ++passed;
        EXPECT_EQ(passed, static_cast<std::size_t>(c.skipped)) << r.out;
        if (!c.big_is_directory) {
            EXPECT_EQ(target.read("BIG.DAT"), "old\n");
        }
        EXPECT_EQ(target.read("ONE.TXT"), "one\n");
        EXPECT_EQ(target.read("TWO.TXT"), "two\n");
        EXPECT_EQ(target.read("THREE.TXT"), "three\n");
    }
}
