// The run-wide settings taken from the command line, and the run-wide error
// count whose low 8 bits become the exit status.
#pragma once

#include <cstdint>
#include <string>

namespace yol {

struct RunSettings {
    char command = 0;                 // one of "ABDEFHILMPRTUVX", 0 for none
    bool full_mode = false;           // modifier O
    bool show_warnings = true;        // modifier W turns it off
    bool show_progress = true;        // modifier N turns it off
    bool verbose_listing = false;     // command V
    int forced_method = 0;            // modifier S: 0, or 2, 3, 4, 8
    bool short_headers = false;       // modifier C, or a help file starting with 0x1A
    bool help_mode = false;           // entries go to the viewer
    bool has_password = false;        // modifier G given
    std::string password;             // the text after G (may be empty)
    int diskette_mode = 0;            // +1 backup, -1 restore, -2 install, 0 none
    uint8_t text_attribute = 0x07;    // colour of everything drawn on the screen
    char help_drive = 'Z';
    bool help_drive_removable = false;
    std::string help_path;            // the help file's DOS path
    std::string temp_path;            // help_path with the extension .$$$
};

extern RunSettings settings;

// Signed 16-bit, as the exit status takes its low 8 bits.
extern int16_t error_count;

inline void count_error() { error_count = static_cast<int16_t>(error_count + 1); }

// The one static area of 24,576 bytes that serves in turn as the crunch hash
// table, the uncrunch suffix table and the viewer's file window; the three
// uses never run at the same time.
inline constexpr std::size_t WORK_AREA_SIZE = 24576;
alignas(8) extern unsigned char work_area[WORK_AREA_SIZE];

// Version banner: the version text, three blanks, the ownership notice.
extern const char* const VERSION_BANNER;

} // namespace yol
