// The run command (X): a batch file or program stored in a help file is
// unpacked under a fixed work name in the current directory, run through the
// command interpreter, and deleted afterwards.
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "packer/unpack.h"
#include "commands/commands.h"
#include "helpfile/names.h"
#include "run/settings.h"
#include "helpfile/entry.h"
#include "platform/console.h"
#include "platform/dosfile.h"
#include "platform/fatal.h"
#include "platform/process.h"
#include "workfiles/workfiles.h"

namespace yol {

namespace {

// The command given to the interpreter: the work name without extension, so
// that a DOS interpreter applies its own order among .COM, .EXE and .BAT.
constexpr const char* WORK_COMMAND = "$HLPTEMP";

bool is_work_name(const std::string& work_name) {
    return work_name == "$HLPTEMP.BAT" || work_name == "$HLPTEMP.COM" || work_name == "$HLPTEMP.EXE";
}

} // namespace

// Runs the one entry whose header has just been read; the input stands at its
// data and stands after them on return.
void run_stored_program(Unpacker& unpacker, EntryHeader& header) {
    // The entry's name with its name part replaced; an entry name with a
    // directory or another extension gives anything but the three work
    // names, and is refused.
    std::string work_name = merge_path(WORK_COMMAND, header.name);
    if (!is_work_name(work_name)) {
        if (settings.show_warnings) {
            con_printf("File %s not .BAT, .COM, or .EXE\n", con_name(header.name).c_str());
            count_error();
        }
        skip_entry_data(header, *work.input);
        return;
    }
    // Without warnings a work file already there is written over, but never
    // the help file being read.
    if ((settings.show_warnings && dos_exists(work_name)) || dos_same_place(work_name, settings.help_path)) {
        fatal_stop("File %s exists\n", work_name.c_str());
    }

    DosFile program;
    if (dos_create_own(program, work_name, OwnFile::truncate) != 0) fatal_stop("Unable to create temp file %s\n", work_name.c_str());
    if (settings.show_progress) con_printf("Running: %s\n", con_name(header.name).c_str());
    {
        // Whatever the program does to the current directory, the work file
        // is deleted from the one it was made in.
        DirectoryMark saved_dir = dos_note_directory();

        // The unpacker reports its own failures; the program is run all the same.
        unpack_entry(unpacker, *work.input, &program, header);
        if (!dos_close(program)) disk_write_failed();

        // What was printed so far comes before anything the program prints.
        con_flush();
        // How the interpreter ended is not looked at; that it could not start
        // at all is an error of this run, said and counted whatever W asks,
        // since nothing else would tell that the program never ran.
        if (run_interpreter(WORK_COMMAND, work_name) == InterpreterRun::cannot_start) {
            con_printf("Cannot start the command interpreter %s\n", interpreter_name().c_str());
            count_error();
        }
    }

    if (dos_delete(work_name) != 0 && settings.show_warnings) {
        con_printf("Cannot unsave temp file %s\n", work_name.c_str());
        count_error();
    }
}

void run_stored_programs(Names& names) {
    strip_directories(names);
    // A name without extension matches the entry whatever its extension.
    // Every name takes part, also beyond the 25 that fixed tables would hold.
    std::vector<std::string> patterns;
    for (const std::string& name : names) patterns.push_back(merge_path(name, ".*"));
    std::vector<bool> found(names.size(), false);
    NameMatcher matcher;
    start_matching(matcher, patterns);

    if (open_work_files(0) == 1) return;

    std::unique_ptr<Unpacker> unpacker = make_unpacker(work_area);

    EntryHeader header;
    while (read_entry_header(header, work.input, work.input_layout)) {
        header.name[NAME_SIZE - 1] = '\0';
        // A piece of a split entry is never run and satisfies no name.
        if (header.piece != 0) {
            skip_entry_data(header, *work.input);
            continue;
        }
        if (names.empty()) {
            run_stored_program(*unpacker, header);
            continue;
        }
        std::size_t winner = first_match(matcher, header.name);
        if (winner == names.size()) {
            skip_entry_data(header, *work.input);
            continue;
        }
        found[winner] = true;
        run_stored_program(*unpacker, header);
    }
    close_work_files(0);

    if (!settings.show_progress) return;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (found[i]) continue;
        con_printf("File not found: %s\n", names[i].c_str());
        count_error();
    }
}

} // namespace yol
