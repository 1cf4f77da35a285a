#include "platform/startup.h"

#include <csignal>

namespace yol {

void platform_start() { std::signal(SIGXFSZ, SIG_IGN); }

} // namespace yol
