// The diskette steps of opening and committing a help file in a set mode
// (backup, restore, install).
#pragma once

#include <cstdint>
#include <string>

namespace yol {

// Asks for the diskette; returns true when the user pressed Esc.
bool diskette_prompt(int wanted);
// Bytes the output may use on the help file's drive (256 kept in reserve).
int32_t measure_bytes_free();
// Restore and install: true when the number read matches; otherwise prints
// the mismatch message (the caller closes the file and retries or abandons).
bool diskette_number_matches(const std::string& title, int number_read, int wanted);

enum class Verdict { go_on, try_again, abandon };
// Backup: the question before a help file on the diskette is overwritten.
// `length` is the old file's length, already added to bytes_free.
Verdict existing_file_question(const std::string& title, int number_read);
// Backup: the free-space check after the help file was looked for.
Verdict free_space_check();
// Backup commit: writes the diskette state into the output's preamble.
void rewrite_diskette_state();

} // namespace yol
