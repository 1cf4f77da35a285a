// The entry point of the whole program, callable in-process.
#pragma once

#include <string>

namespace yol {

// Shows a help topic of the help file named by help_path in the viewer.
void show_usage_topic(const std::string& topic);

// Puts the run-wide state of every layer (the settings, the error count, the
// work files, the entry walk) back as a run starts it. yol_main begins with
// it, so that the program can run again in one process.
void begin_run();

// The whole program: returns the exit status.
int yol_main(int argc, char** argv);

} // namespace yol
