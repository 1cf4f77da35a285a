// The L and V commands: a table of the entries of a help file, with totals.
#include <vector>

#include "packer/pack.h"
#include "commands/commands.h"
#include "helpfile/names.h"
#include "run/settings.h"
#include "helpfile/entry.h"
#include "platform/console.h"
#include "workfiles/workfiles.h"

namespace yol {

namespace {

constexpr const char* MONTHS[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The percentage saved, truncated toward zero; the same figure the packer
// prints (its product is taken in 64 bits, so that entries and totals above
// 21 MB show a true figure instead of an overflowed one).
int64_t saving(int64_t length, int64_t packed) { return percent_saved(packed, length); }

void print_entry_line(const EntryHeader& h) {
    bool verbose = settings.verbose_listing;
    con_printf("%-12s  %8ld  ", con_name(h.name).c_str(), static_cast<long>(h.length));
    if (verbose)
        con_printf("<%2d>  %3lld%%  %8ld  ", method_number(current_method),
                   static_cast<long long>(saving(h.length, h.packed_size)),
                   static_cast<long>(h.packed_size));
    int day = h.date & 0x1F;
    int month = (h.date >> 5) & 0x0F;
    int year = ((h.date >> 9) + 80) % 100;
    // A month field of 0 or above 12 has no name: three question marks stand
    // in its place, so that the columns stay aligned.
    const char* month_name = month >= 1 && month <= 12 ? MONTHS[month - 1] : "???";
    con_printf("%2d %3s %02d", day, month_name, year);
    if (verbose) {
        int hours = h.time >> 11;
        int minutes = (h.time >> 5) & 0x3F;
        char letter = 'a';
        if (hours > 12) {
            hours -= 12;
            letter = 'p';
        }
        con_printf("  %2d:%02d%c  %04X  %s", hours, minutes, letter, h.crc, h.piece > 0 ? "Partial" : "");
    } else {
        char description[DESCRIPTION_SIZE + 1] = {};
        for (int i = 0; i < DESCRIPTION_SIZE && h.description[i]; ++i) description[i] = h.description[i];
        con_printf("  %-44.44s", description);
    }
    con_printf("\n");
}

} // namespace

void list_entries(Names& names) {
    // Every name takes part in the matching and in the not-found report,
    // however many are given.
    std::vector<bool> found(names.size(), false);
    strip_directories(names);
    NameMatcher matcher;
    start_matching(matcher, names);
    if (open_work_files(0) != 0) {
        count_error();
        return;
    }
    bool verbose = settings.verbose_listing;
    if (!work.title_line.empty()) {
        con_printf("\n%s", work.title_line.c_str());
        if (work.diskette_state != 0) {
            con_printf("   Diskette %d  ", work.diskette);
            con_printf(work.diskette_state > 1 ? " (Last Diskette)" : " Of Multiple Diskettes");
        }
        con_printf("\n");
    }
    con_printf("File Name       Length");
    if (verbose) con_printf("  Type  Save  Size now");
    con_printf("    Date   ");
    con_printf(verbose ? "   Time    CRC" : "  Description");
    con_printf("\n");
    con_printf("============  ========");
    if (verbose) con_printf("  ====  ====  ========");
    con_printf("  =========");
    con_printf(verbose ? "  ======  ====" : "  ============");
    con_printf("\n");

    // The totals are 64-bit: the entries of one help file may stand for more
    // than 2^31 bytes (a few large files crunched small).
    int32_t count = 0;
    int64_t total_length = 0, total_packed = 0;
    EntryHeader h;
    while (read_entry_header(h, work.input, work.input_layout)) {
        bool listed = names.empty();
        if (!listed) {
            // The name is matched where it was read, so a listed name shows
            // upper-cased as the match left it.
            std::size_t winner = first_match(matcher, h.name);
            listed = winner < names.size();
            if (listed) found[winner] = true;
        }
        if (listed) {
            print_entry_line(h);
            ++count;
            total_length += h.length;
            total_packed += h.packed_size;
        }
        dos_seek(*work.input, h.stored_size, 1);
    }
    close_work_files(0);
    con_printf("        ====  ========");
    if (verbose) con_printf("        ====  ========");
    con_printf("\n");
    con_printf("Total %6ld  %8lld  ", static_cast<long>(count), static_cast<long long>(total_length));
    if (verbose)
        con_printf("      %3lld%%  %8lld  ", static_cast<long long>(saving(total_length, total_packed)),
                   static_cast<long long>(total_packed));
    con_printf("\n");
    if (settings.show_progress) {
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (!found[i]) {
                con_printf("%s not found\n", names[i].c_str());
                count_error();
            }
        }
    }
}

} // namespace yol
