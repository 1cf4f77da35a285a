// The T command: shows the preamble, then unpacks every entry to no output
// and reports each as good or bad by its CRC.
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "packer/unpack.h"
#include "commands/commands.h"
#include "run/settings.h"
#include "helpfile/entry.h"
#include "platform/console.h"
#include "workfiles/workfiles.h"

namespace yol {

void test_entries() {
    if (open_work_files(0)) return;
    DosFile& in = *work.input;
    dos_seek(in, 0, 2);
    int64_t length = dos_tell(in);
    dos_seek(in, 0, 0);

    // The preamble, byte for byte, up to the first marker, which is pushed
    // back to be read again as the first entry's.
    int c;
    while ((c = dos_getc(in)) >= 0 && c != ENTRY_MARKER) con_putc(c);
    if (c == ENTRY_MARKER) dos_ungetc(in, c);

    std::unique_ptr<Unpacker> unpacker = make_unpacker(work_area);
    EntryHeader header;
    while (read_entry_header(header, &in, work.input_layout)) {
        const std::string name = con_name(std::string_view(header.name, strnlen(header.name, NAME_SIZE)));
        // Compared in 64 bits: a stored size near 2^31 must not wrap into a
        // position that seems to lie inside the file.
        if (dos_tell(in) + header.stored_size > length) {
            con_printf(" %s truncated\n", name.c_str());
            count_error();
            break;
        }
        con_printf("Testing: %-12s  ", name.c_str());
        if (unpack_entry(*unpacker, in, nullptr, header)) {
            count_error();
            con_printf("* BAD *\n");
        } else {
            con_printf("okay\n");
        }
    }
    con_printf("%d error(s)\n", error_count);
}

} // namespace yol
