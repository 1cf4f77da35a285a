// Runs the built program in a scratch directory and captures what it says.
#pragma once

#include <cstdint>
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
};

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& data);
// A vector file of tests/data.
std::string test_data(const std::string& name);
std::vector<std::string> list_dir(const std::string& path);

} // namespace yoltest
