// Drives the program like a user at a diskette drive: at every wait for a key
// or a line (the diskette prompt, the overwrite questions) the test may
// change the drive's contents before it answers, since the program reads
// its standard input only as it waits.
#pragma once

#include <csignal>
#include <filesystem>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace yoltest {

inline const std::string DISKETTE_PROMPT = "Press Any Key When Ready ";
inline const std::string OVERWRITE_QUESTION = "(Y/N)? ";
// The question before a restore overwrites a file, answered by a line.
inline const std::string LINE_QUESTION = "Overwrite it (y/n)? ";

struct DriveRun {
    std::string out;
    std::string err;
    int status = -1;
    int waits = 0;      // prompts and questions met
};

// Called at the n-th wait (from 0) with the output so far; returns the keys
// to send. An empty answer ends the standard input, which reads as Esc.
using Answer = std::function<std::string(int n, const std::string& out)>;

inline std::size_t count_waits(const std::string& out) {
    std::size_t n = 0;
    for (const std::string* mark : {&DISKETTE_PROMPT, &OVERWRITE_QUESTION, &LINE_QUESTION})
        for (std::size_t at = out.find(*mark); at != std::string::npos; at = out.find(*mark, at + 1)) ++n;
    return n;
}

// Runs YOL_BINARY with `args` in `cwd`, in a clean environment (PATH, TZ=UTC,
// a fixed clock) with `env` added.
inline DriveRun run_at_drive(const std::vector<std::string>& args, const std::string& cwd,
                             const std::vector<std::string>& env, const Answer& answer) {
    int in_pipe[2], out_pipe[2], err_pipe[2];
    if (pipe(in_pipe) != 0 || pipe(out_pipe) != 0 || pipe(err_pipe) != 0) return {};
    pid_t pid = fork();
    if (pid == 0) {
        setsid();
        dup2(in_pipe[0], 0);
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) close(fd);
        if (chdir(cwd.c_str()) != 0) _exit(126);
        std::vector<std::string> envs = {"PATH=/usr/bin:/bin", "TZ=UTC", "SOURCE_DATE_EPOCH=637070400"};
        envs.insert(envs.end(), env.begin(), env.end());
        std::vector<char*> argv = {const_cast<char*>(YOL_BINARY)};
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (auto& e : envs) envp.push_back(e.data());
        envp.push_back(nullptr);
        execve(YOL_BINARY, argv.data(), envp.data());
        _exit(127);
    }
    close(in_pipe[0]);
    close(out_pipe[1]);
    close(err_pipe[1]);
    signal(SIGPIPE, SIG_IGN);
    DriveRun run;
    int in_fd = in_pipe[1];
    bool out_open = true, err_open = true;
    while (out_open || err_open) {
        pollfd p[2] = {{out_pipe[0], static_cast<short>(out_open ? POLLIN : 0), 0},
                       {err_pipe[0], static_cast<short>(err_open ? POLLIN : 0), 0}};
        // A run that hangs fails; it does not block the suite.
        if (poll(p, 2, 20000) <= 0) {
            kill(pid, SIGKILL);
            break;
        }
        char buf[8192];
        if (p[1].revents) {
            ssize_t k = read(err_pipe[0], buf, sizeof buf);
            if (k <= 0) err_open = false;
            else run.err.append(buf, static_cast<std::size_t>(k));
        }
        if (!p[0].revents) continue;
        ssize_t k = read(out_pipe[0], buf, sizeof buf);
        if (k <= 0) {
            out_open = false;
            continue;
        }
        run.out.append(buf, static_cast<std::size_t>(k));
        for (std::size_t seen = count_waits(run.out); static_cast<std::size_t>(run.waits) < seen; ++run.waits) {
            std::string keys = in_fd >= 0 ? answer(run.waits, run.out) : "";
            if (keys.empty()) {
                if (in_fd >= 0) close(in_fd);
                in_fd = -1;
            } else if (write(in_fd, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) {
                close(in_fd);
                in_fd = -1;
            }
        }
    }
    if (in_fd >= 0) close(in_fd);
    close(out_pipe[0]);
    close(err_pipe[0]);
    int st = 0;
    waitpid(pid, &st, 0);
    run.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    return run;
}

// The diskettes of a set: drive A is the directory `drive`, and diskette k
// lies on the shelf as the directory "disk<k>" beside it.
struct Shelf {
    std::string root;
    std::string drive;
    explicit Shelf(const std::string& root_dir) : root(root_dir), drive(root_dir + "/A") {
        std::filesystem::create_directories(drive);
    }
    std::string disk(int k) const { return root + "/disk" + std::to_string(k); }
    int disks() const {
        int k = 0;
        while (std::filesystem::exists(disk(k + 1))) ++k;
        return k;
    }
    // Takes the full diskette out of the drive and shelves it as diskette k.
    void take_out(int k) const {
        std::filesystem::create_directories(disk(k));
        for (const auto& e : std::filesystem::directory_iterator(drive))
            std::filesystem::rename(e.path(), disk(k) + "/" + e.path().filename().string());
    }
    // Puts diskette k in the drive (an empty one when it is not shelved).
    void put_in(int k) const {
        for (const auto& e : std::filesystem::directory_iterator(drive)) std::filesystem::remove_all(e.path());
        if (!std::filesystem::exists(disk(k))) return;
        for (const auto& e : std::filesystem::directory_iterator(disk(k)))
            std::filesystem::copy(e.path(), drive + "/" + e.path().filename().string(),
                                  std::filesystem::copy_options::overwrite_existing);
    }
    // YOL_DRIVE_A for a removable drive of `size` bytes, or for diskette k
    // read where it lies.
    std::string drive_env(int64_t size) const {
        return "YOL_DRIVE_A=" + drive + ",removable,size=" + std::to_string(size);
    }
    std::string disk_env(int k) const { return "YOL_DRIVE_A=" + disk(k) + ",removable"; }
};

// A backup onto the removable drive: at each prompt after the first the full
// diskette is shelved and an empty one goes in; the last is shelved at the end.
inline DriveRun backup_to_shelf(const Shelf& shelf, int64_t size, const std::vector<std::string>& args,
                                const std::string& cwd) {
    DriveRun r = run_at_drive(args, cwd, {shelf.drive_env(size)}, [&](int n, const std::string&) {
        if (n > 0) shelf.take_out(n);
        return std::string("k");
    });
    shelf.take_out(r.waits);
    return r;
}

// Restore or install from the shelf: diskette n + 1 goes in at the n-th prompt.
inline DriveRun read_from_shelf(const Shelf& shelf, const std::vector<std::string>& args, const std::string& cwd) {
    return run_at_drive(args, cwd, {shelf.drive_env(1 << 20)}, [&](int n, const std::string&) {
        shelf.put_in(n + 1);
        return std::string("k");
    });
}

} // namespace yoltest
