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
        build_help_file({{"ONE.TXT", "one\n"}, {"BIG.DAT", "first half ", 1}}, 1, 1),
        build_help_file({{"BIG.DAT", "second half\n", 2}, {"TWO.TXT", "two\n"}}, 2, 1),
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
        build_help_file({{"BIG.DAT", "first half ", 1}}, 1, 1),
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
        build_help_file({{"ONE.TXT", "one\n"}, {"BIG.DAT", "first half ", 1}}, 1, 1),
        foreign,
        build_help_file({{"BIG.DAT", "second half\n", 2}, {"TWO.TXT", "two\n"}}, 2, 2),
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
