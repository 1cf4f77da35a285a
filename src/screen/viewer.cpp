#include "screen/viewer.h"

namespace yol {
// Provisional until the viewer lands.
void show_topic_file(const char*, const char*) {}
} // namespace yol
