/*
 * Talks to the user about diskettes and keeps the output's byte budget while the help file is
 * opened, then patches the diskette state at commit. open_pass prompts first, then stores the
 * measured budget in work.bytes_free, which the overwrite question and the free-space check read.
 * Their Verdict tells that loop to go on, start the try over or give up. rewrite_diskette_state
 * runs later, from close_work_files, while the output is still open.
 */
#include "workfiles/diskette.h"

#include <climits>

#include "run/settings.h"
#include "helpfile/entry.h"
#include "platform/console.h"
#include "platform/drives.h"
#include "platform/fatal.h"
#include "platform/keyboard.h"
#include "workfiles/workfiles.h"

namespace yol {

namespace {

// One key without echo; an extended key comes back as the negative of its
// second byte.
int read_prompt_key() {
    con_flush();
    int k = read_key();
    // The negative sign keeps extended keys apart from characters: the pair 0, 59 gives -59, not
    // 59, which is ';'.
    if (k == 0) return -read_key();
    return k;
}

bool removable() { return settings.help_drive_removable; }

} // namespace

bool diskette_prompt(int wanted) {
    con_printf("\n\nInsert %s Diskette %d Into Drive %c: - Press Any Key When Ready ",
               settings.diskette_mode == DisketteMode::install ? "Distribution" : "Backup", wanted, settings.help_drive);
    int key = read_prompt_key();
    con_printf("\n");
    return key == 27;
}

int32_t measure_bytes_free() {
    DiskFree df;
    if (!drive_free_space(settings.help_drive, settings.help_path, df)) return 0;
    // Today's disks hold more than 32 bits can count: the budget is capped
    // rather than left to wrap round to a negative (and so empty) value.
    uint64_t bytes = static_cast<uint64_t>(df.clusters) * df.bytes_per_sector * df.sectors_per_cluster;
    if (bytes > static_cast<uint64_t>(INT32_MAX)) bytes = INT32_MAX;
    // With 200 bytes free this gives -56, returned as 0; at the cap it gives 2147483391.
    int64_t budget = static_cast<int64_t>(bytes) - 256;
    return budget < 0 ? 0 : static_cast<int32_t>(budget);
}

bool diskette_number_matches(const std::string& title, int number_read, int wanted) {
    if (number_read == wanted) return true;
    con_printf("\n(%s) Diskette %d in Drive %c - Need Diskette %d\n", title.c_str(), number_read,
               settings.help_drive, wanted);
    return false;
}

Verdict existing_file_question(const std::string& title, int number_read) {
    const char* path = settings.help_path.c_str();
    con_printf("\n%s Exists On Drive %c:  (%s)   Diskette %d\n", path, settings.help_drive, title.c_str(),
               number_read);
    con_printf("\nDrive %c: Has %ld Available - Overwrite %s (Y/N)? ", settings.help_drive,
               static_cast<long>(work.bytes_free), path);
    int key = read_prompt_key();
    if (key == 27) {
        con_printf("\n Backup Cancelled!\n");
        return Verdict::abandon;
    }
    // Every key but Esc and Y counts as No, extended keys included.
    if (key == 'Y' || key == 'y') {
        con_printf("%s\n", "Yes");
        // The old file goes before the new copy is begun; its length is already in bytes_free, so
        // the budget relies on this deletion.
        if (dos_delete(settings.help_path) != 0) fatal_stop("Cannot delete existing file: %s\n", path);
        con_printf("Overwriting Backup File: %s\n", path);
        return Verdict::go_on;
    }
    con_printf("%s\n", "No");
    return Verdict::try_again;
}

Verdict free_space_check() {
    if (!removable())
        con_printf("\nDrive %c: Has %ld Bytes Available.\n", settings.help_drive, static_cast<long>(work.bytes_free));
    // Another diskette can be put in a removable drive, so 128 bytes or fewer means a new try
    // there; a fixed drive gives up.
    if (work.bytes_free <= 128) return removable() ? Verdict::try_again : Verdict::abandon;
    return Verdict::go_on;
}

void rewrite_diskette_state() {
    DosFile& out = *work.output;
    int64_t end = dos_tell(out);
    char digit[8];
    int n = std::snprintf(digit, sizeof digit, "%d", work.diskette_state);
    // Only the digits are overwritten, not the line end after them, so the new number must be as
    // long as the one write_preamble wrote, as when 0 becomes 1. The last seek puts the position
    // back where it was.
    if (!dos_seek(out, work.diskette_state_at, 0) || !dos_write(out, digit, static_cast<std::size_t>(n)) ||
        !dos_seek(out, end, 0))
        disk_write_failed();
}

} // namespace yol
