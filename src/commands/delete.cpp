// Command D: drops every entry whose name matches one of the names given, by
// rewriting the help file without them.
#include <string>
#include <vector>

#include "commands/commands.h"
#include "helpfile/names.h"
#include "run/settings.h"
#include "helpfile/entry.h"
#include "platform/console.h"
#include "platform/dosfile.h"
#include "workfiles/workfiles.h"

namespace yol {

void delete_entries(Names& names) {
    if (names.empty()) {
        con_printf("No files given to delete!\n");
        count_error();
        return;
    }

    // One found mark per name, however many names are given: every name takes
    // part in the matching and in the report of names that matched nothing.
    std::vector<bool> found(names.size(), false);
    strip_directories(names);
    NameMatcher matcher;
    start_matching(matcher, names);

    if (open_work_files(1) != 0) {
        count_error();
        return;
    }

    EntryHeader header;
    while (read_entry_header(header, work.input, work.input_layout)) {
        // Matching upper-cases the entry's name, and a kept entry is written
        // under it so; the bytes of the field after the name stay as they are.
        std::size_t winner = first_match(matcher, header.name);
        bool matched = winner < names.size();
        if (matched) found[winner] = true;
        if (matched) {
            dos_seek(*work.input, header.stored_size, 1);
            if (settings.show_progress) con_printf("Deleting: %s\n", con_name(header.name).c_str());
        } else {
            if (!entry_fits(header.stored_size)) {
                // A damaged size would make the copy grow past what a help
                // file can hold: the old file is kept as it is.
                refuse_oversized_copy();
                return;
            }
            write_entry_header(header, work.output);
            copy_entry_data(work.input, work.output, header.stored_size);
        }
    }
    current_method = Method::end;
    write_entry_header(header, work.output);
    close_work_files(1);

    if (!settings.show_progress) return;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (found[i]) continue;
        con_printf("%s not found\n", names[i].c_str());
        count_error();
    }
}

} // namespace yol
