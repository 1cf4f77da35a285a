#include "platform/unnamed.h"

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace yol {

namespace {

// Files made ahead in the directory being written into: enough to cover the
// moments the thread is not given the processor. The thread is woken once
// half of them are taken, or a batch of descriptors waits to be closed, so
// that waking it costs little per file.
constexpr std::size_t AHEAD = 16;
constexpr std::size_t WAKE_AT = AHEAD / 2;
constexpr std::size_t CLOSE_BATCH = 16;
// Descriptors waiting for the thread to close them, at most; beyond that the
// caller closes its own.
constexpr std::size_t CLOSE_BACKLOG = 256;

int make_unnamed(int dir) {
#ifdef O_TMPFILE
    return ::openat(dir, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
#else
    (void)dir;
    errno = EOPNOTSUPP;
    return -1;
#endif
}

// The path of a descriptor's entry among the process's descriptors, which the
// system shows as links to their files.
struct FdPath {
    char text[32];
};
FdPath fd_path(int fd) {
    FdPath p;
    std::snprintf(p.text, sizeof p.text, "/proc/self/fd/%d", fd);
    return p;
}

// Whether a file without a name can be given one here: the system shows the
// process's descriptors as links (asked once, of the first such file; -1
// until then). Without that a file the system refuses to link directly
// could not be named, so none is made.
std::atomic<int> linkable{-1};

bool descriptors_linkable(int fd) {
    int k = linkable.load(std::memory_order_relaxed);
    if (k < 0) {
        struct stat a, b;
        k = ::stat(fd_path(fd).text, &a) == 0 && ::fstat(fd, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
        linkable.store(k, std::memory_order_relaxed);
    }
    return k == 1;
}

// The thread's work, behind its lock. It makes files in a descriptor of its
// own of the directory, which only it closes, so that the directory it makes
// them in never changes under it.
struct Ahead {
    std::mutex lock;
    std::condition_variable wake;
    int asked = -1;              // the caller's directory asked for last, once
    int refused = -1;            // the caller's directory where none can be made
    int source = -1;             // the caller's directory the files ahead are for
    int dir = -1;                // the thread's own descriptor of it
    bool cannot = false;         // making one there failed: the caller makes them
    std::vector<int> ready;      // files made ahead in `dir`
    std::vector<int> to_close;   // descriptors for the thread to close
    bool started = false;
    bool no_thread = false;      // the system gave none: the caller does all
};

// Never freed: the thread waits on it to the end of the run. Its lists never
// grow past what they are given here, so that the thread allocates nothing.
Ahead& ahead() {
    static Ahead* a = [] {
        auto* made = new Ahead;
        made->ready.reserve(AHEAD);
        made->to_close.reserve(CLOSE_BACKLOG + AHEAD + 2);
        return made;
    }();
    return *a;
}

void ahead_loop(Ahead* a) {
    std::vector<int> closing;
    closing.reserve(a->to_close.capacity());
    std::unique_lock<std::mutex> hold(a->lock);
    for (;;) {
        // Woken, it closes all there is to close and makes files up to AHEAD.
        a->wake.wait(hold, [a] { return !a->to_close.empty() || (a->dir >= 0 && !a->cannot && a->ready.size() < AHEAD); });
        closing.assign(a->to_close.begin(), a->to_close.end());
        a->to_close.clear();
        int dir = a->dir;
        bool make = dir >= 0 && !a->cannot && a->ready.size() < AHEAD;
        hold.unlock();
        for (int fd : closing) ::close(fd);
        int fd = make ? make_unnamed(dir) : -1;
        hold.lock();
        if (!make) continue;
        if (fd < 0) a->cannot = true;
        else if (a->dir == dir) a->ready.push_back(fd);
        else a->to_close.push_back(fd);   // the directory changed meanwhile
    }
}

// Lets the files made ahead (and the descriptor they were made in) go: to the
// thread, the only one that closes its descriptor of the directory.
void drop_ahead(Ahead& a) {
    for (int fd : a.ready) a.to_close.push_back(fd);
    a.ready.clear();
    if (a.dir >= 0) a.to_close.push_back(a.dir);
    a.dir = a.source = -1;
    a.cannot = false;
    if (!a.started) {
        for (int fd : a.to_close) ::close(fd);
        a.to_close.clear();
    }
    a.wake.notify_one();
}

// Has files made ahead in `dir` from now on, starting the thread the first
// time. False where that cannot be done.
bool begin_ahead(Ahead& a, int dir) {
    drop_ahead(a);
    if (a.no_thread) return false;
    if (!a.started) {
        try {
            std::thread(ahead_loop, &a).detach();
        } catch (const std::system_error&) {
            a.no_thread = true;
            return false;
        }
        a.started = true;
    }
    a.dir = ::fcntl(dir, F_DUPFD_CLOEXEC, 0);
    if (a.dir < 0) return false;
    a.source = dir;
    a.wake.notify_one();
    return true;
}

} // namespace

int take_unnamed(int dir) {
    if (linkable.load(std::memory_order_relaxed) == 0) {
        errno = EOPNOTSUPP;
        return -1;
    }
    Ahead& a = ahead();
    {
        std::lock_guard<std::mutex> hold(a.lock);
        if (a.refused == dir) {
            errno = EOPNOTSUPP;
            return -1;
        }
        if (a.source == dir && !a.ready.empty()) {
            int fd = a.ready.back();
            a.ready.pop_back();
            if (a.ready.size() == WAKE_AT) a.wake.notify_one();
            return fd;
        }
        // Files are made ahead in a directory once a second file is asked
        // for there in a row: one file alone is made at once.
        if (a.source != dir) {
            if (a.asked == dir) begin_ahead(a, dir);
            a.asked = dir;
        }
    }
    int fd = make_unnamed(dir);
    if (fd >= 0 && !descriptors_linkable(fd)) {
        ::close(fd);
        errno = EOPNOTSUPP;
        return -1;
    }
    if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        // The file system makes no such files (older systems say EISDIR or
        // EINVAL): the directory is not asked again.
        int err = errno;
        std::lock_guard<std::mutex> hold(a.lock);
        a.refused = dir;
        if (a.source == dir) drop_ahead(a);
        errno = err;
    }
    return fd;
}

int link_unnamed(int fd, int dir, const char* name) {
    // Directly where the system lets the process that made the file link it
    // (newer ones do, and any lets a privileged process), else through the
    // descriptor's entry among the process's; the first refusal (ENOENT, as
    // for a descriptor that has no path) tells which.
    static std::atomic<bool> through_proc{false};
    if (!through_proc.load(std::memory_order_relaxed)) {
        if (::linkat(fd, "", dir, name, AT_EMPTY_PATH) == 0) return 0;
        if (errno != ENOENT) return errno;
        through_proc.store(true, std::memory_order_relaxed);
    }
    return ::linkat(AT_FDCWD, fd_path(fd).text, dir, name, AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
}

void close_unnamed(int fd) {
    Ahead& a = ahead();
    {
        std::lock_guard<std::mutex> hold(a.lock);
        if (a.started && a.to_close.size() < CLOSE_BACKLOG) {
            a.to_close.push_back(fd);
            if (a.to_close.size() % CLOSE_BATCH == 0) a.wake.notify_one();
            return;
        }
    }
    ::close(fd);
}

void forget_unnamed_in(int dir) {
    Ahead& a = ahead();
    std::lock_guard<std::mutex> hold(a.lock);
    if (a.asked == dir) a.asked = -1;
    if (a.refused == dir) a.refused = -1;
    if (a.source == dir) drop_ahead(a);
}

} // namespace yol
