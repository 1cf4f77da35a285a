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

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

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

int open_with(DosFile& f, std::string_view dos_path, int flags, bool can_write, bool keep_last = false) {
    if (stream_open(f)) dos_close(f);
    std::string host;
    if (int err = resolve_dos_path(dos_path, host, keep_last)) return err;
    int fd = ::open(host.c_str(), flags | O_CLOEXEC | O_NONBLOCK, 0666);
    if (fd < 0) return dos_error_of(errno);
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        // Only regular files are streams here: a directory, a device or a
        // pipe given as a file is refused rather than read for ever.
        ::close(fd);
        return 5;
    }
    // O_NONBLOCK (which kept a FIFO from holding the open) means nothing
    // to a regular file, so it may stay.
    attach(f, fd, can_write);
    // A drive mapped with a size fills up like a disk of that size.
    f.sized_root.clear();
    f.sized_bytes = 0;
    if (can_write && dos_path.size() >= 2 && dos_path[1] == ':' &&
        std::toupper(static_cast<unsigned char>(dos_path[0])) != current_drive()) {
        DriveMap map = drive_map(dos_path[0]);
        if (map.valid && map.has_size) {
            f.sized_root = map.root;
            f.sized_bytes = map.size;
        }
    }
    return 0;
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
int dos_create_work(DosFile& f, std::string_view p) {
    // The program's own work file, created and deleted entry after entry:
    // looking for another spelling of it would read through the whole
    // directory each time, which in a directory of many files costs more
    // than packing them.
    return open_with(f, p, O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW, true, true);
}
int dos_create_new(DosFile& f, std::string_view p) {
    return open_with(f, p, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, true);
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
    f.fd = -1;
    f.memory.reset();
    f.write_behind = false;
    f.mode = BufMode::idle;
    f.rpos = f.rlen = f.wlen = 0;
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

void sync_directory_of(std::string_view dos_path) {
    std::string dir = host_directory_of(dos_path);
    if (dir.empty()) return;
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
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
    if (::unlink(host.c_str()) != 0) return dos_error_of(errno);
    return 0;
}

std::string dos_make_private_directory() {
    const char* tmp = std::getenv("TMPDIR");
    std::string dir = tmp && *tmp == '/' ? tmp : "/tmp";
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    dir += "/yol-XXXXXX";
    // mkdtemp makes it with mode 0700, whatever the umask.
    if (dir.size() >= HOST_PATH_MAX || !::mkdtemp(dir.data())) return "";
    return dir + "/";
}

int dos_remove_directory(std::string_view dos_path) {
    std::string host;
    if (int err = resolve_dos_path(dos_path, host)) return err;
    if (::rmdir(host.c_str()) != 0) return dos_error_of(errno);
    return 0;
}

int dos_rename(std::string_view from, std::string_view to) {
    std::string a, b;
    if (int err = resolve_dos_path(from, a)) return err;
    if (int err = resolve_dos_path(to, b)) return err;
    struct stat st;
    // DOS rename never replaces an existing file.
    if (::lstat(b.c_str(), &st) == 0) return 5;
    if (::rename(a.c_str(), b.c_str()) != 0) return dos_error_of(errno);
    return 0;
}

int dos_replace(std::string_view from, std::string_view to) {
    std::string a, b;
    if (int err = resolve_dos_path(from, a)) return err;
    if (int err = resolve_dos_path(to, b)) return err;
    if (::rename(a.c_str(), b.c_str()) != 0) return dos_error_of(errno);
    return 0;
}

void dos_lock_directory_of(DosLock& lock, std::string_view dos_path) {
    dos_unlock(lock);
    std::string dir = host_directory_of(dos_path);
    if (dir.empty()) return;
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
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

} // namespace yol
