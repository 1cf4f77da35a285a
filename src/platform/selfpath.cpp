/*
 * Finds the running executable's directory by cutting the target of /proc/self/exe after its last
 * slash.
 */
#include "platform/selfpath.h"

#include <climits>
#include <unistd.h>

namespace yol {

std::string program_directory() {
    char buf[4096];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return "";
    std::string path(buf, static_cast<std::size_t>(n));
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return "";
    // The slash is kept: /opt/app/prog gives /opt/app/.
    return path.substr(0, slash + 1);
}

} // namespace yol
