/*
 * Formats messages in memory and passes them to the buffered stream of dos_stdout(), whose write
 * results are dropped here.
 */
#include "platform/console.h"

#include <cstdarg>
#include <cstdio>
#include <string>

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
    // The count excludes the closing zero: 511 characters fit, 512 would be cut and take the
    // second pass.
    if (static_cast<std::size_t>(n) < sizeof small) {
        con_write(std::string_view(small, static_cast<std::size_t>(n)));
        return;
    }
    std::string big(static_cast<std::size_t>(n) + 1, '\0');
    // The first pass used up the arguments, so they are started again.
    va_start(ap, fmt);
    std::vsnprintf(big.data(), big.size(), fmt, ap);
    va_end(ap);
    big.resize(static_cast<std::size_t>(n));
    con_write(big);
}

void con_flush() { dos_flush(dos_stdout()); }

} // namespace yol
