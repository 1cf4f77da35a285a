// The commands that the command table dispatches to. Each takes the
// arguments after the help file.
#pragma once

#include <string>
#include <vector>

namespace yol {

using Names = std::vector<std::string>;

void add_files(Names& files, bool move, bool update, bool freshen);   // add.cpp
void delete_entries(Names& names);                                  // delete.cpp
void list_entries(Names& names);                                    // list.cpp
void test_entries();                                                // test.cpp
void extract_entries(Names& names, int to_screen);                  // extract.cpp
void run_stored_programs(Names& names);                             // run.cpp

} // namespace yol
