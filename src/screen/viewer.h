// The full-screen help viewer for one topic file.
#pragma once

#include <span>

#include "run/settings.h"

namespace yol {

// Shows the topic file at `path` (a DOS path) until Esc; `name` is the
// entry's name shown in the title bar; `area`, the run's shared work area,
// holds the window of the file. The file is closed before it returns.
// When the file cannot be opened, is empty or cannot be read from its start,
// a message at row 19, column 2 says so and it returns at once.
void show_topic_file(const char* path, const char* name, std::span<unsigned char, WORK_AREA_SIZE> area);

// Centres `text` in place in a field of `width` columns: its leading and
// trailing blanks are dropped and (width - length) / 2 blanks put before it;
// nothing is added on the right. `text` must have room for `width` bytes and
// a NUL.
void center_text(char* text, int width);

} // namespace yol
