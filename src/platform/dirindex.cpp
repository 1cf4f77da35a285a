#include "platform/dirindex.h"

#include <algorithm>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

#include "platform/ascii.h"

namespace yol {

namespace {

// What tells that a directory changed: which directory the path names, and
// its modification and change times (the change time also moves when
// someone sets the modification time back).
struct DirStamp {
    dev_t dev = 0;
    ino_t ino = 0;
    timespec mtime{};
    timespec ctime{};
};

bool same_time(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// Nanoseconds from `from` to `to`.
long long ns_between(const timespec& from, const timespec& to) {
    return (static_cast<long long>(to.tv_sec) - from.tv_sec) * 1'000'000'000LL + (to.tv_nsec - from.tv_nsec);
}

bool same_stamp(const DirStamp& a, const DirStamp& b) {
    return a.dev == b.dev && a.ino == b.ino && same_time(a.mtime, b.mtime) && same_time(a.ctime, b.ctime);
}

DirStamp stamp_of(const struct stat& st) {
    return DirStamp{st.st_dev, st.st_ino, st.st_mtim, st.st_ctim};
}

// The spellings of one upper-cased name, in byte order: nearly always one.
struct Spellings {
    std::string first;
    std::vector<std::string> more;
};

struct DirTable {
    DirStamp stamp;
    // The directory changed so shortly before it was read that a change made
    // just after the read may have left its times as they were (they move in
    // steps of the system's clock tick): its table is then checked further
    // where a name is missing or found only under another spelling.
    bool racy = false;
    timespec checked{};   // when a stat last found the stamp true (monotonic clock)
    std::unordered_map<std::string, Spellings> names;   // by upper-cased name
};

// How long after the directory was found unchanged a change of the
// program's own starts without looking again.
constexpr long long STILL_TRUE_NS = 1'000'000;

std::mutex tables_lock;
std::unordered_map<std::string, DirTable> tables;   // by host directory

const char* os_dir(const std::string& dir) { return dir.empty() ? "." : dir.c_str(); }

// The key of a directory's table: "./X/" and "X/" are one directory.
std::string key_of(std::string_view dir) {
    while (dir.size() >= 2 && dir[0] == '.' && dir[1] == '/') dir.remove_prefix(2);
    return std::string(dir);
}

void add_name(DirTable& table, std::string_view spelling) {
    Spellings& s = table.names[fold_dos_case(spelling)];
    if (s.first.empty()) {
        s.first.assign(spelling);
        return;
    }
    if (s.first == spelling || std::find(s.more.begin(), s.more.end(), spelling) != s.more.end()) return;
    if (spelling < std::string_view(s.first)) std::swap(s.first, s.more.emplace_back(spelling));
    else s.more.emplace_back(spelling);
    std::sort(s.more.begin(), s.more.end());
}

void remove_name(DirTable& table, std::string_view spelling) {
    auto it = table.names.find(fold_dos_case(spelling));
    if (it == table.names.end()) return;
    Spellings& s = it->second;
    if (s.first == spelling) {
        if (s.more.empty()) {
            table.names.erase(it);
            return;
        }
        s.first = std::move(s.more.front());
        s.more.erase(s.more.begin());
        return;
    }
    auto m = std::find(s.more.begin(), s.more.end(), spelling);
    if (m != s.more.end()) s.more.erase(m);
}

// How long after a change of the directory its times may still read the
// same: the clock tick, taken generously, on a file system with times finer
// than a second; two seconds on one that keeps whole seconds (or two).
bool changed_just_before(const DirStamp& stamp, const timespec& now) {
    const timespec& t = stamp.ctime.tv_sec > stamp.mtime.tv_sec ||
                                (stamp.ctime.tv_sec == stamp.mtime.tv_sec && stamp.ctime.tv_nsec >= stamp.mtime.tv_nsec)
                            ? stamp.ctime
                            : stamp.mtime;
    long long window_ns = t.tv_nsec == 0 ? 2'000'000'000LL : 50'000'000LL;
    return ns_between(t, now) < window_ns;
}

// Reads the directory into `table`. False when it cannot be read.
bool read_table(const std::string& dir, DirTable& table) {
    int fd = ::open(os_dir(dir), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    struct stat st;
    // The times are taken before the names, so that a change made while the
    // names are read shows as a change at the next check.
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return false;
    }
    DIR* d = ::fdopendir(fd);
    if (!d) {
        ::close(fd);
        return false;
    }
    // Until the names are all read the table is of no directory, so that one
    // left half read (memory ran short on a helper thread) is read again.
    table.stamp = DirStamp{};
    table.names.clear();
    while (dirent* e = ::readdir(d)) {
        std::string_view n = e->d_name;
        if (n == "." || n == "..") continue;
        add_name(table, n);
    }
    ::closedir(d);
    table.stamp = stamp_of(st);
    table.racy = changed_just_before(table.stamp, now);
    ::clock_gettime(CLOCK_MONOTONIC, &table.checked);
    return true;
}

// The table of `dir`, read again when the directory changed since. `fresh`
// tells that it was read just now. Null when the directory cannot be read.
DirTable* current_table(const std::string& dir, bool& fresh) {
    fresh = false;
    struct stat st;
    auto it = tables.find(dir);
    if (::stat(os_dir(dir), &st) != 0) {
        if (it != tables.end()) tables.erase(it);
        return nullptr;
    }
    if (it != tables.end() && same_stamp(it->second.stamp, stamp_of(st))) {
        ::clock_gettime(CLOCK_MONOTONIC, &it->second.checked);
        return &it->second;
    }
    DirTable& table = tables[dir];
    if (!read_table(dir, table)) {
        tables.erase(dir);
        return nullptr;
    }
    fresh = true;
    return &table;
}

// The table of `dir`, read again also where it was read just after a change
// (see `racy`). Null when the directory cannot be read.
DirTable* trusted_table(const std::string& dir) {
    bool fresh = false;
    DirTable* table = current_table(dir, fresh);
    if (table != nullptr && !fresh && table->racy && !read_table(dir, *table)) {
        tables.erase(dir);
        return nullptr;
    }
    return table;
}

bool exists_on_disk(const std::string& dir, std::string_view name) {
    struct stat st;
    return ::lstat((dir + std::string(name)).c_str(), &st) == 0;
}

} // namespace

std::string fold_dos_case(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = upper_ascii(c);
    return out;
}

bool dir_spelling(const std::string& host_dir, std::string_view name, std::string& spelling) {
    std::string dir = key_of(host_dir);
    std::string_view found = name;
    bool exists = false;
    std::lock_guard<std::mutex> hold(tables_lock);
    auto it = tables.find(dir);
    // Without a table the exact spelling costs one lstat, and the table is
    // made only when it is missing; a table read just after a change is not
    // trusted to know of it.
    bool looked = false;
    if (it == tables.end() || it->second.racy) {
        looked = true;
        if (exists_on_disk(dir, name)) {
            spelling.assign(name);
            return true;
        }
    }
    DirTable* table = trusted_table(dir);
    if (table == nullptr) {
        // A directory that can be searched but not read still finds the
        // exact spelling.
        exists = !looked && exists_on_disk(dir, name);
    } else if (auto at = table->names.find(fold_dos_case(name)); at != table->names.end()) {
        const Spellings& s = at->second;
        // The exact spelling first, unless it was just looked for and is gone;
        // else the first of the others.
        bool listed = s.first == name || std::find(s.more.begin(), s.more.end(), name) != s.more.end();
        if (listed && !looked) {
            exists = true;
        } else if (s.first != name) {
            found = s.first;
            exists = true;
        } else if (!s.more.empty()) {
            found = s.more.front();
            exists = true;
        }
    }
    spelling.assign(exists ? found : name);
    return exists;
}

std::vector<std::string> dir_case_variants(const std::string& host_dir, std::string_view folded) {
    std::string dir = key_of(host_dir);
    std::lock_guard<std::mutex> hold(tables_lock);
    DirTable* table = trusted_table(dir);
    std::vector<std::string> out;
    if (table == nullptr) return out;
    auto it = table->names.find(std::string(folded));
    if (it == table->names.end()) return out;
    out.reserve(1 + it->second.more.size());
    out.push_back(it->second.first);
    out.insert(out.end(), it->second.more.begin(), it->second.more.end());
    return out;
}

bool dir_all_names(const std::string& host_dir, std::vector<DirName>& names) {
    std::string dir = key_of(host_dir);
    names.clear();
    std::lock_guard<std::mutex> hold(tables_lock);
    DirTable* table = trusted_table(dir);
    if (table == nullptr) return false;
    names.reserve(table->names.size());
    for (const auto& [folded, s] : table->names) {
        names.push_back(DirName{folded, s.first});
        for (const std::string& m : s.more) names.push_back(DirName{folded, m});
    }
    return true;
}

DirChange dir_change_begin(std::string_view host_path, std::string_view gone) {
    DirChange change;
    change.gone.assign(gone);
    std::size_t slash = host_path.rfind('/');
    change.dir = key_of(slash == std::string_view::npos ? std::string_view() : host_path.substr(0, slash + 1));
    change.name.assign(host_path.substr(slash == std::string_view::npos ? 0 : slash + 1));
    if (change.name.empty() || change.name == "." || change.name == "..") return change;
    std::lock_guard<std::mutex> hold(tables_lock);
    auto it = tables.find(change.dir);
    if (it == tables.end()) return change;
    // Just after a look into the directory found its table true (a name
    // looked up to be created, say), it is taken as true still.
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    struct stat st;
    if (ns_between(it->second.checked, now) < STILL_TRUE_NS || (::stat(os_dir(change.dir), &st) == 0 && same_stamp(it->second.stamp, stamp_of(st)))) {
        change.followed = true;
    } else {
        tables.erase(it);   // out of date: read again where it is needed
    }
    return change;
}

void dir_change_end(const DirChange& change, bool name_exists) {
    if (!change.followed) return;
    std::lock_guard<std::mutex> hold(tables_lock);
    auto it = tables.find(change.dir);
    if (it == tables.end()) return;
    struct stat st;
    // The path names another directory now (the current one changed): the
    // table is of no use.
    if (::stat(os_dir(change.dir), &st) != 0 || st.st_dev != it->second.stamp.dev || st.st_ino != it->second.stamp.ino) {
        tables.erase(it);
        return;
    }
    DirTable& table = it->second;
    if (!change.gone.empty()) remove_name(table, change.gone);
    if (name_exists) add_name(table, change.name);
    else remove_name(table, change.name);
    // The times now include this change. A change by another process in the
    // moment between the check at the start and this one would go unseen,
    // as it would have if it had come just before a read of the directory.
    table.stamp = stamp_of(st);
    table.racy = false;
}

} // namespace yol
