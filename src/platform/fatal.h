// The fatal stop: for a condition after which nothing sensible can be done.
#pragma once

namespace yol {

// Prints the message on the standard output and flushes it, writes
// "Abnormal program termination" CR LF on the standard error and ends the run
// with exit status 3. No other stream is flushed, closed or deleted; the
// terminal is restored first when the keyboard had raw mode on.
[[noreturn]] void fatal_stop(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Hook run by the fatal stop and at exit to put the terminal back; set by the
// keyboard layer when it turns raw mode on.
void set_terminal_restore(void (*restore)());

} // namespace yol
