#include "platform/selfpath.h"

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// The data directory as the install lays it out, from the directory of
// binaries: set by the build from its install directories.
#ifndef YOL_DATA_FROM_BINARIES
#define YOL_DATA_FROM_BINARIES "../share/yol"
#endif

namespace yol {

namespace {

// The directory part of a host path, with its "/"; "" when it has none.
std::string directory_part(const std::string& path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The directory of the real file `path` names, links resolved; "" when it
// is no executable file.
std::string real_directory(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || ::access(path.c_str(), X_OK) != 0) return "";
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real) return "";
    std::string dir = directory_part(real);
    std::free(real);
    return dir;
}

// "a/b/../c/./d" as "a/c/d": the program's directory has no links left in
// it, so a ".." can be taken away with the name before it.
std::string without_dot_names(std::string_view path) {
    std::vector<std::string_view> names;
    std::size_t at = 0;
    while (at <= path.size()) {
        std::size_t end = path.find('/', at);
        if (end == std::string_view::npos) end = path.size();
        std::string_view name = path.substr(at, end - at);
        if (name == "..") {
            if (!names.empty()) names.pop_back();
        } else if (!name.empty() && name != ".") {
            names.push_back(name);
        }
        at = end + 1;
    }
    std::string out = path.substr(0, 1) == "/" ? "/" : "";
    for (std::string_view name : names) {
        out.append(name);
        out.push_back('/');
    }
    return out;
}

} // namespace

std::string program_directory(std::string_view argv0) {
    // Linux names the program's file, links resolved, in /proc.
    char buf[4096];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n > 0 && buf[0] == '/') return directory_part(std::string(buf, static_cast<std::size_t>(n)));
    const char* path = std::getenv("PATH");
    return directory_of_program_named(argv0, path ? path : "");
}

std::string directory_of_program_named(std::string_view argv0, std::string_view search_path) {
    if (argv0.empty()) return "";
    if (argv0.find('/') != std::string_view::npos) return real_directory(std::string(argv0));
    std::size_t at = 0;
    while (at <= search_path.size()) {
        std::size_t end = search_path.find(':', at);
        if (end == std::string_view::npos) end = search_path.size();
        // An empty entry of the PATH is the current directory.
        std::string dir(end > at ? search_path.substr(at, end - at) : std::string_view("."));
        std::string found = real_directory(dir + "/" + std::string(argv0));
        if (!found.empty()) return found;
        at = end + 1;
    }
    return "";
}

std::string installed_data_directory(std::string_view program_dir) {
    if (program_dir.empty()) return "";
    std::string_view data = YOL_DATA_FROM_BINARIES;
    if (data.substr(0, 1) == "/") return without_dot_names(data);
    return without_dot_names(std::string(program_dir) + "/" + std::string(data));
}

} // namespace yol
