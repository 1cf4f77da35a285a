#include "platform/dirsearch.h"

#include <algorithm>
#include <cstring>
#include <sys/stat.h>
#include <vector>

#include "platform/ascii.h"
#include "platform/dirindex.h"
#include "platform/dosname.h"

namespace yol {

namespace {

constexpr std::size_t NAME_FIELD = 8;
constexpr std::size_t EXTENSION_FIELD = 3;
constexpr std::size_t FCB_NAME = NAME_FIELD + EXTENSION_FIELD;

// The one search that runs: the names found, sorted, and the next to give.
struct SearchState {
    std::vector<std::string> names;
    std::size_t next = 0;
};
SearchState search;

// Characters DOS does not allow in a file name.
bool forbidden_in_name(unsigned char c) {
    return c < 0x20 || c == 0x7F || std::strchr(" \"*+,/:;<=>?[\\]|", c) != nullptr;
}

// True when `name` (upper-cased) is a DOS 8.3 name: 1 to 8 characters, then
// optionally a '.' and 1 to 3 characters, nothing DOS forbids.
bool is_dos_name(std::string_view name) {
    std::size_t dot = name.find('.');
    std::string_view base = name.substr(0, dot);
    std::string_view ext = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
    if (base.empty() || base.size() > NAME_FIELD) return false;
    if (dot != std::string_view::npos && (ext.empty() || ext.size() > EXTENSION_FIELD)) return false;
    for (std::string_view part : {base, ext})
        for (char c : part)
            if (forbidden_in_name(static_cast<unsigned char>(c)) || c == '.') return false;
    return true;
}

// Fills one field of a DOS directory entry from `text`: blank padded, a '*'
// turning the rest of the field into '?'. Characters past the field are
// passed over, as DOS passes them over.
void fill_field(std::string_view text, char* field, std::size_t width) {
    std::size_t i = 0;
    for (char c : text) {
        if (i == width) break;
        if (c == '*') {
            while (i < width) field[i++] = '?';
            break;
        }
        field[i++] = c;
    }
    while (i < width) field[i++] = ' ';
}

// The 11-character form of a name or pattern: name field, extension field.
void to_fcb(std::string_view text, char* fcb) {
    std::size_t dot = text.find('.');
    fill_field(text.substr(0, dot), fcb, NAME_FIELD);
    std::string_view ext = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
    fill_field(ext, fcb + NAME_FIELD, EXTENSION_FIELD);
}

// Where the last component of a pattern begins: after its last '\', '/' or
// the ':' of a drive.
std::size_t last_component_at(std::string_view pattern) {
    std::size_t at = pattern.find_last_of("\\/:");
    return at == std::string_view::npos ? 0 : at + 1;
}

} // namespace

bool dos_pattern_match(std::string_view pattern, std::string_view name) {
    char want[FCB_NAME], have[FCB_NAME];
    to_fcb(pattern, want);
    to_fcb(name, have);
    for (std::size_t i = 0; i < FCB_NAME; ++i)
        if (want[i] != '?' && want[i] != have[i]) return false;
    return true;
}

namespace {

bool has_wildcards(std::string_view text) { return text.find_first_of("?*") != std::string_view::npos; }

// The one name a pattern without wildcards can find: its two fields as
// find-first cuts them, blanks taken off. Empty when no DOS name has that form.
std::string name_of_fields(std::string_view pattern) {
    char fcb[FCB_NAME];
    to_fcb(pattern, fcb);
    std::string_view base(fcb, NAME_FIELD), ext(fcb + NAME_FIELD, EXTENSION_FIELD);
    while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
    while (!ext.empty() && ext.back() == ' ') ext.remove_suffix(1);
    std::string name(base);
    if (!ext.empty()) name.append(".").append(ext);
    return is_dos_name(name) ? name : std::string();
}

bool is_regular_file(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace

bool dos_find_first(std::string_view pattern, std::string& name) {
    search = {};
    std::size_t at = last_component_at(pattern);
    std::string wanted(pattern.substr(at));
    for (char& c : wanted) c = upper_ascii(c);
    std::string dir;
    if (at > 0) {
        if (resolve_dos_path(pattern.substr(0, at), dir)) return false;
        if (dir.back() != '/') dir += '/';
    }
    if (!has_wildcards(wanted)) {
        // Without wildcards the pattern names one file, found by one look:
        // under its own spelling, else under any other that is a regular file.
        std::string only = name_of_fields(wanted);
        if (only.empty()) return false;
        bool found = is_regular_file(dir + only);
        if (!found) {
            for (const std::string& spelling : dir_case_variants(dir, only)) {
                found = is_regular_file(dir + spelling);
                if (found) break;
            }
        }
        if (found) search.names.push_back(std::move(only));
        return dos_find_next(name);
    }
    std::vector<DirName> names;
    if (!dir_all_names(dir, names)) return false;
    for (const DirName& n : names) {
        if (n.spelling[0] == '.') continue;  // also the hidden files of POSIX
        if (!is_dos_name(n.folded) || !dos_pattern_match(wanted, n.folded)) continue;
        if (!is_regular_file(dir + n.spelling)) continue;
        search.names.push_back(n.folded);
    }
    // Sorted, so that runs are reproducible; case variants of one name on
    // disk are one DOS name, found once.
    std::sort(search.names.begin(), search.names.end());
    search.names.erase(std::unique(search.names.begin(), search.names.end()), search.names.end());
    return dos_find_next(name);
}

bool dos_find_next(std::string& name) {
    if (search.next >= search.names.size()) return false;
    name = search.names[search.next++];
    return true;
}

} // namespace yol
