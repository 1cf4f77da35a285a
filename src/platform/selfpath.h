// Where the program itself lies.
#pragma once

#include <string>

namespace yol {

// The directory of the running program as a DOS path ("" when unknown).
std::string program_directory();

} // namespace yol
