// The entry point of the whole program, callable in-process.
#pragma once

#include <string>

namespace yol {

// Shows a help topic of the help file named by help_path in the viewer.
void show_usage_topic(const std::string& topic);

// The whole program: returns the exit status.
int yol_main(int argc, char** argv);

} // namespace yol
