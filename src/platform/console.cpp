/*
 * Formats messages and passes them as bytes to the DOS layer's standard output stream, masking
 * control bytes in names meant for a terminal.
 */
#include "platform/console.h"

#include <cstdarg>
#include <cstdio>
#include <string>
#include <unistd.h>

#include "platform/dosfile.h"

namespace yol {

void con_write(std::string_view text) { dos_write(dos_stdout(), text.data(), text.size()); }

void con_putc(int c) { dos_putc(dos_stdout(), c); }

void con_printf(const char* fmt, ...) {
    char small[512];
    va_list ap;
    va_start(ap, fmt);
    int n = std::vsnprintf(small, sizeof small, fmt, ap);
    va_end(ap);
    if (n < 0) return;
    // The count leaves out the closing null, so 511 bytes still fit; 512 would lose the last one
    // and take the longer way.
    if (static_cast<std::size_t>(n) < sizeof small) {
        con_write(std::string_view(small, static_cast<std::size_t>(n)));
        return;
    }
    std::string big(static_cast<std::size_t>(n) + 1, '\0');
    // The first formatting used up the arguments, so they are started afresh.
    va_start(ap, fmt);
    std::vsnprintf(big.data(), big.size(), fmt, ap);
    va_end(ap);
    big.resize(static_cast<std::size_t>(n));
    con_write(big);
}

void con_flush() { dos_flush(dos_stdout()); }

std::string printable_name(std::string_view name) {
    std::string shown(name);
    // Unsigned comparison keeps bytes from 0x80 up, which a signed char would put below 0x20.
    for (char& c : shown)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    return shown;
}

std::string con_name(std::string_view name) {
    // Asked once: the standard output stays what it was at the start.
    static const bool to_terminal = ::isatty(1) != 0;
    return to_terminal ? printable_name(name) : std::string(name);
}

} // namespace yol
