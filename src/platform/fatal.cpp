#include "platform/fatal.h"

#include <cstdarg>
#include <cstdio>
#include <unistd.h>

#include "platform/console.h"
#include "platform/dosfile.h"
#include "platform/signals.h"

namespace yol {

namespace {
void (*terminal_restore)() = nullptr;
}

void set_terminal_restore(void (*restore)()) { terminal_restore = restore; }

void fatal_stop(const char* fmt, ...) {
    // From here a signal deletes nothing either.
    signals_disarm();
    // Like the other temporary files, the part of an output being written
    // stays, under a hidden name.
    dos_keep_unnamed_parts();
    char text[1024];
    va_list ap;
    va_start(ap, fmt);
    int n = std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    if (n > 0) con_write(std::string_view(text, std::min<std::size_t>(static_cast<std::size_t>(n), sizeof text - 1)));
    con_flush();
    if (terminal_restore) terminal_restore();
    static const char tail[] = "Abnormal program termination\r\n";
    ssize_t ignored = ::write(2, tail, sizeof tail - 1);
    (void)ignored;
    ::_exit(3);
}

} // namespace yol
