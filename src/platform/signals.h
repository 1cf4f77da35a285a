// The signals of the run, all handled here.
//
// A signal that ends the run (SIGINT, SIGTERM, SIGHUP, SIGQUIT) deletes the
// file named by delete_on_signal, puts the terminal back (its mode, the
// cursor below the page, its colours) and ends the run by the same signal.
// SIGTSTP (Ctrl-Z) puts the terminal back the same way before the program
// stops; SIGCONT brings raw mode back where a key is being read and has the
// page drawn again; SIGWINCH has it drawn again at the terminal's new size.
// A signal the caller of the program ignores stays ignored.
#pragma once

#include <string_view>

namespace yol {

// Installs the handlers (once), and the terminal's restore for the fatal stop
// and the normal end. Called when raw mode or the screen is first used, and
// when a file is first named for deletion.
void guard_terminal();

// A file of the program's own that a signal ending the run (Ctrl-C among
// them) deletes on its way out; an empty path forgets it. One at a time.
void delete_on_signal(std::string_view dos_path);

// Holds the signals above back while a sequence is being written to the
// terminal, so that what a handler writes never lands inside it.
struct SignalHold {
    SignalHold();
    ~SignalHold();
    SignalHold(const SignalHold&) = delete;
    SignalHold& operator=(const SignalHold&) = delete;

private:
    alignas(8) unsigned char saved_mask_[128];  // the signal mask before, as the system keeps it
};

} // namespace yol
