// What the port layer sets up before anything else runs.
#pragma once

namespace yol {

// A file-size limit makes a write fail (reported as a full disk) instead of
// killing the program, and memory exhausted on the program's own thread makes
// the fatal stop with a message; SIGINT, SIGTERM and SIGHUP end the run
// cleanly (platform/signals.h).
void platform_start();

} // namespace yol
