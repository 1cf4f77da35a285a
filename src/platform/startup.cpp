#include "platform/startup.h"

#include <csignal>
#include <new>
#include <thread>

#include "platform/fatal.h"
#include "platform/signals.h"

namespace yol {

namespace {

std::thread::id main_thread;

// Memory exhausted: on the program's own thread the fatal stop, with a
// message; a helper thread gets the exception, gives up what it was doing
// and leaves that work to the program's thread.
void memory_exhausted() {
    if (std::this_thread::get_id() != main_thread) throw std::bad_alloc();
    std::set_new_handler(nullptr);
    fatal_stop("\nNot enough memory\n");
}

} // namespace

void platform_start() {
    std::signal(SIGXFSZ, SIG_IGN);
    signals_install();
    main_thread = std::this_thread::get_id();
    std::set_new_handler(memory_exhausted);
}

} // namespace yol
