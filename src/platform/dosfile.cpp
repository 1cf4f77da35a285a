#include "platform/dosfile.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <cctype>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <ctime>
#include <optional>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/signals.h"
#include "platform/unnamed.h"
#include "platform/dirindex.h"
#include "platform/dosname.h"
#include "platform/drives.h"
#include "platform/fatal.h"
#include "platform/video.h"

namespace yol {

void disk_write_failed() { fatal_stop("\nDisk write fail (disk full?)\n"); }

namespace {

// DOS error codes for the errno values that matter here.
int dos_error_of(int err) {
    switch (err) {
    case ENOENT: return 2;
    case ENOTDIR: return 3;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
    case ELOOP:
    case EEXIST: return 5;
    case EMFILE:
    case ENFILE: return 4;
    default: return 5;
    }
}

// A stream is open on a file, or on bytes in memory.
bool stream_open(const DosFile& f) { return f.fd >= 0 || f.memory; }

void attach(DosFile& f, int fd, bool can_write) {
    f.fd = fd;
    if (!f.buf) f.buf = std::make_unique_for_overwrite<unsigned char[]>(DOSFILE_BUFFER);
    f.rpos = f.rlen = f.wlen = 0;
    f.buf_offset = 0;
    f.mode = BufMode::idle;
    f.at_eof = false;
    f.write_error = false;
    f.can_write = can_write;
}

// Leaves the stream closed without closing its descriptor (all writes done).
void forget_descriptor(DosFile& f) {
    f.fd = -1;
    f.memory.reset();
    f.write_behind = false;
    f.mode = BufMode::idle;
    f.rpos = f.rlen = f.wlen = 0;
}

int64_t logical_position(const DosFile& f) {
    switch (f.mode) {
    case BufMode::reading: return f.buf_offset + static_cast<int64_t>(f.rpos);
    case BufMode::writing: return f.buf_offset + static_cast<int64_t>(f.wlen);
    default: return f.buf_offset;
    }
}

bool write_bytes(DosFile& f, const unsigned char* p, std::size_t n, int64_t offset) {
    if (!f.sized_root.empty()) {
        // What fits on a drive mapped with a size is written, as a full disk
        // takes the bytes up to its last cluster; then the write fails.
        struct stat st;
        uint64_t length = ::fstat(f.fd, &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
        uint64_t end = static_cast<uint64_t>(offset) + n;
        uint64_t limit = end > length ? sized_drive_limit(f.sized_root, f.sized_bytes, length) : end;
        if (end > limit) {
            uint64_t at = static_cast<uint64_t>(offset);
            std::size_t fits = limit > at ? static_cast<std::size_t>(limit - at) : 0;
            std::string root;
            root.swap(f.sized_root);  // the part that fits goes out unchecked
            if (fits > 0) write_bytes(f, p, fits, offset);
            root.swap(f.sized_root);
            errno = ENOSPC;
            return false;
        }
    }
    if (f.memory) {
        std::vector<unsigned char>& bytes = *f.memory;
        std::size_t at = static_cast<std::size_t>(offset);
        if (bytes.size() < at + n) bytes.resize(at + n);
        std::memcpy(bytes.data() + at, p, n);
        return true;
    }
    while (n > 0) {
        ssize_t k = f.is_stdout ? ::write(f.fd, p, n) : ::pwrite(f.fd, p, n, offset);
        if (k < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (k == 0) return false;
        p += k;
        n -= static_cast<std::size_t>(k);
        offset += k;
    }
    return true;
}

// Write-behind goes a megabyte at a time, from where it last reached: the
// system starts writing it out, and a thread of its own syncs the file's data
// so far, so that the sync at the end finds the blocks the file took already
// recorded and has little left (a few milliseconds less on every commit). The
// program waits for that thread only where the file is synced or closed; a
// sync of it that failed fails that sync or close.
constexpr int64_t WRITE_BEHIND_STEP = 1 << 20;

struct EarlySync {
    std::mutex lock;
    std::condition_variable wake;
    std::condition_variable idle;
    int wanted = -1;    // the descriptor to sync next
    int busy = -1;      // the descriptor being synced
    std::vector<int> failed;   // descriptors whose sync failed, until settled
    bool started = false;
};

// Never freed: the thread waits on it to the end of the run.
EarlySync& early_sync() {
    static EarlySync* s = new EarlySync;
    return *s;
}

void early_sync_loop(EarlySync* s) {
    std::unique_lock<std::mutex> hold(s->lock);
    for (;;) {
        s->wake.wait(hold, [s] { return s->wanted >= 0; });
        int fd = s->wanted;
        s->wanted = -1;
        s->busy = fd;
        hold.unlock();
#if defined(__linux__)
        bool ok = ::fdatasync(fd) == 0;
#else
        bool ok = ::fsync(fd) == 0;
#endif
        hold.lock();
        if (!ok) s->failed.push_back(fd);
        s->busy = -1;
        s->idle.notify_all();
    }
}

void want_early_sync(int fd) {
    EarlySync& s = early_sync();
    std::lock_guard<std::mutex> hold(s.lock);
    if (!s.started) {
        try {
            std::thread(early_sync_loop, &s).detach();
        } catch (const std::system_error&) {
            return;   // without the thread, the sync at the end does it all
        }
        s.started = true;
    }
    s.wanted = fd;
    s.wake.notify_one();
}

// Waits until no early sync of `fd` is wanted or under way; false when one
// failed since the last time.
bool settle_early_sync(int fd) {
    EarlySync& s = early_sync();
    std::unique_lock<std::mutex> hold(s.lock);
    if (!s.started) return true;
    if (s.wanted == fd) s.wanted = -1;
    s.idle.wait(hold, [&] { return s.busy != fd; });
    auto at = std::find(s.failed.begin(), s.failed.end(), fd);
    if (at == s.failed.end()) return true;
    s.failed.erase(at);
    return false;
}

void send_behind(DosFile& f, int64_t end) {
    if (end - f.sent_to_disk < WRITE_BEHIND_STEP) return;
#if defined(__linux__)
    ::sync_file_range(f.fd, f.sent_to_disk, end - f.sent_to_disk, SYNC_FILE_RANGE_WRITE);
#endif
    f.sent_to_disk = end;
    want_early_sync(f.fd);
}

bool write_all(DosFile& f, const unsigned char* p, std::size_t n, int64_t offset) {
    if (f.is_stdout) {
        // The screen and the standard output share one cursor when they are
        // the same terminal: the screen's pending drawing goes first, and the
        // screen follows the text once it is written.
        video_before_stdout();
        bool ok = write_bytes(f, p, n, offset);
        video_after_stdout(p, n);
        return ok;
    }
    bool ok = write_bytes(f, p, n, offset);
    if (ok && f.write_behind && f.fd >= 0) send_behind(f, offset + static_cast<int64_t>(n));
    return ok;
}

// Leaves the buffer idle at the logical position, writing out what is pending.
bool settle(DosFile& f) {
    int64_t pos = logical_position(f);
    bool ok = true;
    if (f.mode == BufMode::writing && f.wlen > 0) {
        if (!write_all(f, f.buf.get(), f.wlen, f.buf_offset)) {
            f.write_error = true;
            ok = false;
        }
    }
    f.mode = BufMode::idle;
    f.buf_offset = pos;
    f.rpos = f.rlen = f.wlen = 0;
    return ok && !f.write_error;
}

std::string host_directory_of(std::string_view dos_path) {
    std::string host;
    if (resolve_dos_path(dos_path, host)) return "";
    std::size_t slash = host.rfind('/');
    return slash == std::string::npos ? "." : (slash == 0 ? "/" : host.substr(0, slash));
}

// A drive mapped with a size fills up like a disk of that size: what is
// written to a path on it keeps to that size.
void note_sized_drive(std::string_view dos_path, std::string& root, uint64_t& bytes) {
    root.clear();
    bytes = 0;
    if (dos_path.size() >= 2 && dos_path[1] == ':' &&
        std::toupper(static_cast<unsigned char>(dos_path[0])) != current_drive()) {
        DriveMap map = drive_map(dos_path[0]);
        if (map.valid && map.has_size) {
            root = map.root;
            bytes = map.size;
        }
    }
}

int open_with(DosFile& f, std::string_view dos_path, int flags, bool can_write, bool keep_last = false,
              bool own = false) {
    if (stream_open(f)) dos_close(f);
    std::string host;
    if (int err = resolve_dos_path(dos_path, host, keep_last)) return err;
    // A file of the program's own is registered as it is made, so that no
    // signal finds it made and not yet known.
    std::optional<ExitHold> hold;
    if (own) hold.emplace();
    // A create keeps the directory's table of names in step (dirindex.h).
    DirChange change;
    if (flags & O_CREAT) change = dir_change_begin(host);
    int fd = ::open(host.c_str(), flags | O_CLOEXEC | O_NONBLOCK, 0666);
    if (fd < 0) return dos_error_of(errno);
    if (flags & O_CREAT) dir_change_end(change, true);
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        // Only regular files are streams here: a directory, a device or a
        // pipe given as a file is refused rather than read for ever.
        ::close(fd);
        return 5;
    }
    if (own) cleanup_add(CLEANUP_CWD, host);
    // O_NONBLOCK (which kept a FIFO from holding the open) means nothing
    // to a regular file, so it may stay.
    attach(f, fd, can_write);
    note_sized_drive(can_write ? dos_path : std::string_view(), f.sized_root, f.sized_bytes);
    return 0;
}

// The file a chain of symbolic links at `host` ends at, when it ends at one
// that exists; `host` itself otherwise (no link, or a link to nothing).
std::string final_target(const std::string& host) {
    std::string at = host;
    constexpr int MOST_LINKS = 40;   // as the system's own limit on a chain
    for (int hops = 0; hops <= MOST_LINKS; ++hops) {
        struct stat st;
        if (::lstat(at.c_str(), &st) != 0) return host;   // a link to nothing
        if (!S_ISLNK(st.st_mode)) return at;
        char text[HOST_PATH_MAX];
        ssize_t n = ::readlink(at.c_str(), text, sizeof text);
        if (n <= 0 || static_cast<std::size_t>(n) >= sizeof text) return host;
        std::string next(text, static_cast<std::size_t>(n));
        std::size_t slash = at.rfind('/');
        if (next[0] != '/' && slash != std::string::npos) next = at.substr(0, slash + 1) + next;
        at = next;
    }
    return host;
}

// The directory part of a host path, with its '/' ("" for a bare name), and
// the last component.
std::string directory_of(const std::string& host) {
    std::size_t slash = host.rfind('/');
    return slash == std::string::npos ? std::string() : host.substr(0, slash + 1);
}
std::string last_of(const std::string& host) {
    std::size_t slash = host.rfind('/');
    return slash == std::string::npos ? host : host.substr(slash + 1);
}

int open_directory_fd(const std::string& host_dir) {
    return ::open(host_dir.empty() ? "." : host_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// The umask of the run, read once (reading it means setting it).
mode_t run_umask() {
    static const mode_t mask = [] {
        mode_t m = ::umask(0);
        ::umask(m);
        return m;
    }();
    return mask;
}

// Creates `nf.temp` in `nf.dir` exclusively, registered for the cleanup in
// the same step. Returns the descriptor or -1 (errno set).
int create_temp(DosNewFile& nf, mode_t mode) {
    ExitHold hold;
    DirChange change = dir_change_begin(nf.host_dir + nf.temp);
    int fd = ::openat(nf.dir, nf.temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0) nf.slot = cleanup_add(nf.dir, nf.temp);
    if (fd >= 0) dir_change_end(change, true);
    return fd;
}

// Deletes `name` in the directory of `nf`, keeping its table of names in step.
void unlink_in(const DosNewFile& nf, const std::string& name) {
    DirChange change = dir_change_begin(nf.host_dir + name);
    if (::unlinkat(nf.dir, name.c_str(), 0) == 0) dir_change_end(change, false);
}

// A hidden name for an output of `name` that no other run picks at the same
// time: the name, then six characters from the process, the clock and a
// count. Written into `out` (room for the name and 9 more bytes), which
// needs no memory from the heap: the fatal stop makes such names too.
constexpr std::size_t HIDDEN_EXTRA = 9;   // the point before, the point and six characters after, the zero
void hidden_name_into(std::string_view name, char* out) {
    static std::atomic<unsigned> count{0};
    constexpr char DIGITS[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    uint64_t v = static_cast<uint64_t>(::getpid()) * 2654435761u + static_cast<uint64_t>(now.tv_nsec) +
                 static_cast<uint64_t>(count.fetch_add(1)) * 40503u;
    *out++ = '.';
    out = std::copy(name.begin(), name.end(), out);
    *out++ = '.';
    for (int i = 0; i < 6; ++i) {
        *out++ = DIGITS[v % 36];
        v /= 36;
    }
    *out = '\0';
}

std::string hidden_name_for(const std::string& name) {
    std::string temp(name.size() + HIDDEN_EXTRA, '\0');
    hidden_name_into(name, temp.data());
    temp.pop_back();
    return temp;
}

// True while `fd` is still the file named `host` (not one deleted, or
// replaced by another of the name, since it was opened).
bool still_named(int fd, const std::string& host) {
    struct stat a, b;
    return ::fstat(fd, &a) == 0 && ::lstat(host.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

} // namespace

DosFile::~DosFile() {
    if ((fd >= 0 || memory) && !is_stdout) dos_close(*this);
}

int dos_fill(DosFile& f) {
    if (!stream_open(f)) return -1;
    if (f.mode != BufMode::reading || f.rpos >= f.rlen) {
        if (!settle(f) && f.mode == BufMode::writing) return -1;
        ssize_t k;
        if (f.memory) {
            std::size_t size = f.memory->size();
            std::size_t at = static_cast<std::size_t>(f.buf_offset);
            k = at < size ? static_cast<ssize_t>(std::min(DOSFILE_BUFFER, size - at)) : 0;
            if (k > 0) std::memcpy(f.buf.get(), f.memory->data() + at, static_cast<std::size_t>(k));
        } else {
            do {
                k = ::pread(f.fd, f.buf.get(), DOSFILE_BUFFER, f.buf_offset);
            } while (k < 0 && errno == EINTR);
        }
        if (k <= 0) {
            f.at_eof = true;
            return -1;
        }
        f.mode = BufMode::reading;
        f.rpos = 0;
        f.rlen = static_cast<std::size_t>(k);
    }
    return f.buf[f.rpos++];
}

bool dos_putc_slow(DosFile& f, unsigned char c) {
    if (!stream_open(f) || !f.can_write) return false;
    if (f.mode != BufMode::writing) {
        settle(f);
        f.mode = BufMode::writing;
    } else if (f.wlen >= DOSFILE_BUFFER) {
        int64_t pos = logical_position(f);
        if (!write_all(f, f.buf.get(), f.wlen, f.buf_offset)) f.write_error = true;
        f.buf_offset = pos;
        f.wlen = 0;
    }
    f.buf[f.wlen++] = c;
    return !f.write_error;
}

void dos_ungetc(DosFile& f, int c) {
    if (!stream_open(f) || c < 0) return;
    f.at_eof = false;
    if (f.mode == BufMode::reading && f.rpos > 0) {
        f.buf[--f.rpos] = static_cast<unsigned char>(c);
        return;
    }
    if (f.mode == BufMode::reading && f.rlen < DOSFILE_BUFFER) {
        std::memmove(f.buf.get() + 1, f.buf.get() + f.rpos, f.rlen - f.rpos);
        f.rlen = f.rlen - f.rpos + 1;
        f.rpos = 0;
        f.buf[0] = static_cast<unsigned char>(c);
        f.buf_offset -= 1;
        return;
    }
    int64_t pos = logical_position(f);
    settle(f);
    f.mode = BufMode::reading;
    f.buf[0] = static_cast<unsigned char>(c);
    f.rpos = 0;
    f.rlen = 1;
    f.buf_offset = pos - 1;
}

int dos_open_read(DosFile& f, std::string_view p) { return open_with(f, p, O_RDONLY, false); }
int dos_create(DosFile& f, std::string_view p) {
    // Never written through a symbolic link.
    return open_with(f, p, O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW, true);
}
int dos_create_own(DosFile& f, std::string_view p, OwnFile how) {
    int flags = O_RDWR | O_CREAT | O_NOFOLLOW | (how == OwnFile::exclusive ? O_EXCL : O_TRUNC);
    return open_with(f, p, flags, true, false, true);
}

int dos_create_work(DosFile& f, std::string_view dos_path) {
    if (stream_open(f)) dos_close(f);
    // Created and deleted entry after entry: looking for another spelling
    // of it would read through the whole directory each time, which in a
    // directory of many files costs more than packing them.
    std::string host;
    if (int err = resolve_dos_path(dos_path, host, true)) return err;
    for (;;) {
        int fd;
        {
            ExitHold hold;
            DirChange change = dir_change_begin(host);
            fd = ::open(host.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
            bool made = fd >= 0;
            if (made) dir_change_end(change, true);
            if (!made) {
                if (errno != EEXIST) return dos_error_of(errno);
                fd = ::open(host.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
                if (fd < 0 && errno == ENOENT) continue;   // deleted meanwhile: make it
                if (fd < 0) return dos_error_of(errno);
            }
            // Free, and still the file of the name (not one its holder has
            // just deleted): this run's, emptied of what a run that ended
            // without deleting it left.
            if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && still_named(fd, host)) {
                if (!made && ::ftruncate(fd, 0) != 0) {
                    int err = dos_error_of(errno);
                    ::close(fd);
                    return err;
                }
                cleanup_add(CLEANUP_CWD, host);
                attach(f, fd, true);
                return 0;
            }
        }
        // Another run holds it: this one waits for its turn, then looks
        // again (the holder deletes it before it lets go).
        while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
        }
        ::close(fd);
    }
}

int dos_delete_work(DosFile& f, std::string_view dos_path) {
    std::string host;
    int err = resolve_dos_path(dos_path, host, true);
    {
        ExitHold hold;
        DirChange change = dir_change_begin(host);
        if (err == 0 && ::unlink(host.c_str()) != 0) err = dos_error_of(errno);
        if (err == 0) dir_change_end(change, false);
        cleanup_forget_path(host);
    }
    // Closing gives the turn to the next run.
    dos_close(f);
    return err;
}
int dos_open_update(DosFile& f, std::string_view p) { return open_with(f, p, O_RDWR, true); }

bool dos_is_open(const DosFile& f) { return stream_open(f); }

bool dos_share(DosFile& copy, const DosFile& f) {
    if (stream_open(copy)) dos_close(copy);
    if (f.fd < 0 || f.is_stdout) return false;
    int fd = ::fcntl(f.fd, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return false;
    attach(copy, fd, false);
    return true;
}

void dos_open_memory(DosFile& f) {
    if (stream_open(f)) dos_close(f);
    attach(f, -1, true);
    f.memory = std::make_unique<std::vector<unsigned char>>();
}

std::vector<unsigned char> dos_take_memory(DosFile& f) {
    std::vector<unsigned char> bytes;
    if (f.memory && dos_flush(f)) bytes = std::move(*f.memory);
    dos_close(f);
    return bytes;
}

bool dos_flush(DosFile& f) {
    if (!stream_open(f)) return false;
    if (f.mode != BufMode::writing) return !f.write_error;
    return settle(f);
}

bool dos_sync(DosFile& f) {
    if (!dos_flush(f)) return false;
    if (f.write_behind && f.fd >= 0 && !settle_early_sync(f.fd)) return false;
    return f.memory || ::fsync(f.fd) == 0;
}

bool dos_copy(DosFile& out, DosFile& in, int64_t n) {
    if (!stream_open(in) || !stream_open(out) || !out.can_write) return false;
#if defined(__linux__)
    // (On a drive mapped with a size, through the writes that keep to it.)
    if (in.fd >= 0 && out.fd >= 0 && !out.is_stdout && out.sized_root.empty()) {
        int64_t from = logical_position(in);
        int64_t end = std::min(dos_length(in), from + n);
        settle(in);
        if (!settle(out)) return false;
        int64_t to = out.buf_offset;
        bool copied = true;
        while (from < end) {
            loff_t a = from, b = to;
            ssize_t k = ::copy_file_range(in.fd, &a, out.fd, &b, static_cast<std::size_t>(end - from), 0);
            if (k < 0 && errno == EINTR) continue;
            if (k < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
                copied = false;   // the rest goes through the buffers
                break;
            }
            if (k <= 0) {
                out.write_error = true;
                return false;
            }
            from += k;
            to += k;
            n -= k;
        }
        in.buf_offset = from;
        out.buf_offset = to;
        if (out.write_behind) send_behind(out, to);
        if (copied) return true;
    }
#endif
    unsigned char block[16 * 1024];
    while (n > 0) {
        std::size_t k = dos_read(in, block, static_cast<std::size_t>(std::min<int64_t>(n, sizeof block)));
        if (k == 0) break;
        if (!dos_write(out, block, k)) return false;
        n -= static_cast<int64_t>(k);
    }
    return !out.write_error;
}

bool dos_truncate(DosFile& f, int64_t length) {
    if (!stream_open(f) || !f.can_write || length < 0) return false;
    int64_t pos = logical_position(f);
    if (!settle(f)) return false;
    f.buf_offset = pos;
    if (f.memory) {
        f.memory->resize(static_cast<std::size_t>(length));
        return true;
    }
    return ::ftruncate(f.fd, length) == 0;
}

void dos_write_behind(DosFile& f) {
    f.write_behind = true;
    f.sent_to_disk = 0;
}

bool dos_close(DosFile& f) {
    if (!stream_open(f)) return false;
    bool ok = dos_flush(f);
    if (f.write_behind && f.fd >= 0 && !settle_early_sync(f.fd)) ok = false;
    if (f.fd >= 0 && !f.is_stdout && ::close(f.fd) != 0) ok = false;
    forget_descriptor(f);
    return ok;
}

bool dos_seek(DosFile& f, int64_t offset, int whence) {
    if (!stream_open(f)) return false;
    int64_t target;
    if (whence == 0) {
        target = offset;
    } else if (whence == 1) {
        target = logical_position(f) + offset;
    } else {
        target = dos_length(f) + offset;
    }
    if (target < 0) return false;
    f.at_eof = false;
    if (f.mode == BufMode::reading && target >= f.buf_offset &&
        target <= f.buf_offset + static_cast<int64_t>(f.rlen)) {
        f.rpos = static_cast<std::size_t>(target - f.buf_offset);
        return true;
    }
    settle(f);
    f.buf_offset = target;
    return true;
}

int64_t dos_tell(const DosFile& f) { return logical_position(f); }

int64_t dos_length(DosFile& f) {
    if (!stream_open(f)) return 0;
    int64_t end = 0;
    if (f.mode == BufMode::writing) end = logical_position(f);
    struct stat st;
    if (f.memory) {
        end = std::max(end, static_cast<int64_t>(f.memory->size()));
    } else if (::fstat(f.fd, &st) == 0 && st.st_size > end) {
        end = st.st_size;
    }
    return end;
}

int64_t dos_room(const DosFile& f) {
    int64_t room = INT64_MAX;
    if (f.memory || f.fd < 0) return room;
    struct statvfs vfs;
    if (::fstatvfs(f.fd, &vfs) == 0) {
        int64_t free_bytes = static_cast<int64_t>(vfs.f_bavail) * static_cast<int64_t>(vfs.f_frsize);
        room = free_bytes - static_cast<int64_t>(f.mode == BufMode::writing ? f.wlen : 0);
    }
    if (!f.sized_root.empty()) {
        int64_t free_bytes = static_cast<int64_t>(std::min<uint64_t>(sized_drive_free(f.sized_root, f.sized_bytes), INT64_MAX));
        room = std::min(room, free_bytes - static_cast<int64_t>(f.mode == BufMode::writing ? f.wlen : 0));
    }
    struct rlimit limit;
    if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        limit.rlim_cur < static_cast<rlim_t>(INT64_MAX)) {
        room = std::min(room, static_cast<int64_t>(limit.rlim_cur) - logical_position(f));
    }
    return std::max<int64_t>(room, 0);
}

bool dos_eof(const DosFile& f) { return f.at_eof; }

std::size_t dos_read(DosFile& f, void* dst, std::size_t n) {
    auto* out = static_cast<unsigned char*>(dst);
    std::size_t done = 0;
    while (done < n) {
        if (f.mode == BufMode::reading && f.rpos < f.rlen) {
            std::size_t k = std::min(n - done, f.rlen - f.rpos);
            std::memcpy(out + done, f.buf.get() + f.rpos, k);
            f.rpos += k;
            done += k;
            continue;
        }
        int c = dos_fill(f);
        if (c < 0) break;
        out[done++] = static_cast<unsigned char>(c);
    }
    return done;
}

bool dos_write(DosFile& f, const void* src, std::size_t n) {
    const auto* p = static_cast<const unsigned char*>(src);
    while (n > 0) {
        if (f.mode == BufMode::writing && f.wlen < DOSFILE_BUFFER) {
            std::size_t k = std::min(n, DOSFILE_BUFFER - f.wlen);
            std::memcpy(f.buf.get() + f.wlen, p, k);
            f.wlen += k;
            p += k;
            n -= k;
            continue;
        }
        if (!dos_putc_slow(f, *p)) return false;
        ++p;
        --n;
    }
    return !f.write_error;
}

DosFile& dos_stdout() {
    static DosFile out;
    if (out.fd < 0 && !out.buf) {
        attach(out, 1, true);
        out.is_stdout = true;
    }
    return out;
}

int dos_delete(std::string_view dos_path) {
    std::string host;
    if (int err = resolve_dos_path(dos_path, host)) return err;
    struct stat st;
    if (::lstat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return 5;
    ExitHold hold;
    DirChange change = dir_change_begin(host);
    if (::unlink(host.c_str()) != 0) return dos_error_of(errno);
    dir_change_end(change, false);
    cleanup_forget_path(host);
    return 0;
}

std::string dos_make_private_directory() {
    const char* tmp = std::getenv("TMPDIR");
    std::string dir = tmp && *tmp == '/' ? tmp : "/tmp";
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    dir += "/yol-XXXXXX";
    if (dir.size() >= HOST_PATH_MAX) return "";
    // mkdtemp makes it with mode 0700, whatever the umask. A signal ending
    // the run removes it (with what it holds of the program's own).
    ExitHold hold;
    if (!::mkdtemp(dir.data())) return "";
    cleanup_add(CLEANUP_CWD, dir, CleanupKind::directory);
    return dir + "/";
}

int dos_remove_directory(std::string_view dos_path) {
    std::string host;
    if (int err = resolve_dos_path(dos_path, host)) return err;
    while (host.size() > 1 && host.back() == '/') host.pop_back();
    ExitHold hold;
    if (::rmdir(host.c_str()) != 0) return dos_error_of(errno);
    cleanup_forget_path(host);
    return 0;
}

int dos_rename(std::string_view from, std::string_view to) {
    std::string a, b;
    if (int err = resolve_dos_path(from, a)) return err;
    if (int err = resolve_dos_path(to, b)) return err;
    struct stat st;
    // DOS rename never replaces an existing file.
    if (::lstat(b.c_str(), &st) == 0) return 5;
    DirChange gone = dir_change_begin(a);
    DirChange added = dir_change_begin(b);
    if (::rename(a.c_str(), b.c_str()) != 0) return dos_error_of(errno);
    dir_change_end(gone, false);
    dir_change_end(added, true);
    return 0;
}

void dos_lock_directory_of(DosLock& lock, std::string_view dos_path) {
    dos_unlock(lock);
    std::string host;
    if (resolve_dos_path(dos_path, host)) return;
    int fd = open_directory_fd(directory_of(final_target(host)));
    if (fd < 0) return;
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            ::close(fd);
            return;
        }
    }
    lock.fd = fd;
}

void dos_unlock(DosLock& lock) {
    if (lock.fd < 0) return;
    ::flock(lock.fd, LOCK_UN);
    ::close(lock.fd);
    lock.fd = -1;
}

bool dos_same_place(std::string_view a, std::string_view b) {
    std::string host_a, host_b;
    if (resolve_dos_path(a, host_a, true) != 0 || resolve_dos_path(b, host_b, true) != 0) return false;
    // Two names of one file (a hard link, a case variant found on the disk).
    struct stat st_a, st_b;
    if (::stat(host_a.c_str(), &st_a) == 0 && ::stat(host_b.c_str(), &st_b) == 0) {
        return st_a.st_dev == st_b.st_dev && st_a.st_ino == st_b.st_ino;
    }
    auto last = [](const std::string& host) {
        std::size_t slash = host.rfind('/');
        return slash == std::string::npos ? host : host.substr(slash + 1);
    };
    std::string name_a = last(host_a), name_b = last(host_b);
    if (name_a.size() != name_b.size()) return false;
    for (std::size_t i = 0; i < name_a.size(); ++i) {
        if (std::toupper(static_cast<unsigned char>(name_a[i])) != std::toupper(static_cast<unsigned char>(name_b[i])))
            return false;
    }
    std::error_code ec;
    return std::filesystem::equivalent(host_directory_of(a), host_directory_of(b), ec);
}

bool dos_exists(std::string_view dos_path) {
    DosFile f;
    return dos_open_read(f, dos_path) == 0;
}

bool dos_name_taken(std::string_view dos_path) {
    std::string host;
    if (resolve_dos_path(dos_path, host) != 0) return false;
    struct stat st;
    return ::lstat(host.c_str(), &st) == 0;
}

bool dos_is_regular(std::string_view dos_path) {
    std::string host;
    if (resolve_dos_path(dos_path, host)) return true;
    struct stat st;
    if (::stat(host.c_str(), &st) != 0) return true;
    return S_ISREG(st.st_mode);
}

DosDirectory::DosDirectory(DosDirectory&& other) noexcept
    : fd(other.fd), dos(std::move(other.dos)), error(other.error), sized_root(std::move(other.sized_root)),
      sized_bytes(other.sized_bytes) {
    other.fd = -1;
}

namespace {
// Closes a directory's descriptor, with the files made ahead in it.
void close_directory(int fd) {
    if (fd < 0) return;
    forget_unnamed_in(fd);
    ::close(fd);
}
} // namespace

DosDirectory::~DosDirectory() { close_directory(fd); }

int dos_open_directory(DosDirectory& dir, std::string_view dos_dir) {
    close_directory(dir.fd);
    dir.fd = -1;
    dir.dos.assign(dos_dir);
    std::string host;
    dir.error = dos_dir.empty() ? 0 : resolve_dos_path(dos_dir, host);
    if (dir.error) return dir.error;
    // The path the user gave is followed, links and all, this once.
    dir.fd = open_directory_fd(host);
    if (dir.fd < 0) return dir.error = dos_error_of(errno);
    if (host == ".") host.clear();
    if (!host.empty() && host.back() != '/') host += '/';
    dir.host = host;
    note_sized_drive(dos_dir, dir.sized_root, dir.sized_bytes);
    return 0;
}

DosNameIn dos_name_in(const DosDirectory& dir, std::string_view dos_name) {
    DosNameIn name;
    name.dir = &dir;
    name.spelling = dos_spelling_in(dir.host, dos_name, name.exists);
    name.exists = name.exists && dir.fd >= 0;
    return name;
}

bool dos_exists_in(const DosNameIn& name) {
    if (!name.exists) return false;
    int fd = ::openat(name.dir->fd, name.spelling.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    ::close(fd);
    return regular;
}

bool dos_is_file_in(const DosNameIn& name, const DosFile& f) {
    struct stat a, b;
    if (!name.exists || f.fd < 0 || ::fstatat(name.dir->fd, name.spelling.c_str(), &a, 0) != 0 || ::fstat(f.fd, &b) != 0)
        return false;
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

namespace {

// The outputs being written without a name, for the fatal stop: a fixed
// table, so that nothing is allocated under its lock (memory running short
// there would make the fatal stop, which takes the lock). An output finding
// it full goes the hidden name's way.
std::mutex unnamed_lock;
constexpr std::size_t UNNAMED_AT_ONCE = 4;
DosNewFile* unnamed_outputs[UNNAMED_AT_ONCE] = {};

// The tests' build writes every output under a hidden name when
// YOL_HIDDEN_OUTPUTS is set, as on a file system that cannot make a file
// without one, so that both ways run on this one.
bool unnamed_outputs_wanted() {
#ifdef YOL_TEST_SETTINGS
    const char* hidden = std::getenv("YOL_HIDDEN_OUTPUTS");
    if (hidden != nullptr && *hidden != '\0') return false;
#endif
    return true;
}

// Makes the output of `nf` without a name in its directory, registered for
// the fatal stop. Returns the descriptor, or -1 where the file system (or
// the system) cannot do that or anything else refuses it: the hidden name's
// way then gives the answer.
int create_unnamed(DosNewFile& nf) {
    if (!unnamed_outputs_wanted()) return -1;
    DosNewFile** slot = nullptr;
    {
        // The slot is held while the file is made outside the lock; the
        // fatal stop passes over it until it has its file.
        std::lock_guard<std::mutex> hold(unnamed_lock);
        slot = std::find(std::begin(unnamed_outputs), std::end(unnamed_outputs), nullptr);
        if (slot == std::end(unnamed_outputs)) return -1;
        *slot = &nf;
    }
    int fd = take_unnamed(nf.dir);
    std::lock_guard<std::mutex> hold(unnamed_lock);
    if (fd < 0) *slot = nullptr;
    else nf.unnamed = fd;
    return fd;
}

// Lets go of a file without a name that has one now, or is given up (and is
// then gone with its last descriptor): closes the descriptor where the
// record holds it, else its stream does.
void forget_unnamed(DosNewFile& nf) {
    if (nf.unnamed < 0) return;
    {
        std::lock_guard<std::mutex> hold(unnamed_lock);
        std::replace(std::begin(unnamed_outputs), std::end(unnamed_outputs), &nf, static_cast<DosNewFile*>(nullptr));
    }
    if (nf.holds_unnamed) close_unnamed(nf.unnamed);
    nf.unnamed = -1;
    nf.holds_unnamed = false;
}

// The owner and permission bits of `old`, the file the new one of `fd`
// replaces. The owner first: a change of owner clears the set-ID bits.
// Where the run may not give the file away, it keeps the group at least.
void take_mode_of(int fd, const struct stat& old, NewFileKind kind) {
    if (::fchown(fd, old.st_uid, old.st_gid) != 0) {
        int ignored = ::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
        (void)ignored;
    }
    mode_t mode = old.st_mode & 07777;
    // An entry of a help file never becomes a privileged program.
    if (kind == NewFileKind::output) mode &= ~static_cast<mode_t>(S_ISUID | S_ISGID);
    ::fchmod(fd, mode);
}

// Renames the hidden file over its name, forgetting it for the cleanup in
// the same step. Returns 0 or errno.
int rename_into_place(DosNewFile& nf) {
    ExitHold hold;
    DirChange change = dir_change_begin(nf.host_dir + nf.name, nf.temp);
    if (::renameat(nf.dir, nf.temp.c_str(), nf.dir, nf.name.c_str()) != 0) return errno;
    dir_change_end(change, true);
    cleanup_forget(nf.slot);
    nf.slot = -1;
    return 0;
}

// Links the file without a name to a fresh hidden name beside its own,
// registered for the cleanup. Returns 0 or errno.
int link_hidden(DosNewFile& nf) {
    constexpr int TRIES = 100;
    int err = EEXIST;
    for (int i = 0; i < TRIES && err == EEXIST; ++i) {
        nf.temp = hidden_name_for(nf.name);
        ExitHold hold;
        DirChange change = dir_change_begin(nf.host_dir + nf.temp);
        err = link_unnamed(nf.unnamed, nf.dir, nf.temp.c_str());
        if (err == 0) {
            dir_change_end(change, true);
            nf.slot = cleanup_add(nf.dir, nf.temp);
        }
    }
    return err;
}

// Something took the name after the look-up found nothing there: it is
// replaced as under the hidden name's way, through a hidden name and a
// rename, a file keeping its permission bits (a link is replaced, never
// written through; a directory stays, and the rename fails). Returns 0 or
// errno.
int replace_newcomer(DosNewFile& nf) {
    struct stat st;
    if (::fstatat(nf.dir, nf.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
        take_mode_of(nf.unnamed, st, nf.kind);
    if (int err = link_hidden(nf)) return err;
    return rename_into_place(nf);
}

// Gives the file without a name its name. Returns 0 or errno.
int name_unnamed(DosNewFile& nf) {
    int err = 0;
    {
        DirChange change = dir_change_begin(nf.host_dir + nf.name);
        err = link_unnamed(nf.unnamed, nf.dir, nf.name.c_str());
        if (err == 0) dir_change_end(change, true);
    }
    if (err == EEXIST) err = replace_newcomer(nf);
    // File systems that make files without names write a file's data at
    // their own pace, and report a failure there at a sync, never at the
    // close, so nothing is lost by closing only now.
    forget_unnamed(nf);
    return err;
}

// Deletes a temporary not put in place (a file without a name goes with its
// descriptor), and closes the directory where it was opened for this file.
void release(DosNewFile& nf) {
    forget_unnamed(nf);
    if (nf.dir < 0) return;
    if (nf.slot >= 0) {
        ExitHold hold;
        unlink_in(nf, nf.temp);
        cleanup_forget(nf.slot);
        nf.slot = -1;
    }
    if (nf.own_dir) ::close(nf.dir);
    nf.dir = -1;
    nf.own_dir = false;
}

} // namespace

DosNewFile::~DosNewFile() { release(*this); }

void dos_keep_unnamed_parts() {
    // Once: memory running short here would make the fatal stop again. The
    // names are made on the stack for that reason too.
    static std::atomic<bool> keeping{false};
    if (keeping.exchange(true)) return;
    std::lock_guard<std::mutex> hold(unnamed_lock);
    for (DosNewFile* nf : unnamed_outputs) {
        if (nf == nullptr || nf->unnamed < 0 || nf->name.size() >= HOST_PATH_MAX - HIDDEN_EXTRA) continue;
        char temp[HOST_PATH_MAX];
        constexpr int TRIES = 100;
        int err = EEXIST;
        for (int i = 0; i < TRIES && err == EEXIST; ++i) {
            hidden_name_into(nf->name, temp);
            err = link_unnamed(nf->unnamed, nf->dir, temp);
        }
    }
}

int dos_begin_new_file(DosFile& f, DosNewFile& nf, const DosDirectory& dir, std::string_view dos_name) {
    return dos_begin_new_file(f, nf, dos_name_in(dir, dos_name));
}

int dos_begin_new_file(DosFile& f, DosNewFile& nf, const DosNameIn& in) {
    if (stream_open(f)) dos_close(f);
    const DosDirectory& dir = *in.dir;
    if (dir.fd < 0) return dir.error ? dir.error : 3;
    // The name as spelled on the disk when a file of it is there in another
    // case, as spelled otherwise. Where the look-up (with its check of the
    // directory) found nothing of the name, there is nothing to refuse.
    const std::string& name = in.spelling;
    struct stat st;
    if (in.exists && ::fstatat(dir.fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (!S_ISREG(st.st_mode)) return 5;
        // A file the user may not write (one made read-only) is not
        // replaced, as it could not be written over.
        if (::faccessat(dir.fd, name.c_str(), W_OK, AT_EACCESS) != 0) return dos_error_of(errno);
    }
    release(nf);
    // The directory's own descriptor: it stays open for the run.
    nf.dir = dir.fd;
    nf.host_dir = dir.host;
    nf.name = name;
    nf.temp.clear();
    nf.kind = NewFileKind::output;
    // A name that holds nothing gets a file without a name, named once whole
    // by one change of the directory. Elsewhere a hidden name is made and
    // renamed over the name, which replaces a file in one step; and on a
    // drive mapped with a size, where what the drive holds is counted by
    // the names on it.
    int fd = !in.exists && dir.sized_root.empty() ? create_unnamed(nf) : -1;
    constexpr int TRIES = 100;
    for (int i = 0; i < TRIES && fd < 0; ++i) {
        nf.temp = hidden_name_for(name);
        fd = create_temp(nf, 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) return dos_error_of(errno);
    attach(f, fd, true);
    f.sized_root = dir.sized_root;
    f.sized_bytes = dir.sized_bytes;
    return 0;
}

int dos_begin_copy(DosFile& f, DosNewFile& nf, std::string_view help_dos, std::string_view copy_dos) {
    if (stream_open(f)) dos_close(f);
    std::string help, copy;
    if (int err = resolve_dos_path(help_dos, help)) return err;
    if (int err = resolve_dos_path(copy_dos, copy)) return err;
    std::string target = final_target(help);
    std::string name = last_of(target);
    std::string temp = last_of(copy);
    if (target != help) {
        // Beside the link's target, under its name with the copy's extension.
        std::size_t dot = name.rfind('.');
        temp = (dot == std::string::npos || dot == 0 ? name : name.substr(0, dot)) + ".$$$";
    }
    if (temp == name) return 5;   // the copy would be the file itself
    release(nf);
    nf.dir = open_directory_fd(directory_of(target));
    if (nf.dir < 0) return dos_error_of(errno);
    nf.own_dir = true;
    nf.host_dir = directory_of(target);
    nf.name = name;
    nf.temp = temp;
    nf.kind = NewFileKind::help_copy;
    // A copy left by a run that stopped is replaced by a new file rather
    // than written through (it may be another name of some other file now);
    // anything else of the name (a directory, a link, a device) is no copy
    // of this program's, and stays: the copy cannot be made.
    struct stat st;
    if (::fstatat(nf.dir, temp.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) unlink_in(nf, temp);
    int fd = create_temp(nf, 0600);
    if (fd < 0) return dos_error_of(errno);
    attach(f, fd, true);
    note_sized_drive(copy_dos, f.sized_root, f.sized_bytes);
    return 0;
}

bool dos_close_new_file(DosFile& f, DosNewFile& nf) {
    if (!stream_open(f)) return false;
    bool ok = dos_flush(f);
    if (nf.unnamed >= 0) {
        // Nothing went by the name at the look-up: there is no mode to take.
        // The descriptor passes to the record, as closing it would end the
        // file.
        forget_descriptor(f);
        nf.holds_unnamed = true;
        return ok;
    }
    struct stat st;
    if (::fstatat(nf.dir, nf.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
        take_mode_of(f.fd, st, nf.kind);
    else if (nf.kind == NewFileKind::help_copy)
        ::fchmod(f.fd, 0666 & ~run_umask());   // made private while it was written
    return dos_close(f) && ok;
}

int dos_put_in_place(DosNewFile& nf) {
    if (nf.dir < 0) return 6;
    if (nf.unnamed >= 0) {
        int err = name_unnamed(nf);
        return err == 0 ? 0 : dos_error_of(err);
    }
    if (nf.slot < 0) return 6;
    if (int err = rename_into_place(nf)) return dos_error_of(err);
    // The help file's new name reaches the disk before the run goes on.
    if (nf.kind == NewFileKind::help_copy) ::fsync(nf.dir);
    return 0;
}

void dos_drop_new_file(DosFile& f, DosNewFile& nf) {
    if (stream_open(f)) dos_close(f);
    forget_unnamed(nf);
    if (nf.dir < 0 || nf.slot < 0) return;
    ExitHold hold;
    unlink_in(nf, nf.temp);
    cleanup_forget(nf.slot);
    nf.slot = -1;
}

} // namespace yol
