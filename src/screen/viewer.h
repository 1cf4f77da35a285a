// The full-screen help viewer for one topic file.
#pragma once

namespace yol {

// Shows the topic file at `path` (a DOS path) until Esc; `name` is the
// entry's name shown in the title bar. The file is closed before it returns.
void show_topic_file(const char* path, const char* name);

} // namespace yol
