/*
 * Starts a program as a child process, feeds its standard input through a pipe and collects its
 * standard output, standard error and exit status for a test to check. Both runners fork through
 * the same helper, loop on poll until the two output pipes reach their end, and only then reap the
 * child, so a result holds the complete output. One closes the input once it is delivered, while
 * the other holds it open and sends a signal when a condition on the output is met. The rest
 * handles scratch directories and whole-file reads and writes, which work on exact bytes.
 */
#include "harness.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <csignal>
#include <poll.h>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace yoltest {

namespace {

// Starts `prog` with `args` in `cwd` on three fresh pipes, in a session of its
// own (no controlling terminal).
pid_t start_child(const std::string& prog, const std::vector<std::string>& args, const std::string& cwd,
                  const std::vector<std::string>& env, int in_pipe[2], int out_pipe[2], int err_pipe[2]) {
    if (pipe(in_pipe) || pipe(out_pipe) || pipe(err_pipe)) throw std::runtime_error("pipe");
    std::vector<std::string> envs = {"PATH=/usr/bin:/bin", "TZ=UTC", "HOME=/tmp"};
    for (const auto& e : env) {
        // The key keeps its '=', so "TZ=EST5" removes "TZ=UTC" but would leave a name such as
        // "TZDIR=" alone. A later duplicate in `env` replaces an earlier one the same way.
        std::string key = e.substr(0, e.find('=') + 1);
        envs.erase(std::remove_if(envs.begin(), envs.end(),
                                  [&](const std::string& s) { return s.rfind(key, 0) == 0; }),
                   envs.end());
        envs.push_back(e);
    }
    pid_t pid = fork();
    if (pid == 0) {
        // The new session also makes the child leader of a process group numbered by its own pid,
        // which is what lets run_interrupted signal the group with -pid.
        setsid();  // no controlling terminal
        dup2(in_pipe[0], 0);
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        // The child must drop its own copy of the input pipe's write end, or it would never see
        // the end of its standard input.
        for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) close(fd);
        // _exit skips the exit handlers and stdio buffers inherited from the test process. A
        // failed chdir shows up as status 126, a failed execve as 127.
        if (chdir(cwd.c_str()) != 0) _exit(126);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(prog.c_str()));
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (auto& e : envs) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        execve(prog.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    // With the parent's write ends closed, read returns 0 once the child's side is closed, and the
    // runners' loops end on that.
    close(in_pipe[0]);
    close(out_pipe[1]);
    close(err_pipe[1]);
    return pid;
}

// Blocks until the child ends. A child killed by SIGINT (2) gives 130, one killed by SIGKILL (9)
// gives 137.
int status_of(pid_t pid) {
    int st = 0;
    waitpid(pid, &st, 0);
    return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

} // namespace

RunResult run_interrupted(const std::vector<std::string>& args, const std::string& cwd,
                          const std::function<bool(const std::string& out)>& when, int sig,
                          const std::vector<std::string>& env, const std::string& input, bool to_group) {
    int in_pipe[2], out_pipe[2], err_pipe[2];
    pid_t pid = start_child(YOL_BINARY, args, cwd, env, in_pipe, out_pipe, err_pipe);
    if (!input.empty() && write(in_pipe[1], input.data(), input.size()) != static_cast<ssize_t>(input.size()))
        throw std::runtime_error("input");
    RunResult r;
    bool sent = false, out_open = true, err_open = true;
    int waited_ms = 0;
    while (out_open || err_open) {
        pollfd fds[2] = {{out_pipe[0], static_cast<short>(out_open ? POLLIN : 0), 0},
                         {err_pipe[0], static_cast<short>(err_open ? POLLIN : 0), 0}};
        // The 1 ms timeout lets `when` be asked even while the child is silent.
        int n = poll(fds, 2, 1);
        if (n < 0 && errno != EINTR) break;
        char buf[65536];
        if (fds[0].revents) {
            ssize_t k = read(out_pipe[0], buf, sizeof buf);
            if (k <= 0) out_open = false; else r.out.append(buf, static_cast<std::size_t>(k));
        }
        if (fds[1].revents) {
            ssize_t k = read(err_pipe[0], buf, sizeof buf);
            if (k <= 0) err_open = false; else r.err.append(buf, static_cast<std::size_t>(k));
        }
        // Asked after this round's output is appended, and not again once the signal has gone out.
        if (!sent && when(r.out)) {
            kill(to_group ? -pid : pid, sig);
            sent = true;
        }
        // Only polls that time out are counted, so the limit measures idle time and rounds with
        // output do not advance it.
        if (n == 0 && ++waited_ms > 30000) kill(pid, SIGKILL);
    }
    // Held open until both outputs have ended, so the child does not meet an end of input while it
    // waits for a key.
    close(in_pipe[1]);
    close(out_pipe[0]);
    close(err_pipe[0]);
    r.status = status_of(pid);
    return r;
}

RunResult run_yol(const std::vector<std::string>& args, const std::string& cwd,
                  const std::string& input, const std::vector<std::string>& env,
                  const std::string& binary) {
    std::string prog = binary.empty() ? std::string(YOL_BINARY) : binary;
    int in_pipe[2], out_pipe[2], err_pipe[2];
    pid_t pid = start_child(prog, args, cwd, env, in_pipe, out_pipe, err_pipe);
    RunResult r;
    std::size_t in_done = 0;
    int in_fd = in_pipe[1];
    if (input.empty()) {
        close(in_fd);
        in_fd = -1;
    } else {
        // A blocking write of a large input could stall here while the child is itself stuck on a
        // full output pipe that nobody is reading.
        fcntl(in_fd, F_SETFL, O_NONBLOCK);
    }
    bool out_open = true, err_open = true;
    while (out_open || err_open) {
        pollfd fds[3];
        int n = 0;
        // Closed streams are left out of the array, so slots shift: once standard output has
        // ended, standard error takes slot 0. An index of -1 means not polled this round.
        int oi = -1, ei = -1, ii = -1;
        if (out_open) { fds[n] = {out_pipe[0], POLLIN, 0}; oi = n++; }
        if (err_open) { fds[n] = {err_pipe[0], POLLIN, 0}; ei = n++; }
        if (in_fd >= 0) { fds[n] = {in_fd, POLLOUT, 0}; ii = n++; }
        if (poll(fds, n, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        char buf[65536];
        if (oi >= 0 && fds[oi].revents) {
            ssize_t k = read(out_pipe[0], buf, sizeof buf);
            if (k <= 0) out_open = false; else r.out.append(buf, k);
        }
        if (ei >= 0 && fds[ei].revents) {
            ssize_t k = read(err_pipe[0], buf, sizeof buf);
            if (k <= 0) err_open = false; else r.err.append(buf, k);
        }
        if (ii >= 0 && fds[ii].revents) {
            // A write may take only part: if 65536 of 100000 bytes go in, the next round offers
            // the remaining 34464.
            ssize_t k = write(in_fd, input.data() + in_done, input.size() - in_done);
            if (k > 0) in_done += k;
            if (k < 0 || in_done >= input.size()) {
                close(in_fd);
                in_fd = -1;
            }
        }
    }
    // Still open when the child ended its output before taking all the input.
    if (in_fd >= 0) close(in_fd);
    close(out_pipe[0]);
    close(err_pipe[0]);
    r.status = status_of(pid);
    return r;
}

ScratchDir::ScratchDir() {
    // mkdtemp fills in the X's in place, so this has to be a writable array.
    char tmpl[] = "/tmp/yoltest_XXXXXX";
    if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp");
    path = tmpl;
}

ScratchDir::~ScratchDir() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path, ec);
}

void ScratchDir::write(const std::string& name, const std::string& data) const { write_file(at(name), data); }
std::string ScratchDir::read(const std::string& name) const { return read_file(at(name)); }
bool ScratchDir::exists(const std::string& name) const {
    struct stat st;
    // lstat does not follow links, so a dangling symbolic link counts as existing.
    return lstat(at(name).c_str(), &st) == 0;
}
void ScratchDir::set_mtime(const std::string& name, int64_t t) const {
    struct utimbuf u{static_cast<time_t>(t), static_cast<time_t>(t)};
    utime(at(name).c_str(), &u);
}

std::string ScratchDir::partial(const std::string& name) const {
    std::string prefix = "." + name + ".", found;
    int count = 0;
    for (const std::string& n : list_dir(path)) {
        // For "A.TXT" the prefix ".A.TXT." has 7 characters, so only names of exactly 13 match.
        if (n.size() == prefix.size() + 6 && n.compare(0, prefix.size(), prefix) == 0) {
            found = n;
            ++count;
        }
    }
    return count == 1 ? read(found) : "-";
}

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void write_file(const std::string& path, const std::string& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

std::string test_data(const std::string& name) { return read_file(std::string(YOL_TEST_DATA) + "/" + name); }

std::vector<std::string> list_dir(const std::string& path) {
    std::vector<std::string> names;
    if (DIR* d = opendir(path.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string n = e->d_name;
            if (n != "." && n != "..") names.push_back(n);
        }
        closedir(d);
    }
    // readdir promises no order, so sorting makes listings comparable. Hidden names are kept,
    // which partial() relies on, and a directory that cannot be opened gives an empty list.
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace yoltest
