// Messages on the standard output. Everything goes through the stdout stream
// of dosfile.h, so messages and entry data printed by P keep their order.
#pragma once

#include <string>
#include <string_view>

namespace yol {

// printf-style message to the standard output (buffered).
void con_printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void con_write(std::string_view text);
void con_putc(int c);
// Writes out what is buffered; called before every wait for a key or a line.
void con_flush();

// `name` with each control byte (below 0x20, and 0x7F) shown as "?".
std::string printable_name(std::string_view name);
// An entry name (or a path ending in one) as it is printed on the standard
// output: printable_name where that output is a terminal, so that a name read
// from a help file cannot send escape sequences to it; a pipe or a file gets
// the bytes as they are.
std::string con_name(std::string_view name);

} // namespace yol
