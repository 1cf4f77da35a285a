// The signals of the run, all handled here, and the run-wide table of the
// program's own files that a signal ending the run removes.
//
// SIGINT, SIGTERM and SIGHUP end the run wherever they come, on any thread:
// every file registered here is removed, the terminal is put back (its mode,
// the cursor below the page, its colours), and the exit status is 128 + the
// signal's number. SIGQUIT does the same, then ends the run by its default
// action. SIGTSTP (Ctrl-Z) puts the terminal back the same way before the
// program stops; SIGCONT brings raw mode back where a key is being read and
// has the page drawn again; SIGWINCH has it drawn again at the terminal's
// new size. A signal the caller of the program ignores stays ignored. The
// fatal stop is no signal: it removes nothing.
#pragma once

#include <string_view>

namespace yol {

// Installs the handlers of the signals that end the run; once, at the start.
void signals_install();

// Installs the terminal's handlers (once), and the terminal's restore for the
// fatal stop and the normal end. Called when raw mode or the screen is first
// used.
void guard_terminal();

// Registers `name` (relative to the open directory `dir`, or a path when `dir`
// is CLEANUP_CWD) as a file that a signal ending the run removes. Returns its
// slot, or -1 when the table is full. The directory must stay open while the
// slot is registered. A directory is removed once the files are (it is the
// program's own, and holds nothing else).
inline constexpr int CLEANUP_CWD = -100;   // never a descriptor
enum class CleanupKind : unsigned char { file, directory };
int cleanup_add(int dir, std::string_view name, CleanupKind kind = CleanupKind::file);
// Forgets a slot; -1 does nothing.
void cleanup_forget(int slot);
// Forgets every slot registered with CLEANUP_CWD under `path`.
void cleanup_forget_path(std::string_view path);

// Holds off the way out of the signals that end the run for a step they must
// not cut in two (creating a file and registering it, renaming a file into
// place and forgetting it): one that comes meanwhile, on any thread, ends the
// run once the last hold is let go. Holds nest, also across threads.
struct ExitHold {
    ExitHold();
    ~ExitHold();
    ExitHold(const ExitHold&) = delete;
    ExitHold& operator=(const ExitHold&) = delete;
};

// While the command interpreter runs (under an ExitHold): a signal ends the
// run only once it has ended, and one sent by another process (not by the
// terminal, which signals the interpreter itself) is passed on to it. A
// signal already waiting when it starts is passed on at once. 0: no child.
void signals_follow_child(int pid);

// The fatal stop: from now on a signal neither removes nor ends anything, so
// that the stop's rule of deleting nothing holds to its end.
void signals_disarm();

// Holds every signal above back on this thread while a sequence is being
// written to the terminal, so that what a handler writes never lands inside
// it.
struct SignalHold {
    SignalHold();
    ~SignalHold();
    SignalHold(const SignalHold&) = delete;
    SignalHold& operator=(const SignalHold&) = delete;

private:
    alignas(8) unsigned char saved_mask_[128];  // the signal mask before, as the system keeps it
};

} // namespace yol
