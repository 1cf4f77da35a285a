// The run-wide settings taken from the command line, and the run-wide error
// count that becomes the exit status.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace yol {

// The diskette-set commands: B writes a set, R and I read one.
enum class DisketteMode : int8_t { install = -2, restore = -1, none = 0, backup = 1 };

struct RunSettings {
    char command = 0;                 // one of "ABDEFHILMPRTUVX", 0 for none
    bool full_mode = false;           // modifier O
    bool show_warnings = true;        // modifier W turns it off
    bool show_progress = true;        // modifier N turns it off
    bool verbose_listing = false;     // command V
    int forced_method = 0;            // modifier S: 0, or 2, 3, 4, 8
    bool short_headers = false;       // modifier C: a new help file gets the short layout
    bool help_mode = false;           // entries go to the viewer
    bool has_password = false;        // modifier G given
    std::string password;             // the text after G (may be empty)
    DisketteMode diskette_mode = DisketteMode::none;
    uint8_t text_attribute = 0x07;    // colour of everything drawn on the screen
    char help_drive = 'Z';
    bool help_drive_removable = false;
    std::string help_path;            // the help file's DOS path
    std::string temp_path;            // help_path with the extension .$$$
};

extern RunSettings settings;

inline bool is_backup() { return settings.diskette_mode == DisketteMode::backup; }
// Restore and install follow the help file over the diskettes of a set.
inline bool reads_diskette_set() {
    return settings.diskette_mode == DisketteMode::restore || settings.diskette_mode == DisketteMode::install;
}

// The key that garbles the stored data: the password of modifier G, empty
// (no garbling) without one.
inline std::string_view password_key() {
    return settings.has_password ? std::string_view(settings.password) : std::string_view();
}

// The errors of the run as T reports them: signed 16-bit, so it wraps.
extern int16_t error_count;
// The same count, wide enough never to wrap: the exit status comes from it.
extern int64_t errors_in_run;

inline void count_error() {
    error_count = static_cast<int16_t>(error_count + 1);
    ++errors_in_run;
}

// The exit status of a command that ran: the number of errors counted, 255
// for 255 or more, so that a run with errors never ends with 0 (not even
// once the 16-bit count has wrapped to a multiple of 256 or below 0).
inline int exit_status_of_errors() { return errors_in_run > 255 ? 255 : static_cast<int>(errors_in_run); }

// The one static area of 24,576 bytes that serves in turn as the crunch hash
// table, the uncrunch suffix table and the viewer's file window; the three
// uses never run at the same time.
inline constexpr std::size_t WORK_AREA_SIZE = 24576;
alignas(8) extern unsigned char work_area[WORK_AREA_SIZE];

// Version banner: the version text, three blanks, the ownership notice.
extern const char* const VERSION_BANNER;

} // namespace yol
