// Messages on the standard output. Everything goes through the stdout stream
// of dosfile.h, so messages and entry data printed by P keep their order.
#pragma once

#include <string_view>

namespace yol {

// printf-style message to the standard output (buffered).
void con_printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void con_write(std::string_view text);
void con_putc(int c);
// Writes out what is buffered; called before every wait for a key or a line.
void con_flush();

} // namespace yol
