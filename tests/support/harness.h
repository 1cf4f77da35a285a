// Runs the built program in a scratch directory and captures what it says.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace yoltest {

struct RunResult {
    std::string out;     // standard output, byte for byte
    std::string err;     // standard error
    int status = -1;     // exit status, or 128 + signal
};

// Runs `binary` (YOL_BINARY by default) with `args` in `cwd`, feeding
// `input` on the standard input (then its end). `env` entries "NAME=VALUE"
// are added to (or replace in) a clean environment that keeps PATH and sets
// TZ=UTC. No controlling terminal is given to the child.
RunResult run_yol(const std::vector<std::string>& args, const std::string& cwd,
                  const std::string& input = "", const std::vector<std::string>& env = {},
                  const std::string& binary = "");

// As run_yol, with the standard input left open (after `input`), so that the
// program waits at every key it reads: once `when` holds (it is asked every
// millisecond with the output so far) the signal `sig` is sent, to the
// program alone or, with `to_group`, to its process group as a terminal
// sends Ctrl-C. A run that lasts 30 seconds is killed.
RunResult run_interrupted(const std::vector<std::string>& args, const std::string& cwd,
                          const std::function<bool(const std::string& out)>& when, int sig,
                          const std::vector<std::string>& env = {}, const std::string& input = "",
                          bool to_group = false);

// A fresh directory under /tmp, removed with its contents at the end.
struct ScratchDir {
    std::string path;
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    std::string at(const std::string& name) const { return path + "/" + name; }
    void write(const std::string& name, const std::string& data) const;
    std::string read(const std::string& name) const;
    bool exists(const std::string& name) const;
    // Sets the file's modification time (seconds since the epoch, UTC).
    void set_mtime(const std::string& name, int64_t t) const;
    // What an extract that stopped left of the output `name`: the bytes of
    // the hidden file it was being written under (".NAME.XXXXXX"), or "-"
    // when there is none (or more than one).
    std::string partial(const std::string& name) const;
};

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& data);
// A vector file of tests/data.
std::string test_data(const std::string& name);
std::vector<std::string> list_dir(const std::string& path);

} // namespace yoltest
