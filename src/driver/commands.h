// The commands that the command table dispatches to. Each takes the
// arguments after the help file.
#pragma once

#include <string>
#include <vector>

namespace yol {

using Names = std::vector<std::string>;

void add_files(Names& files, bool move, bool update, bool freshen);   // helpfile/add.cpp
void delete_entries(Names& names);                                  // helpfile/delete.cpp
void list_entries(Names& names);                                    // helpfile/list.cpp
void test_entries();                                                // helpfile/test.cpp
void extract_entries(Names& names, int to_screen);                  // workfiles/extract.cpp
void run_stored_programs(Names& names);                             // workfiles/run.cpp

// Shows a help topic of the help file named by help_path in the viewer
// (driver/main_logic.cpp).
void show_usage_topic(const std::string& topic);

// The whole program, callable in-process: returns the exit status.
int yol_main(int argc, char** argv);

} // namespace yol
