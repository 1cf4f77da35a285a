#include "workfiles/workfiles.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <utility>

#include "packer/pack.h"
#include "helpfile/names.h"
#include "run/settings.h"
#include "helpfile/entry.h"
#include "platform/console.h"
#include "platform/dostime.h"
#include "platform/dosname.h"
#include "platform/drives.h"
#include "platform/fatal.h"
#include "workfiles/diskette.h"

namespace yol {

WorkFiles work;

void work_files_reset() {
    if (dos_is_open(work.input_stream)) dos_close(work.input_stream);
    // A copy never put in place goes with its stream.
    dos_drop_new_file(work.output_stream, work.copy);
    dos_unlock(work.lock);
    work.input = nullptr;
    work.output = nullptr;
    work.title_line.clear();
    work.diskette = 1;
    work.diskette_state = 0;
    work.bytes_free = 0;
    work.diskette_state_at = 0;
    work.committed = false;
    work.input_layout = Layout::extended;
}

namespace {


bool is_control(int c) { return c < 0x20; }
bool is_digit(int c) { return c >= '0' && c <= '9'; }

// Reads the preamble starting with `first`; stops after the byte 0x1A or at
// the end of the file. Returns the byte that stopped it (0x1A or -1). `shape`
// tells afterwards whether the bytes began as a preamble does.
int read_preamble(DosFile& in, int first, PreambleReader& reader, PreambleShape& shape) {
    int c = first;
    while (c >= 0 && c != ENTRY_MARKER) {
        preamble_feed(reader, c);
        preamble_shape_feed(shape, c);
        c = dos_getc(in);
    }
    return c;
}

// True when an open of the help file failed for another reason than its
// absence: not found (2), path not found (3) or an invalid drive (15).
bool help_file_is_there(int open_error) {
    return open_error != 2 && open_error != 3 && open_error != 15;
}

void write_preamble(DosFile& out) {
    DosNow now = dos_now();
    char text[HOST_PATH_MAX + 64];
    int n = std::snprintf(text, sizeof text, "%s %02d/%02d/%04d %02d:%02d\r\n%d\r\n", settings.help_path.c_str(),
                          now.month, now.day, now.year, now.hour, now.minute, work.diskette);
    if (n < 0 || static_cast<std::size_t>(n) >= sizeof text || !dos_write(out, text, static_cast<std::size_t>(n)))
        disk_write_failed();
    work.diskette_state_at = static_cast<int32_t>(dos_tell(out));
    n = std::snprintf(text, sizeof text, "%d\r\n", work.diskette_state);
    if (!dos_write(out, text, static_cast<std::size_t>(n))) disk_write_failed();
}

} // namespace

void preamble_feed(PreambleReader& r, int byte) {
    int c = byte & 0x7F;
    switch (r.state) {
    case 0:
        if (!is_control(c)) r.title.push_back(static_cast<char>(c));
        r.state = 1;
        break;
    case 1:
        if (!is_control(c)) {
            if (r.title.size() < 78) r.title.push_back(static_cast<char>(c));
        } else {
            r.state = 2;
        }
        break;
    case 2:
    case 4: {
        uint16_t& n = r.state == 2 ? r.n1 : r.n2;
        if (is_digit(c)) n = static_cast<uint16_t>(n * 10 + (c - '0'));
        ++r.state;
        break;
    }
    case 3:
    case 5: {
        uint16_t& n = r.state == 3 ? r.n1 : r.n2;
        if (is_digit(c))
            n = static_cast<uint16_t>(n * 10 + (c - '0'));
        else
            ++r.state;
        break;
    }
    default:
        break;
    }
}

void preamble_shape_feed(PreambleShape& s, int c) {
    using Step = PreambleShape::Step;
    constexpr int CR = '\r', LF = '\n';
    switch (s.step) {
    case Step::title:
        // Any byte but a line end: the title holds the help path as it was
        // typed.
        if (c == CR) s.step = Step::title_cr;
        else if (c == LF) s.step = Step::not_preamble;
        break;
    case Step::title_cr:
    case Step::number_cr:
        if (c != LF) {
            s.step = Step::not_preamble;
        } else if (s.step == Step::title_cr || ++s.numbers_seen < 2) {
            s.step = Step::number;
        } else {
            s.step = Step::whole;
        }
        break;
    case Step::number:
        s.step = is_digit(c) ? Step::number_digits : Step::not_preamble;
        break;
    case Step::number_digits:
        if (c == CR) s.step = Step::number_cr;
        else if (!is_digit(c)) s.step = Step::not_preamble;
        break;
    case Step::whole:  // the marker is due right after the third line
    case Step::not_preamble:
        s.step = Step::not_preamble;
        break;
    }
}

namespace {
int open_pass(int create_output) {
    const int wanted = work.diskette;
    work.committed = false;
    for (;;) {
        bool try_again = false;
        // Taken for this try; given up on every way out but a copy made.
        DosLock lock;
        work.bytes_free = 0;
        PreambleReader reader;
        disk_reset();
        if (settings.diskette_mode != DisketteMode::none && settings.help_drive_removable) {
            if (diskette_prompt(wanted)) return 1;
        }
        disk_reset();
        work.bytes_free = measure_bytes_free();

        // A changing command holds the lock of the help file's directory from
        // the read of the old file to the commit of the new one, so that two
        // runs on one help file take effect one after the other.
        if (create_output) dos_lock_directory_of(lock, settings.help_path);
        int open_error = dos_open_read(work.input_stream, settings.help_path);
        bool opened = open_error == 0;
        if (!opened && create_output && help_file_is_there(open_error)) {
            // A help file that exists but cannot be read (a directory, a
            // device, a pipe, a file without read permission) is not replaced
            // by a new, empty one.
            if (!dos_is_regular(settings.help_path))
                con_printf("%s not a help file.\n", settings.help_path.c_str());
            else
                con_printf("Cannot Read File: %s\n", settings.help_path.c_str());
            return 1;
        }
        if (opened) {
            work.input = &work.input_stream;
            DosFile& in = work.input_stream;
            int first = dos_getc(in);
            PreambleShape shape;
            int stop = first == ENTRY_MARKER ? first : read_preamble(in, first, reader, shape);
            if (stop >= 0) dos_ungetc(in, stop);
            // The file's own first byte tells its layout, whatever modifier C
            // says: a file without preamble has short headers.
            const Layout layout = first == ENTRY_MARKER ? Layout::short_headers : Layout::extended;
            // A file that holds bytes but starts neither with an entry marker
            // nor with a preamble and its marker is some other file (a text,
            // a program, a text of three lines that ends in Ctrl-Z): a
            // changing command never replaces it. A help file damaged after
            // its start is still one, and salvaged.
            bool foreign = first >= 0 && first != ENTRY_MARKER && (stop < 0 || !preamble_shape_whole(shape));
            if (foreign && create_output) {
                dos_close(in);
                work.input = nullptr;
                con_printf("%s not a help file.\n", settings.help_path.c_str());
                if (!is_backup() || !settings.help_drive_removable) return 1;
                // A backup asks again for a diskette, which may hold no such
                // file; this one counts as the refusal it is.
                count_error();
                dos_unlock(work.lock);
                continue;
            }
            if (reads_diskette_set() && !diskette_number_matches(reader.title, reader.n1, wanted)) {
                dos_close(in);
                if (!settings.help_drive_removable) return 1;
                try_again = true;
            }
            if (is_backup()) {
                int64_t length = dos_length(in);
                dos_close(in);
                work.input = nullptr;  // a backup never merges the old file
                work.bytes_free = static_cast<int32_t>(std::min<int64_t>(work.bytes_free + length, INT32_MAX));
                Verdict v = existing_file_question(reader.title, reader.n1);
                if (v == Verdict::abandon) return 1;
                if (v == Verdict::try_again) try_again = true;
            } else {
                work.title_line = reader.title;
                work.diskette = static_cast<int16_t>(reader.n1);
                work.diskette_state = static_cast<int16_t>(reader.n2);
                work.input_layout = layout;
            }
        } else {
            if (create_output == 0) {
                const char* kind = settings.diskette_mode == DisketteMode::install ? "Distribution "
                                   : settings.diskette_mode == DisketteMode::restore ? "Backup "
                                                                  : "";
                con_printf("Cannot Read %sFile: %s\n", kind, settings.help_path.c_str());
                return 1;
            }
            work.input = nullptr;
            if (is_backup())
                con_printf("\nDrive %c: Has %ld Bytes Available.\n", settings.help_drive,
                           static_cast<long>(work.bytes_free));
            else
                con_printf("Creating New File: %s\n", settings.help_path.c_str());
        }
        // Also after a refused overwrite: the drive's free space is told,
        // and a drive too full to take a backup gives up, before the
        // question comes again.
        if (is_backup()) {
            Verdict v = free_space_check();
            if (v == Verdict::abandon) return 1;
            if (v == Verdict::try_again) try_again = true;
        }
        if (try_again) continue;
        if (create_output == 0) return 0;

        // The copy cannot be made over the help file itself (a help file
        // whose extension is .$$$, or a link to it under the copy's name),
        // nor by the name of the packer's work file (a help file named
        // $HLPTEMP in the current directory), which the packer would empty
        // and delete under the command's feet.
        bool packs = std::string_view("AUFMB").find(settings.command) != std::string_view::npos;
        bool copy_taken = dos_same_place(settings.temp_path, settings.help_path) ||
                          (packs && dos_same_place(settings.temp_path, PACK_TEMP_NAME));
        if (copy_taken || dos_begin_copy(work.output_stream, work.copy, settings.help_path, settings.temp_path) != 0) {
            con_printf("Cannot create copy: %s\n", settings.temp_path.c_str());
            return 1;
        }
        work.output = &work.output_stream;
        work.lock = std::move(lock);
        dos_write_behind(work.output_stream);
        // The new copy keeps the layout of the help file it replaces (as a
        // file without preamble has always been rewritten without one), so
        // that no modifier turns its records into another size; modifier C
        // chooses the layout of a new help file only. A backup never merges
        // the old file: its copy has the layout C asks for, the extended one.
        output_layout = work.input != nullptr ? work.input_layout
                        : settings.short_headers ? Layout::short_headers
                                                 : Layout::extended;
        if (output_layout == Layout::extended) write_preamble(work.output_stream);
        work.bytes_free -= static_cast<int32_t>(dos_tell(work.output_stream));
        if (is_backup())
            con_printf("Creating Backup File: %s  Diskette %d\n", settings.help_path.c_str(), work.diskette);
        return 0;
    }
}
} // namespace

int open_work_files(int create_output) {
    int verdict = open_pass(create_output);
    // An open that gives up leaves no lock behind.
    if (verdict != 0) dos_unlock(work.lock);
    return verdict;
}

bool entry_fits(int64_t stored_size) {
    if (work.output == nullptr || !dos_is_open(*work.output)) return true;
    int64_t header = 2 + record_size(output_layout);
    int64_t end_mark = 2;
    return stored_size >= 0 && dos_tell(*work.output) + header + stored_size + end_mark <= size_limit();
}

bool copy_fits() {
    if (work.output == nullptr || !dos_is_open(*work.output)) return true;
    int64_t end_mark = 2;
    return dos_tell(*work.output) + end_mark <= size_limit();
}

void refuse_oversized_copy() {
    if (work.input != nullptr && dos_is_open(*work.input)) dos_close(*work.input);
    if (work.output != nullptr && dos_is_open(*work.output)) dos_drop_new_file(*work.output, work.copy);
    dos_unlock(work.lock);
    work.committed = false;
    con_printf("Help file too large: %s\n", settings.help_path.c_str());
    count_error();
}

void close_work_files(int commit) {
    if (work.input != nullptr && dos_is_open(*work.input)) dos_close(*work.input);
    if (commit == 0 || work.output == nullptr || !dos_is_open(*work.output)) return;
    DosFile& out = *work.output;
    if (is_backup() && work.diskette_state > 0 && output_layout == Layout::extended) rewrite_diskette_state();
    // The copy reaches the disk before the old file goes, so that a failure
    // at any point leaves the old help file or the complete new copy.
    if (!dos_sync(out)) disk_write_failed();
    set_file_timestamp(out, latest_date, latest_time);
    // The copy, private while it was written, takes the old file's owner and
    // permission bits (a new help file the ordinary default).
    if (!dos_close_new_file(out, work.copy)) disk_write_failed();
    // The new copy takes the old file's place in one step (the old file is
    // deleted by that same rename), so that a reader at the same time finds
    // the old help file or the new one, whole, and never none; a signal
    // meanwhile waits for the rename. Through a symbolic link the link's
    // target is replaced, and the link stays.
    if (dos_put_in_place(work.copy) != 0) {
        if (work.input != nullptr && dos_exists(settings.help_path))
            fatal_stop("Cannot delete old file: %s\n", settings.help_path.c_str());
        fatal_stop("Cannot rename %s to %s\n", settings.temp_path.c_str(), settings.help_path.c_str());
    }
    dos_unlock(work.lock);
    work.committed = true;
}

} // namespace yol
