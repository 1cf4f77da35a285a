#include "platform/dosname.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

#include "platform/dirindex.h"

namespace yol {

namespace {

char upper_ascii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool same_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (upper_ascii(a[i]) != upper_ascii(b[i])) return false;
    return true;
}

bool is_separator(char c) { return c == '\\' || c == '/'; }

// Trims the blanks around one option of a drive map.
std::string_view trimmed(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

// Takes one trailing option of "DIR[,removable][,size=BYTES]" into `map`.
// Returns false when the text is no option (it then belongs to DIR).
bool take_drive_option(std::string_view opt, DriveMap& map) {
    opt = trimmed(opt);
    if (same_ignoring_case(opt, "removable")) {
        map.removable = true;
        return true;
    }
    if (opt.size() > 5 && same_ignoring_case(opt.substr(0, 5), "size=")) {
        std::string_view digits = opt.substr(5);
        uint64_t n = 0;
        for (char c : digits) {
            if (c < '0' || c > '9') return false;
            uint64_t next = n * 10 + static_cast<uint64_t>(c - '0');
            if (next / 10 != n) return false;  // does not fit 64 bits
            n = next;
        }
        map.has_size = true;
        map.size = n;
        return true;
    }
    return false;
}

// The component as it is spelled on disk in the host directory `dir`: the
// exact spelling when it exists, else the first case variant in byte order,
// else the spelling given. `found` tells whether anything exists. The names
// of a directory are read once for the run (dirindex.h).
std::string on_disk_spelling(const std::string& dir, std::string_view comp, bool& found) {
    std::string spelling;
    found = dir_spelling(dir, comp, spelling);
    return spelling;
}

// DOS reads "NAME." as NAME without an extension.
std::string_view without_final_dots(std::string_view comp) {
    if (comp.find_first_not_of('.') != std::string_view::npos) {
        while (comp.back() == '.') comp.remove_suffix(1);
    }
    return comp;
}

} // namespace

DriveMap drive_map(char letter) {
    DriveMap map;
    char up = upper_ascii(letter);
    if (up == current_drive()) {
        // The current drive is the host's own tree; YOL_DRIVE_C is not read.
        map.valid = true;
        map.root = "/";
        return map;
    }
    if (up < 'A' || up > 'Z') return map;
    char var[] = "YOL_DRIVE_?";
    var[sizeof var - 2] = up;
    const char* value = std::getenv(var);
    if (!value || !*value) return map;
    std::string_view text = value;
    // Options are read from the end, so that a directory holding a comma
    // still works: only recognised options are split off.
    for (;;) {
        std::size_t comma = text.rfind(',');
        if (comma == std::string_view::npos) break;
        if (!take_drive_option(text.substr(comma + 1), map)) break;
        text = text.substr(0, comma);
    }
    if (text.empty()) return map;
    map.valid = true;
    map.root.assign(text);
    return map;
}

char current_drive() { return 'C'; }

std::string dos_spelling_in(const std::string& host_dir, std::string_view name, bool& found) {
    name = without_final_dots(name);
    found = false;
    if (name.empty() || name == "." || name == "..") return std::string(name);
    return on_disk_spelling(host_dir, name, found);
}

int resolve_dos_path(std::string_view dos_path, std::string& host, bool keep_last) {
    host.clear();
    if (dos_path.size() >= HOST_PATH_MAX) return 3;
    std::string_view rest = dos_path;
    std::string base;  // host directory the components are taken in, with a final '/'
    // On a mapped drive ".." goes no higher than the drive's root, as on a
    // DOS drive; `depth` counts the directories below it.
    bool mapped = false;
    int depth = 0;
    if (rest.size() >= 2 && rest[1] == ':' && std::isalpha(static_cast<unsigned char>(rest[0]))) {
        char letter = upper_ascii(rest[0]);
        rest.remove_prefix(2);
        if (letter != current_drive()) {
            DriveMap map = drive_map(letter);
            if (!map.valid) return 15;
            // The current directory of another drive is always its root.
            base = map.root;
            if (base.back() != '/') base += '/';
            mapped = true;
        }
    }
    if (!rest.empty() && is_separator(rest.front())) {
        if (base.empty()) base = "/";
        while (!rest.empty() && is_separator(rest.front())) rest.remove_prefix(1);
    }
    host = base;
    while (!rest.empty()) {
        std::size_t end = 0;
        while (end < rest.size() && !is_separator(rest[end])) ++end;
        std::string_view comp = rest.substr(0, end);
        bool last = end == rest.size();
        rest.remove_prefix(end);
        while (!rest.empty() && is_separator(rest.front())) rest.remove_prefix(1);
        bool had_separator = !last;
        last = rest.empty();
        comp = without_final_dots(comp);
        if (comp == ".." && mapped && depth == 0) {
            continue;
        } else if (comp == "." || comp == ".." || (last && keep_last)) {
            host.append(comp);
            if (comp == "..") --depth;
            else if (comp != ".") ++depth;
        } else {
            ++depth;
            bool found = false;
            host += on_disk_spelling(host, comp, found);
            struct stat st;
            if (!last && (!found || ::stat(host.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))) {
                host.clear();
                return 3;  // a directory on the way is missing
            }
        }
        if (had_separator) host += '/';
        if (host.size() >= HOST_PATH_MAX) {
            host.clear();
            return 3;
        }
    }
    if (host.empty()) host = ".";
    return 0;
}

} // namespace yol
