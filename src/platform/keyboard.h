// The keyboard: one key at a time without echo, and lines from the standard
// input.
//
// On a terminal, raw mode without echo is on for each read and restored on
// every way out. Escape sequences of common terminals become DOS codes: 0, then
// the scan code (Up 0x48, Down 0x50, PgUp 0x49, PgDn 0x51, Home 0x47, End 0x4F);
// a lone Esc is 27. When the standard input is not a terminal each byte read
// is one key, and the end of the input reads as Esc (27).
// The standard output is flushed before every wait.
#pragma once

#include <string>

namespace yol {

// Returns the next key code (0..255); an extended key gives 0 and then its
// scan code on the next call.
int read_key();

// Reads one line of at most `max` characters from the standard input (the
// line end not included). Returns false at the end of the input.
bool read_line(std::string& line, std::size_t max);

} // namespace yol
