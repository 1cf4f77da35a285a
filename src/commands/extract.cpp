// Taking entries out of a help file: extract (E), install (I), restore (R),
// print (P) and help (H, and every usage topic).
//
// The walk picks the entries whose names match the names given and hands each
// to extract_entry, which writes it to a file, to the standard output or to
// the viewer. Install and restore follow the help file over the diskettes of
// a set and join an entry that was cut into pieces.
#include <cctype>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "commands/commands.h"
#include "helpfile/entry.h"
#include "helpfile/names.h"
#include "packer/unpack.h"
#include "run/settings.h"
#include "platform/console.h"
#include "platform/dosfile.h"
#include "platform/dosname.h"
#include "platform/fatal.h"
#include "platform/keyboard.h"
#include "platform/signals.h"
#include "platform/video.h"
#include "screen/text.h"
#include "screen/viewer.h"
#include "workfiles/workfiles.h"

namespace yol {

namespace {

// The not-found texts are formatted into a line of 80 characters, so each
// holds at most 79 and its terminator.
constexpr std::size_t REPORT_LINE = 80;
// The longest answer read for the overwrite question.
constexpr std::size_t ANSWER_MAX = 99;
constexpr int FORM_FEED = 0x0C;

// The word of the progress line ("%sing") and of the refusal ("not %sed"):
// " Restor" has a leading blank so that the three progress words read ten
// characters.
const char* progress_word() {
    if (settings.diskette_mode == DisketteMode::install) return "Install";
    if (settings.diskette_mode == DisketteMode::restore) return " Restor";
    return "Extract";
}
const char* refusal_word() {
    if (settings.diskette_mode == DisketteMode::install) return "install";
    if (settings.diskette_mode == DisketteMode::restore) return "restor";
    return "extract";
}

// Writes the pending bytes of an output file and closes it; a write that
// failed only now is a failed data write like any other.
void close_output(DosFile& out) {
    if (!dos_close(out)) disk_write_failed();
}

void report_cannot_create(std::string_view path) {
    // The help display needs no O: a topic that cannot be shown is still an
    // error, said and counted, or the run would end as if it had been shown.
    if (!settings.show_warnings && !settings.help_mode) return;
    con_printf("Cannot create %s\n", con_name(path).c_str());
    count_error();
}

// Entry names come from the help file, which may be anyone's: a name must
// stay a plain file name inside the directory the user chose.
bool is_safe_entry_name(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (char c : name) {
        auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || c == '/' || c == '\\' || c == ':') return false;
    }
    return true;
}

// True when `name` is the help file being read: writing it would destroy
// the entries not yet taken out. The help file is the one open for reading,
// so no path is resolved again for each entry.
bool is_help_file(const DosNameIn& name) { return work.input != nullptr && dos_is_file_in(name, *work.input); }

// The name of the viewer's topic file in `dir` (a path ending in a
// separator, or "" for the current directory): "TMP" and two capital
// letters, a point and three more, counting from TMPAA.AAA with the last
// letter running fastest; the first that names nothing on the disk (no file,
// directory or link). Empty when all are taken.
std::string temporary_topic_name(const std::string& dir) {
    std::string name = dir + "TMPAA.AAA";
    const std::size_t at = dir.size();
    const std::size_t letters[] = {at + 3, at + 4, at + 6, at + 7, at + 8};
    for (;;) {
        if (!dos_name_taken(name)) return name;
        int i = 4;
        while (i >= 0 && name[letters[i]] == 'Z') name[letters[i--]] = 'A';
        if (i < 0) return {};
        ++name[letters[i]];
    }
}

// Help mode: the entry goes to the viewer through a file of its own, created
// exclusively so that no file of the user is ever overwritten.
void show_entry(Unpacker& unpacker, EntryHeader& header) {
    std::string path = temporary_topic_name("");
    DosFile topic;
    std::string private_dir;
    // Should the reader end the run with Ctrl-C, the topic's file goes too.
    if (path.empty() || dos_create_own(topic, path, OwnFile::exclusive) != 0) {
        // A current directory that takes no file (a system directory, a
        // read-only disk) would keep every topic from being read, the
        // program's own help among them: the topic's file then goes to a
        // directory of the user's own among the system's temporary files.
        private_dir = dos_make_private_directory();
        std::string elsewhere = private_dir.empty() ? "" : temporary_topic_name(private_dir);
        if (elsewhere.empty() || dos_create_own(topic, elsewhere, OwnFile::exclusive) != 0) {
            if (!private_dir.empty()) dos_remove_directory(private_dir);
            report_cannot_create(path.empty() ? "TMPXXXXXX" : path);
            skip_entry_data(header, *work.input);
            return;
        }
        path = elsewhere;
    }
    unpack_entry(unpacker, *work.input, &topic, header);
    close_output(topic);
    // The name is drawn on the screen, where no byte of it may act as a
    // control byte.
    show_topic_file(path.c_str(), printable_name(header.name).c_str(), work_area);
    dos_delete(path);
    if (!private_dir.empty()) dos_remove_directory(private_dir);
}

// The directories entries are written into, each opened once for the run:
// every output is made in the directory the name first led to, whatever
// happens to that name later (a directory replaced by a link sends nothing
// elsewhere).
std::vector<DosDirectory> target_directories;

const DosDirectory& target_directory(std::string_view dos_dir) {
    for (const DosDirectory& d : target_directories)
        if (d.dos == dos_dir) return d;
    DosDirectory& d = target_directories.emplace_back();
    dos_open_directory(d, dos_dir);
    return d;
}

// Asks before an existing file is overwritten. True to go on.
bool may_overwrite(const std::string& path) {
    con_printf("WARNING: %s already exists!", con_name(path).c_str());
    for (;;) {
        con_write("  Overwrite it (y/n)? ");
        con_flush();
        std::string line;
        // At the end of the standard input the question cannot be answered:
        // the file is kept, the safe answer that ends the asking.
        int answer = 'N';
        if (read_line(line, ANSWER_MAX)) answer = line.empty() ? 0 : std::toupper(static_cast<unsigned char>(line[0]));
        if (answer == 'Y') return true;
        if (answer == 'N') {
            con_printf("%s not %sed.\n", con_name(path).c_str(), refusal_word());
            return false;
        }
    }
}

// Moves on to the next diskette of a set. False when the open abandons (it
// has said why).
bool open_next_diskette() {
    close_work_files(0);
    work.diskette = static_cast<int16_t>(work.diskette + 1);
    return open_work_files(0) == 0;
}

} // namespace

// True when `piece` may continue the cut entry whose piece before it is
// `before`: every piece carries the whole entry's name, date, time and
// length, so a diskette of another backup (another entry of the same name,
// a later copy of the file) is told from the right one. The preamble's title
// is not compared: each diskette of a set carries the time it was written.
bool continues_entry(const EntryHeader& piece, const EntryHeader& before) {
    return std::strncmp(piece.name, before.name, NAME_SIZE) == 0 && piece.date == before.date &&
           piece.time == before.time && piece.length == before.length;
}

// Restore and install: writes the pieces of a cut entry into `out`, following
// it over the diskettes. On return `header` is the last piece's header and the
// input stands after its data on the diskette now in the drive.
void join_pieces(Unpacker& unpacker, EntryHeader& header, DosFile& out) {
    int16_t expected = work.diskette;
    const EntryHeader first = header;
    while (header.piece == 1) {
        unpack_entry(unpacker, *work.input, &out, header);
        // The piece reaches the file before the next diskette is asked for,
        // so a join that fails leaves what was joined so far on the disk.
        if (!dos_flush(out)) disk_write_failed();
        close_work_files(0);
        expected = static_cast<int16_t>(expected + 1);
        work.diskette = expected;
        if (open_work_files(0) == 1) fatal_stop("\nExt Err 2\n");
        if (work.diskette != expected) fatal_stop("\nExt Err 3\n");
        if (!read_entry_header(header, work.input, work.input_layout)) fatal_stop("\nExt Err 4\n");
        if (!continues_entry(header, first)) fatal_stop("\nExt Err 5\n");
    }
    if (header.piece != 2) fatal_stop("\nExt Err 6\n");
    unpack_entry(unpacker, *work.input, &out, header);
}

// Takes out the one entry whose header has just been read. `target` is the
// name the entry matched, whole, or empty when no names were given. False
// when the entry was passed over instead: its file was not to be made, or
// not to be overwritten.
bool extract_entry(Unpacker& unpacker, EntryHeader& header, std::string_view target, int to_screen) {
    if (settings.help_mode) {
        show_entry(unpacker, header);
        return true;
    }
    if (to_screen) {
        // The standard output is binary here: the bytes go out unchanged.
        unpack_entry(unpacker, *work.input, &dos_stdout(), header);
        con_putc(FORM_FEED);
        return true;
    }

    // The entry is written into the directory part of the name it matched,
    // opened once for the run; the name is looked up in it.
    std::string_view part = directory_part_of(target);
    std::string path = std::string(part) + header.name;
    if (settings.show_progress) con_printf("%sing: %s\n", progress_word(), con_name(header.name).c_str());

    if (!is_safe_entry_name(header.name)) {
        report_cannot_create(path);
        skip_entry_data(header, *work.input);
        return false;
    }
    DosNameIn name = dos_name_in(target_directory(part), header.name);
    if (is_help_file(name)) {
        report_cannot_create(path);
        skip_entry_data(header, *work.input);
        return false;
    }
    if (settings.show_warnings && dos_exists_in(name) && !may_overwrite(path)) {
        skip_entry_data(header, *work.input);
        return false;
    }
    // The path is not cut to any length: one too long for the system simply
    // cannot be created, and says so. The entry is written under a hidden
    // name beside its own and takes its name only when whole, so that the
    // name holds the old file or the new one (never a part, and never one
    // written through another name of the old file).
    DosFile out;
    DosNewFile place;
    if (dos_begin_new_file(out, place, name) != 0) {
        report_cannot_create(path);
        skip_entry_data(header, *work.input);
        return false;
    }
    if (reads_diskette_set() && header.piece != 0) join_pieces(unpacker, header, out);
    else unpack_entry(unpacker, *work.input, &out, header);
    // A write that failed is found before the date is set: a file cut short
    // never carries the entry's date.
    if (!dos_flush(out)) disk_write_failed();
    set_file_timestamp(out, header.date, header.time);
    if (!dos_close_new_file(out, place)) disk_write_failed();
    // A directory put in the name's place meanwhile cannot be replaced; the
    // entry was read all the same.
    if (dos_put_in_place(place) != 0) report_cannot_create(path);
    return true;
}

namespace {

// Copies `text` cut to `room` characters.
std::string cut_to(std::string_view text, std::size_t room) {
    return std::string(text.substr(0, room));
}

// Copies `text` cut to `room` characters at its start, "..." in place of
// what is left out: the end of a path names the file.
std::string cut_keeping_end(std::string_view text, std::size_t room) {
    constexpr std::string_view CUT = "...";
    if (text.size() <= room) return std::string(text);
    return std::string(CUT) + std::string(text.substr(text.size() - (room - CUT.size())));
}

void write_on_screen(const std::string& text) {
    write_text_at(get_cursor_row(), get_cursor_column(), text.c_str());
}

// The report of one name that matched no entry. Its texts go to the screen at
// the cursor; a name too long for the 80-character line is cut at its end,
// a help path at its start (keeping the file's name), so that the fixed
// words stay whole.
void report_not_found(const std::string& name) {
    constexpr std::string_view NOT_FOUND = " not found";
    constexpr std::string_view IN_PATH = " in ";
    constexpr std::string_view ANY_KEY = ". Any key to continue... ";
    if (settings.help_mode) write_on_screen("Help topic ");
    if (settings.show_progress || settings.help_mode) {
        write_on_screen(cut_to(name, REPORT_LINE - 1 - NOT_FOUND.size()) + std::string(NOT_FOUND));
        count_error();
    }
    if (settings.help_mode) {
        std::size_t room = REPORT_LINE - 1 - IN_PATH.size() - ANY_KEY.size();
        write_on_screen(std::string(IN_PATH) + cut_keeping_end(settings.help_path, room) + std::string(ANY_KEY));
        con_flush();
        if (read_key() == 0) read_key();  // the second byte of an extended key
    }
    con_write("\n");
}

} // namespace

void extract_entries(Names& names, int to_screen) {
    // The base names, matched where each begins in its name. Every name takes
    // part in the matching and in the report, also beyond the 25 that fixed
    // tables would hold.
    std::vector<char*> bases;
    for (std::string& name : names) bases.push_back(name.data() + directory_part_of(name).size());
    NameMatcher matcher;
    start_matching(matcher, std::move(bases));
    std::vector<bool> found(names.size(), false);

    target_directories.clear();
    if (open_work_files(0) == 1) return;

    std::unique_ptr<Unpacker> unpacker = make_unpacker(work_area);
    EntryHeader header;
    // The first piece of a cut entry that was passed over (its file not to
    // be made or overwritten): the pieces that continue it, first on the
    // next diskettes, are passed over too rather than written alone.
    EntryHeader passed_over;
    bool passing_over = false;
    bool have = read_entry_header(header, work.input, work.input_layout);
    while (have) {
        // An entry name fills its 13 bytes at most; one without its zero
        // byte is ended there.
        header.name[NAME_SIZE - 1] = '\0';
        bool taken = true;
        if (passing_over && continues_entry(header, passed_over) && (header.piece == 1 || header.piece == 2)) {
            con_printf(" Skipping:  %s\n", con_name(header.name).c_str());
            skip_entry_data(header, *work.input);
            taken = false;
        } else if (names.empty()) {
            taken = extract_entry(*unpacker, header, {}, to_screen);
        } else {
            // The first name that matches wins; later names are not tried.
            std::size_t winner = first_match(matcher, header.name);
            if (winner < names.size()) {
                found[winner] = true;
                taken = extract_entry(*unpacker, header, names[winner], to_screen);
            } else {
                if (reads_diskette_set()) con_printf(" Skipping:  %s\n", con_name(header.name).c_str());
                skip_entry_data(header, *work.input);
            }
        }
        passing_over = !taken && reads_diskette_set() && header.piece == 1;
        if (passing_over) passed_over = header;
        have = read_entry_header(header, work.input, work.input_layout);
        // A piece continues its entry only as the first on the next diskette.
        if (have) passing_over = false;
        // A set goes on at the next diskette. That holds with no names too:
        // a restore of the whole set must not stop after the first diskette.
        if (!have && reads_diskette_set() && work.diskette_state == 1) {
            if (!open_next_diskette()) return;
            have = read_entry_header(header, work.input, work.input_layout);
        }
    }
    close_work_files(0);
    target_directories.clear();

    for (std::size_t i = 0; i < names.size(); ++i)
        if (!found[i]) report_not_found(names[i]);
}

} // namespace yol
