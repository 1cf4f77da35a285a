// What the port layer sets up before anything else runs.
#pragma once

namespace yol {

// A file-size limit makes a write fail (reported as a full disk) instead of
// killing the program.
void platform_start();

} // namespace yol
