#include "platform/dosname.h"

namespace yol {

// Provisional: a plain mapping of '\' to '/'; the case-insensitive resolution
// and the drive maps replace it.
DriveMap drive_map(char) { return {}; }
char current_drive() { return 'C'; }

int resolve_dos_path(std::string_view dos_path, std::string& host) {
    host.assign(dos_path);
    for (char& c : host)
        if (c == '\\') c = '/';
    return 0;
}

} // namespace yol
