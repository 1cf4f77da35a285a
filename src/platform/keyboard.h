// The keyboard: one key at a time without echo, and lines from the standard
// input.
//
// On a terminal, raw mode without echo is on for each read and restored on
// every way out. Escape sequences of common terminals become DOS codes: 0, then
// the scan code (Up 0x48, Down 0x50, PgUp 0x49, PgDn 0x51, Home 0x47, End 0x4F);
// a lone Esc is 27, and an Esc with a key at once after it (as a terminal
// sends Alt and that key) is one key, the PC's Alt key: 0 and its scan code
// (passed over, as unknown sequences are, where the PC has none). When the
// standard input is not a terminal each byte read is one key, and the end of
// the input reads as Esc (27).
// The standard output is flushed before every wait.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace yol {

inline constexpr int KEY_ESC = 27;
inline constexpr int KEY_CTRL_L = 12;
inline constexpr int SCAN_F1 = 0x3B;   // F2 to F10 follow
inline constexpr int SCAN_HOME = 0x47;
inline constexpr int SCAN_UP = 0x48;
inline constexpr int SCAN_PGUP = 0x49;
inline constexpr int SCAN_LEFT = 0x4B;
inline constexpr int SCAN_RIGHT = 0x4D;
inline constexpr int SCAN_END = 0x4F;
inline constexpr int SCAN_DOWN = 0x50;
inline constexpr int SCAN_PGDN = 0x51;
inline constexpr int SCAN_INSERT = 0x52;
inline constexpr int SCAN_DELETE = 0x53;
inline constexpr int SCAN_F11 = 0x85;
inline constexpr int SCAN_F12 = 0x86;

// Returns the next key code (0..255); an extended key gives 0 and then its
// scan code on the next call.
int read_key();

// Reads one line of at most `max` characters from the standard input (the
// line end not included; the rest of a longer line is dropped). Returns false
// at the end of the input.
bool read_line(std::string& line, std::size_t max);

// Test hook: from now on read_key and read_line take their bytes from `keys`
// (one byte per key, as from a pipe) and then read Esc for ever; the terminal
// and the standard input are not touched. `on_wait`, when given, is called
// at every wait with the index of the byte about to be read, so that a test
// can look at the screen as the reader sees it.
void keyboard_script(std::string_view keys, void (*on_wait)(std::size_t index) = nullptr);
// Ends a script: keys come from the standard input again.
void keyboard_use_stdin();
// Bytes of the terminal that another reader of it (the screen's question of
// where the cursor stands) took before their turn: the keys they make are
// read first. Dropped unless the standard input is that terminal.
void keyboard_give_back(std::string_view bytes);

// Puts the terminal's own mode back where raw mode is on (also at exit).
void keyboard_restore_mode();
// Puts the terminal back: the keyboard's saved mode and the screen's colours.
void keyboard_restore_terminal();

// For the signal handlers (signals.h): the terminal's own mode back where
// raw mode is on, before a stop or the end; raw mode again when continued.
void keyboard_signal_suspend();
void keyboard_signal_resume();

} // namespace yol
