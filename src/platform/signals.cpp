#include "platform/signals.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <pthread.h>
#include <string>
#include <unistd.h>

#include "platform/dosname.h"
#include "platform/fatal.h"
#include "platform/keyboard.h"
#include "platform/video.h"

namespace yol {

namespace {

constexpr int ENDING[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// The host path of the file delete_on_signal named, or empty.
char signal_victim[4096];

bool guarded = false;

// The terminal as the user had it, from a handler: its mode, the cursor
// below the page, its colours.
void leave_terminal() {
    keyboard_signal_suspend();
    video_signal_leave();
}

void on_ending(int sig) {
    if (signal_victim[0] != '\0') ::unlink(signal_victim);
    leave_terminal();
    std::signal(sig, SIG_DFL);
    std::raise(sig);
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

} // namespace

void guard_terminal() {
    if (guarded) return;
    guarded = true;
    set_terminal_restore(keyboard_restore_terminal);
    std::atexit(keyboard_restore_mode);
    for (int sig : ENDING)
        if (!ignored(sig)) install(sig, on_ending);
    // Ignored by a shell without job control: Ctrl-Z then does nothing.
    if (!ignored(SIGTSTP)) install(SIGTSTP, on_stop);
    install(SIGCONT, on_continue);
    install(SIGWINCH, on_resize);
}

void delete_on_signal(std::string_view dos_path) {
    std::string host;
    signal_victim[0] = '\0';
    if (dos_path.empty() || resolve_dos_path(dos_path, host, true) != 0 || host.size() >= sizeof signal_victim)
        return;
    guard_terminal();
    // The first byte last, so that a handler never sees half a path.
    std::memcpy(signal_victim + 1, host.c_str() + 1, host.size());
    signal_victim[0] = host[0];
}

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
