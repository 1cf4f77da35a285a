// SIGINT, SIGTERM and SIGHUP in the middle of a command: the run ends with
// 128 + the signal's number, the help file is as it was (or, past the
// commit, the whole new one), and nothing the program made is left: no copy
// "*.$$$", no "$HLPTEMP.$$$", no topic file, no part of an output under any
// name.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "support/harness.h"
#include "workfiles/diskette_runner.h"
#include "workfiles/helpfile_fixture.h"

using namespace yoltest;

namespace {

// Text that takes the packer a while: about `mib` MiB of the text vector.
std::string big_text(int mib) {
    std::string piece = test_data("TEXT.in"), text;
    while (text.size() < static_cast<std::size_t>(mib) << 20) text += piece;
    return text;
}

// True once `name` exists in `dir`.
auto once_there(const ScratchDir& dir, const std::string& name) {
    return [&dir, name](const std::string&) { return dir.exists(name); };
}

// True once a file whose name starts with '.' (an output being written)
// exists in `path`.
bool part_being_written(const std::string& path) {
    for (const std::string& n : list_dir(path))
        if (n[0] == '.') return true;
    return false;
}

// True once a child of this test has a file open that was made without a
// name in `path` (the system shows it as "PATH/#INODE (deleted)").
bool unnamed_part_being_written(const std::string& path) {
    const std::string prefix = std::filesystem::canonical(path).string() + "/#";
    std::ifstream children("/proc/thread-self/children");
    for (int pid; children >> pid;) {
        std::error_code ec;
        for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
            std::string target = std::filesystem::read_symlink(fd.path(), ec).string();
            if (!ec && target.compare(0, prefix.size(), prefix) == 0) return true;
        }
    }
    return false;
}

} // namespace

// Each changing command that packs, stopped while it packs: the help file
// keeps its bytes, no copy or work file is left, and a file to be moved
// stays.
TEST(Interrupt, ChangingCommandsLeaveTheHelpFileAsItWas) {
    const std::string text = big_text(24);
    // BIG.TXT is in the help file from 1990: U and F replace it too. (A
    // delete, quicker than a signal can be timed, is stopped at every point
    // in the test below.)
    std::vector<FixtureEntry> entries = {{"BIG.TXT", "old\r\n"}};
    for (int i = 0; i < 2000; ++i) entries.push_back({"E" + std::to_string(100000 + i) + ".TXT", "x"});
    const std::string guide = build_help_file(entries);
    struct Case {
        const char* args;
        int sig;
    } cases[] = {
        {"OA GUIDE BIG.TXT", SIGINT},
        {"OU GUIDE BIG.TXT", SIGTERM},
        {"OF GUIDE BIG.TXT", SIGHUP},
        {"OM GUIDE BIG.TXT", SIGHUP},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        ScratchDir dir;
        dir.write("GUIDE.HLP", guide);
        dir.write("BIG.TXT", text);
        std::vector<std::string> args;
        for (std::string_view rest = c.args; !rest.empty();) {
            std::size_t blank = rest.find(' ');
            args.emplace_back(rest.substr(0, blank));
            rest = blank == std::string_view::npos ? std::string_view() : rest.substr(blank + 1);
        }
        // Stopped while it packs BIG.TXT.
        RunResult r = run_interrupted(args, dir.path, once_there(dir, "$HLPTEMP.$$$"), c.sig);
        EXPECT_EQ(r.status, 128 + c.sig) << r.out << r.err;
        EXPECT_TRUE(dir.read("GUIDE.HLP") == guide);
        EXPECT_EQ(list_dir(dir.path), (std::vector<std::string>{"BIG.TXT", "GUIDE.HLP"}));
    }
}

// Signals at every point of a delete, the commit included: the help file is
// the old one or the whole new one, never neither, and no copy is left.
TEST(Interrupt, SignalAtAnyPointOfTheCommitLeavesTheOldOrTheNewHelpFile) {
    std::vector<FixtureEntry> entries;
    for (int i = 0; i < 40; ++i) entries.push_back({"F" + std::to_string(10 + i) + ".DAT", std::string(20000, 'a' + i % 26)});
    const std::string old_file = build_help_file(entries);
    ScratchDir model;
    model.write("G.HLP", old_file);
    auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(run_yol({"OD", "G", "F20.DAT"}, model.path, "", {"SOURCE_DATE_EPOCH=0"}).status, 0);
    auto took = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
    const std::string new_file = model.read("G.HLP");
    int ended_by_signal = 0, old_kept = 0, new_taken = 0;
    constexpr int ROUNDS = 40;
    for (int round = 0; round < ROUNDS; ++round) {
        ScratchDir dir;
        dir.write("G.HLP", old_file);
        pid_t pid = fork();
        if (pid == 0) {
            if (chdir(dir.path.c_str()) != 0) _exit(126);
            int null = ::open("/dev/null", O_RDWR);
            dup2(null, 1);
            char* argv[] = {const_cast<char*>(YOL_BINARY), const_cast<char*>("OD"), const_cast<char*>("G"),
                            const_cast<char*>("F20.DAT"), nullptr};
            char* envp[] = {const_cast<char*>("TZ=UTC"), const_cast<char*>("SOURCE_DATE_EPOCH=0"), nullptr};
            execve(YOL_BINARY, argv, envp);
            _exit(127);
        }
        std::this_thread::sleep_for(took * round / ROUNDS * 3 / 2);
        kill(pid, SIGTERM);
        int st = 0;
        waitpid(pid, &st, 0);
        int status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        std::string now = dir.read("G.HLP");
        SCOPED_TRACE(round);
        EXPECT_TRUE(status == 0 || status == 128 + SIGTERM) << status;
        EXPECT_TRUE(now == old_file || now == new_file);
        if (status == 0) {
            EXPECT_TRUE(now == new_file);
        }
        EXPECT_EQ(list_dir(dir.path), (std::vector<std::string>{"G.HLP"}));
        ended_by_signal += status != 0;
        old_kept += now == old_file;
        new_taken += now == new_file;
    }
    // The rounds reach both sides of the commit.
    EXPECT_GT(ended_by_signal, 0);
    EXPECT_GT(old_kept, 0);
    EXPECT_GT(new_taken, 0);
}

// An extract stopped while it writes a large file leaves nothing under the
// entry's name but the file that was there before, and no part beside it;
// a restore stopped at the prompt for the next diskette of a cut entry
// leaves no part of what it joined so far.
TEST(Interrupt, ExtractOrRestoreLeavesNoPartOfAnOutput) {
    ScratchDir dir;
    dir.write("BIG.TXT", big_text(24));
    ASSERT_EQ(run_yol({"OA", "GUIDE", "BIG.TXT"}, dir.path).status, 0);
    const std::string guide = dir.read("GUIDE.HLP");
    std::filesystem::create_directory(dir.at("OUT"));
    // A new file is written without a name where the file system can, else
    // under a hidden one; a file that replaces another, under a hidden one.
    struct Case {
        const char* what;
        bool old_there, hidden;
    } cases[] = {{"a new file", false, false}, {"a new file, hidden", false, true}, {"over an old file", true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const bool old_there = c.old_there;
        if (old_there) dir.write("OUT/BIG.TXT", "the old file");
        const bool unnamed = !old_there && !c.hidden;
        RunResult r = run_interrupted(
            {"OWE", "GUIDE", "OUT\\*.*"}, dir.path,
            [&](const std::string&) {
                return unnamed ? unnamed_part_being_written(dir.at("OUT")) : part_being_written(dir.at("OUT"));
            },
            SIGTERM, {c.hidden ? "YOL_HIDDEN_OUTPUTS=1" : "YOL_HIDDEN_OUTPUTS="});
        EXPECT_EQ(r.status, 128 + SIGTERM) << r.out;
        EXPECT_EQ(list_dir(dir.at("OUT")), old_there ? std::vector<std::string>{"BIG.TXT"} : std::vector<std::string>{});
        if (old_there) {
            EXPECT_EQ(dir.read("OUT/BIG.TXT"), "the old file");
        }
        EXPECT_TRUE(dir.read("GUIDE.HLP") == guide);
    }

    ScratchDir target, shelf_dir;
    Shelf shelf(shelf_dir.path);
    std::filesystem::create_directories(shelf.disk(1));
    write_file(shelf.disk(1) + "/SET.HLP", build_help_file({{"BIG.DAT", "first half ", 1}}, 1, 1));
    RunResult r = run_interrupted(
        {"OR", "A:SET"}, target.path,
        [](const std::string& out) { return out.find("Insert Backup Diskette 2") != std::string::npos; }, SIGINT,
        {shelf.disk_env(1)}, "k");
    EXPECT_EQ(r.status, 128 + SIGINT) << r.out;
    EXPECT_NE(r.out.find(" Restoring: BIG.DAT\n"), std::string::npos) << r.out;
    EXPECT_EQ(list_dir(target.path), std::vector<std::string>{});
}

// A backup stopped at the prompt for its next diskette: the diskettes done
// hold their whole help files, and the packer's work file is gone.
TEST(Interrupt, BackupStoppedAtTheNextDisketteLeavesNoWorkFile) {
    ScratchDir source, shelf_dir;
    Shelf shelf(shelf_dir.path);
    source.write("BIG.DAT", std::string(9000, 'b') + "end");
    RunResult r = run_interrupted(
        {"OBS2", "A:SET", "BIG.DAT"}, source.path,
        [](const std::string& out) { return out.find("Insert Backup Diskette 2") != std::string::npos; }, SIGINT,
        {shelf.drive_env(4096), "SOURCE_DATE_EPOCH=637070400"}, "k");
    EXPECT_EQ(r.status, 128 + SIGINT) << r.out;
    EXPECT_EQ(list_dir(source.path), std::vector<std::string>{"BIG.DAT"});
    EXPECT_EQ(list_dir(shelf.drive), std::vector<std::string>{"SET.HLP"});
    RunResult l = run_yol({"L", "A:SET"}, source.path, "", {"YOL_DRIVE_A=" + shelf.drive});
    EXPECT_NE(l.out.find("BIG.DAT"), std::string::npos) << l.out;
}

// The run command waits for its interpreter: Ctrl-C from the terminal (sent
// to the whole group) ends both, a SIGTERM to this program alone is passed on
// to the interpreter; either way the work file goes once the interpreter
// has ended. The viewer's topic file goes as the viewer is stopped.
TEST(Interrupt, RunCommandAndViewerRemoveTheirWorkFiles) {
    ScratchDir dir;
    dir.write("SETUP.BAT", "touch STARTED\nexec sleep 20 >/dev/null 2>&1 </dev/null\n");
    dir.write("TOPIC.TXT", "a topic\r\n");
    ASSERT_EQ(run_yol({"OA", "GUIDE", "SETUP.BAT", "TOPIC.TXT"}, dir.path).status, 0);
    const std::string guide = dir.read("GUIDE.HLP");
    for (bool to_group : {true, false}) {
        SCOPED_TRACE(to_group ? "the group" : "this program alone");
        ::unlink(dir.at("STARTED").c_str());
        int sig = to_group ? SIGINT : SIGTERM;
        auto began = std::chrono::steady_clock::now();
        RunResult r = run_interrupted({"OX", "GUIDE", "SETUP"}, dir.path, once_there(dir, "STARTED"), sig,
                                      {"COMSPEC=/bin/sh"}, "", to_group);
        EXPECT_EQ(r.status, 128 + sig) << r.out << r.err;
        EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(10));
        EXPECT_FALSE(dir.exists("$HLPTEMP.BAT"));
        EXPECT_TRUE(dir.read("GUIDE.HLP") == guide);
    }
    RunResult r = run_interrupted({"H", "GUIDE", "TOPIC.TXT"}, dir.path, once_there(dir, "TMPAA.AAA"), SIGHUP);
    EXPECT_EQ(r.status, 128 + SIGHUP) << r.out;
    EXPECT_FALSE(dir.exists("TMPAA.AAA"));
}
