#include "platform/signals.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include "platform/dosname.h"
#include "platform/fatal.h"
#include "platform/keyboard.h"
#include "platform/video.h"

namespace yol {

namespace {

constexpr int ENDING[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// The table the handler reads: a fixed number of slots, each filled before it
// is marked live and marked free before it is filled again. A few files of the
// program's own exist at once (the help file's copy, the packer's work file,
// an output being written, the viewer's topic and its directory, the run
// command's program).
constexpr int SLOTS = 16;
enum SlotState : int { FREE = 0, FILLING = 1, LIVE = 2 };
struct Slot {
    std::atomic<int> state{FREE};
    int dir = AT_FDCWD;
    int flags = 0;      // AT_REMOVEDIR for a directory
    char name[HOST_PATH_MAX];
};
Slot slots[SLOTS];

// The run's exit state in one word, so that a signal on any thread and the
// holds of the program's threads never miss each other: the depth of the
// holds, the signal waiting for them, and whether the run is ending.
constexpr unsigned DEPTH_MASK = 0xFFFFu;
constexpr unsigned PENDING_SHIFT = 16;
constexpr unsigned PENDING_MASK = 0xFFu << PENDING_SHIFT;
constexpr unsigned ENDING_NOW = 1u << 24;   // a signal is ending the run
constexpr unsigned DISARMED = 1u << 25;     // the fatal stop is ending it
std::atomic<unsigned> run_state{0};
static_assert(std::atomic<unsigned>::is_always_lock_free, "the handler reads the state");

// The command interpreter being waited for, or 0.
volatile sig_atomic_t child_pid = 0;

bool guarded = false;

unsigned pending_of(unsigned word) { return (word & PENDING_MASK) >> PENDING_SHIFT; }

// The terminal as the user had it, from a handler: its mode, the cursor
// below the page, its colours.
void leave_terminal() {
    keyboard_signal_suspend();
    video_signal_leave();
}

// The way out of a signal that ends the run: only calls that are safe in a
// handler.
[[noreturn]] void end_run(int sig) {
    // Files first, then the directories that held them.
    for (int flags : {0, AT_REMOVEDIR}) {
        for (Slot& slot : slots) {
            if (slot.state.load(std::memory_order_acquire) == LIVE && slot.flags == flags)
                ::unlinkat(slot.dir, slot.name, flags);
        }
    }
    leave_terminal();
    if (sig == SIGQUIT) {
        // Quitting keeps its default action (a core dump where enabled).
        struct sigaction dfl {};
        dfl.sa_handler = SIG_DFL;
        sigemptyset(&dfl.sa_mask);
        ::sigaction(sig, &dfl, nullptr);
        sigset_t one;
        sigemptyset(&one);
        sigaddset(&one, sig);
        ::pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
        ::raise(sig);
    }
    ::_exit(128 + sig);
}

void on_ending(int sig, siginfo_t* info, void*) {
    int saved_errno = errno;
    unsigned word = run_state.load();
    for (;;) {
        // The fatal stop, or another thread already on the way out: that
        // one ends the run.
        if (word & (DISARMED | ENDING_NOW)) break;
        if ((word & DEPTH_MASK) == 0) {
            if (run_state.compare_exchange_weak(word, word | ENDING_NOW)) end_run(sig);
            continue;
        }
        // A step is under way: the signal waits for it.
        if (pending_of(word) == 0 &&
            !run_state.compare_exchange_weak(word, word | (static_cast<unsigned>(sig) << PENDING_SHIFT)))
            continue;
        int child = child_pid;
        // The terminal signals the whole foreground group, the interpreter
        // with it; what another process sent to this one alone is passed on.
        bool from_terminal = info != nullptr && info->si_code == SI_KERNEL;
        if (child > 0 && !from_terminal && (info == nullptr || info->si_pid != child)) ::kill(child, sig);
        break;
    }
    errno = saved_errno;
}

void install(int sig, void (*handler)(int)) {
    struct sigaction sa {};
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    // Calls under way go on: only the wait for a key (a poll, which is never
    // restarted) wakes up to draw the page again.
    sa.sa_flags = SA_RESTART;
    ::sigaction(sig, &sa, nullptr);
}

// Ctrl-Z: the terminal is put back, then the program stops by the same
// signal, so that the shell sees it stopped as by Ctrl-Z. It goes on here
// when continued.
void on_stop(int) {
    int saved_errno = errno;
    leave_terminal();
    std::signal(SIGTSTP, SIG_DFL);
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTSTP);
    ::pthread_sigmask(SIG_UNBLOCK, &stop, nullptr);
    std::raise(SIGTSTP);
    install(SIGTSTP, on_stop);
    errno = saved_errno;
}

// Also after a stop by SIGSTOP, which no handler sees.
void on_continue(int) {
    int saved_errno = errno;
    keyboard_signal_resume();
    video_signal_continued();
    errno = saved_errno;
}

void on_resize(int) { video_signal_resized(); }

bool ignored(int sig) {
    struct sigaction old {};
    return ::sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN;
}

void hold_enter() {
    unsigned word = run_state.load();
    for (;;) {
        // A signal is ending the run on another thread: this one waits for
        // its end rather than start anything the way out would not see.
        if ((word & ENDING_NOW) && !(word & DISARMED)) {
            for (;;) ::pause();
        }
        if (run_state.compare_exchange_weak(word, word + 1)) return;
    }
}

void hold_leave() {
    unsigned word = run_state.load();
    for (;;) {
        unsigned next = word - 1;
        int sig = static_cast<int>(pending_of(next));
        bool ends = (next & DEPTH_MASK) == 0 && sig != 0 && !(next & (ENDING_NOW | DISARMED));
        if (ends) next |= ENDING_NOW;
        if (run_state.compare_exchange_weak(word, next)) {
            if (ends) end_run(sig);
            return;
        }
    }
}

} // namespace

void signals_install() {
    struct sigaction sa {};
    sa.sa_sigaction = on_ending;
    // No SA_RESTART: a wait the signal cuts short returns, so that the way
    // out is taken also where the signal's handling is itself put off to
    // the end of a system call (as under ThreadSanitizer); where the signal
    // waits for a held step, the calls there go on after EINTR.
    sa.sa_flags = SA_SIGINFO;
    sigemptyset(&sa.sa_mask);
    for (int sig : ENDING) sigaddset(&sa.sa_mask, sig);
    for (int sig : ENDING)
        if (!ignored(sig)) ::sigaction(sig, &sa, nullptr);
}

void guard_terminal() {
    if (guarded) return;
    guarded = true;
    set_terminal_restore(keyboard_restore_terminal);
    std::atexit(keyboard_restore_mode);
    // Ignored by a shell without job control: Ctrl-Z then does nothing.
    if (!ignored(SIGTSTP)) install(SIGTSTP, on_stop);
    install(SIGCONT, on_continue);
    install(SIGWINCH, on_resize);
}

int cleanup_add(int dir, std::string_view name, CleanupKind kind) {
    if (name.empty() || name.size() >= HOST_PATH_MAX) return -1;
    ExitHold hold;
    for (int i = 0; i < SLOTS; ++i) {
        int expected = FREE;
        if (!slots[i].state.compare_exchange_strong(expected, FILLING)) continue;
        slots[i].dir = dir == CLEANUP_CWD ? AT_FDCWD : dir;
        slots[i].flags = kind == CleanupKind::directory ? AT_REMOVEDIR : 0;
        std::memcpy(slots[i].name, name.data(), name.size());
        slots[i].name[name.size()] = '\0';
        slots[i].state.store(LIVE, std::memory_order_release);
        return i;
    }
    return -1;
}

void cleanup_forget(int slot) {
    if (slot < 0 || slot >= SLOTS) return;
    ExitHold hold;
    slots[slot].state.store(FREE, std::memory_order_release);
}

void cleanup_forget_path(std::string_view path) {
    ExitHold hold;
    for (Slot& slot : slots) {
        if (slot.state.load(std::memory_order_acquire) != LIVE || slot.dir != AT_FDCWD) continue;
        if (path == std::string_view(slot.name)) slot.state.store(FREE, std::memory_order_release);
    }
}

ExitHold::ExitHold() { hold_enter(); }
ExitHold::~ExitHold() { hold_leave(); }

void signals_follow_child(int pid) {
    child_pid = pid;
    if (pid <= 0) return;
    // A signal that came before the interpreter started never reached it.
    if (int sig = static_cast<int>(pending_of(run_state.load()))) ::kill(pid, sig);
}

void signals_disarm() { run_state.fetch_or(DISARMED); }

SignalHold::SignalHold() {
    static_assert(sizeof(sigset_t) <= sizeof saved_mask_ && alignof(sigset_t) <= 8);
    sigset_t held;
    sigemptyset(&held);
    for (int sig : ENDING) sigaddset(&held, sig);
    for (int sig : {SIGTSTP, SIGCONT, SIGWINCH}) sigaddset(&held, sig);
    ::pthread_sigmask(SIG_BLOCK, &held, reinterpret_cast<sigset_t*>(saved_mask_));
}

SignalHold::~SignalHold() { ::pthread_sigmask(SIG_SETMASK, reinterpret_cast<sigset_t*>(saved_mask_), nullptr); }

} // namespace yol
