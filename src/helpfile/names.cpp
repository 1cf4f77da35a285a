#include "helpfile/names.h"

#include <cstring>

#include "platform/ascii.h"
#include "platform/console.h"
#include "platform/dirsearch.h"
#include "platform/dostime.h"

namespace yol {

namespace {

void upper_in_place(char* s) {
    for (; *s; ++s) *s = upper_ascii(*s);
}

// The matching itself, over upper-cased text. Positions never pass the end
// of either string: a character at the end reads as 0.
bool match_upper(std::string_view name, std::string_view pattern) {
    std::size_t n = 0, p = 0;
    auto at = [](std::string_view s, std::size_t i) { return i < s.size() ? s[i] : '\0'; };
    auto part_end = [](std::string_view s, std::size_t i) {
        while (i < s.size() && s[i] != '.') ++i;
        return i;
    };
    // First parts, up to the first '.' or the end.
    for (;;) {
        char nc = at(name, n), pc = at(pattern, p);
        bool name_done = nc == '.' || nc == '\0';
        bool pattern_done = pc == '.' || pc == '\0';
        if (name_done && pattern_done) break;
        if (pc == '?' && nc == '\0') {
            // A '?' against the end of the name matches nothing, as it
            // matches the blank padding of a DOS name: "???" takes "AB".
            ++p;
            continue;
        }
        if (nc == pc || pc == '?') {
            // A '?' against the name's '.' takes the dot.
            ++n;
            ++p;
            continue;
        }
        if (pc == '*') {
            n = part_end(name, n);
            p = part_end(pattern, p);
            break;
        }
        return false;
    }
    if (at(name, n) == '.') ++n;
    if (at(pattern, p) == '.') ++p;
    // Second parts: the rest of both strings.
    while (n < name.size() || p < pattern.size()) {
        char nc = at(name, n), pc = at(pattern, p);
        if (pc == '?' && nc == '\0') {
            ++p;  // the end of the name, as above
        } else if (nc == pc || pc == '?') {
            ++n;
            ++p;
        } else if (pc == '*') {
            return true;
        } else {
            return false;
        }
    }
    return true;
}

// The position just past the drive and directory, by the separator that
// counts: the last '\', else the last '/', else the last ':'.
std::size_t base_start(std::string_view s) {
    for (char sep : {'\\', '/', ':'}) {
        std::size_t at = s.rfind(sep);
        if (at != std::string_view::npos) return at + 1;
    }
    return 0;
}

// The four parts of a path.
struct PathParts {
    std::string_view drive, directory, name, extension;
    bool has_dot = false;  // the final component holds a '.'
};

// DOS cuts these parts: a drive letter and ':', a name of 8, a '.' and 3.
constexpr std::size_t DRIVE_PART_MAX = 2;
constexpr std::size_t NAME_PART_MAX = 8;
constexpr std::size_t EXTENSION_PART_MAX = 4;

PathParts split_path(std::string_view s) {
    PathParts parts;
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    // The directory is kept whole, however long: paths are sized for the
    // host, and one that does not fit is refused where it is used.
    if (s.size() >= DRIVE_PART_MAX && s[1] == ':') {
        parts.drive = s.substr(0, DRIVE_PART_MAX);
        s.remove_prefix(DRIVE_PART_MAX);
    }
    std::size_t last_sep = s.find_last_of("\\/");
    std::size_t final_at = last_sep == std::string_view::npos ? 0 : last_sep + 1;
    std::string_view final_comp = s.substr(final_at);
    if (final_comp == "." || final_comp == "..") {
        parts.directory = s;
        return parts;
    }
    parts.directory = s.substr(0, final_at);
    std::size_t dot = final_comp.rfind('.');
    if (dot != std::string_view::npos) {
        parts.has_dot = true;
        parts.extension = final_comp.substr(dot).substr(0, EXTENSION_PART_MAX);
        final_comp = final_comp.substr(0, dot);
    }
    parts.name = final_comp.substr(0, NAME_PART_MAX);
    return parts;
}

} // namespace

bool match_entry_name(char* name, char* pattern) {
    upper_in_place(name);
    upper_in_place(pattern);
    return match_upper(std::string_view(name, std::strlen(name)),
                       std::string_view(pattern, std::strlen(pattern)));
}

bool match_entry_name(std::string& name, std::string& pattern) {
    for (char& c : name) c = upper_ascii(c);
    for (char& c : pattern) c = upper_ascii(c);
    return match_upper(name, pattern);
}

namespace {

// What a name without wildcards stands for in the matching: its first part
// and its second, the '.' between them left out when the second is empty
// ("INTRO." and "INTRO" match the same names). Two such names match each
// other exactly when these keys are equal.
std::string_view plain_key(std::string_view upper) {
    std::size_t dot = upper.find('.');
    if (dot != std::string_view::npos && dot + 1 == upper.size()) upper.remove_suffix(1);
    return upper;
}

bool has_wildcards(std::string_view pattern) { return pattern.find_first_of("?*") != std::string_view::npos; }

// Upper-cases the patterns the loop would have tried by now: those before `upto`.
void reach(NameMatcher& m, std::size_t upto) {
    for (; m.tried < upto; ++m.tried) upper_in_place(m.patterns[m.tried]);
}

} // namespace

void start_matching(NameMatcher& m, std::vector<char*> patterns) {
    m.patterns = std::move(patterns);
    m.tried = 0;
    m.plain.clear();
    m.wild.clear();
    for (std::size_t i = 0; i < m.patterns.size(); ++i) {
        std::string upper(m.patterns[i]);
        for (char& c : upper) c = upper_ascii(c);
        if (has_wildcards(upper)) m.wild.push_back(i);
        else m.plain.emplace(std::string(plain_key(upper)), i);   // the first one stays
    }
}

void start_matching(NameMatcher& m, std::vector<std::string>& patterns) {
    std::vector<char*> pointers;
    pointers.reserve(patterns.size());
    for (std::string& pattern : patterns) pointers.push_back(pattern.data());
    start_matching(m, std::move(pointers));
}

std::size_t first_match(NameMatcher& m, char* name) {
    std::size_t none = m.patterns.size();
    if (none == 0) return none;
    upper_in_place(name);
    std::string_view entry(name, std::strlen(name));
    auto hit = m.plain.find(std::string(plain_key(entry)));
    std::size_t winner = hit == m.plain.end() ? none : hit->second;
    for (std::size_t w : m.wild) {
        if (w > winner) break;
        reach(m, w + 1);
        if (match_upper(entry, m.patterns[w])) {
            winner = w;
            break;
        }
    }
    reach(m, winner == none ? none : winner + 1);
    return winner;
}

std::string_view base_name_of(std::string_view pattern) { return pattern.substr(base_start(pattern)); }

std::string_view directory_part_of(std::string_view pattern) {
    return pattern.substr(0, base_start(pattern));
}

void strip_directories(std::vector<std::string>& patterns) {
    for (std::string& p : patterns) p.erase(0, base_start(p));
}

bool find_files(std::string_view pattern, bool first, std::string& name) {
    return first ? dos_find_first(pattern, name) : dos_find_next(name);
}

std::string merge_path(std::string_view primary, std::string_view defaults) {
    PathParts p = split_path(primary);
    PathParts d = split_path(defaults);
    std::string_view drive = p.drive.empty() ? d.drive : p.drive;
    std::string_view directory = p.directory.empty() ? d.directory : p.directory;
    std::string_view name = p.name.empty() ? d.name : p.name;
    std::string_view extension = p.has_dot ? p.extension : d.extension;
    std::string out;
    out.reserve(drive.size() + directory.size() + name.size() + extension.size() + 1);
    out += drive;
    out += directory;
    if (!directory.empty() && directory.back() != '\\' && directory.back() != '/') out += '\\';
    out += name;
    out += extension;
    return out;
}

void get_file_timestamp(DosFile& f, uint16_t& date, uint16_t& time) {
    DosStamp stamp;
    int err = dos_get_file_time(f, stamp);
    take_file_timestamp(err, stamp, date, time);
}

void take_file_timestamp(int err, const DosStamp& stamp, uint16_t& date, uint16_t& time) {
    if (err != 0) {
        con_printf("Error %cetting timestamp (%d)\n", 'g', err);
        return;
    }
    date = stamp.date;
    time = stamp.time;
}

void set_file_timestamp(DosFile& f, uint16_t date, uint16_t time) {
    if (int err = dos_set_file_time(f, DosStamp{date, time}))
        con_printf("Error %cetting timestamp (%d)\n", 's', err);
}

} // namespace yol
