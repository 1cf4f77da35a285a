#include "screen/text.h"

namespace yol {
// Provisional until the screen layer lands.
void clear_screen() {}
void write_text_at(int, int, const char*) {}
void draw_box(int, int, int, int, int, unsigned char) {}
} // namespace yol
