// Commands A, U, F, M and the adding side of B: disk files into a help file.
//
// Each batch of files is one pass: the old help file is read and a new copy
// written, old entries copied unchanged and each file's entry put at its place
// in name order, then the copy is committed over the old file.
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commands/commands.h"
#include "helpfile/entry.h"
#include "helpfile/name_order.h"
#include "helpfile/names.h"
#include "packer/pack.h"
#include "packer/pack_ahead.h"
#include "platform/console.h"
#include "platform/dosfile.h"
#include "platform/dosname.h"
#include "platform/dostime.h"
#include "run/settings.h"
#include "workfiles/pieces.h"
#include "workfiles/workfiles.h"


namespace yol {

namespace {

// Free memory is not measured here: a batch holds a fixed number of files,
// after which it is added and the expansion goes on with an empty list. Each
// pass rewrites and flushes the whole help file, copying what the passes
// before it wrote, so n files cost about n * n / ADD_BATCH copied entries: a
// pass takes enough files that adds of tens of thousands stay one pass. A
// file of the batch costs about 300 bytes with its share of packing ahead,
// some 20 MB for a full batch.
constexpr std::size_t ADD_BATCH = 65536;

// The files of one pass. The tests' build takes another number from
// YOL_ADD_BATCH, so that the several-pass path runs on a few files.
std::size_t add_batch_size() {
#ifdef YOL_TEST_SETTINGS
    if (const char* given = std::getenv("YOL_ADD_BATCH"); given != nullptr && *given != '\0') {
        char* end = nullptr;
        unsigned long n = std::strtoul(given, &end, 10);
        if (*end == '\0' && n > 0) return n;
    }
#endif
    return ADD_BATCH;
}

// An argument is worked on in a buffer sized for the host's paths; a longer
// one is refused rather than cut, since a cut path names another file.
constexpr std::size_t ARGUMENT_MAX = HOST_PATH_MAX - 1;

// The longest name an entry holds: 12 characters and the zero byte.
constexpr std::size_t ENTRY_NAME_MAX = NAME_SIZE - 1;

struct FoundFile {
    std::string path;      // the argument's directory part and the name found
    std::string name;      // the bare name, which becomes the entry's name
    bool stored = false;   // its entry was written in this pass
};

using Batch = std::vector<FoundFile>;

std::string_view entry_name_of(const EntryHeader& header) {
    return std::string_view(header.name, strnlen(header.name, NAME_SIZE));
}

// True when a found file and a DOS path spelled differently lead to the same
// file on disk ("GUIDE.HLP" and "C:GUIDE.HLP"). Only a file of the same name
// can be the same file, so most files are told apart without a look at the
// disk.
bool same_file(const std::string& a, const std::string& b) {
    std::string_view name_a = base_name_of(a), name_b = base_name_of(b);
    if (name_a.size() != name_b.size()) return false;
    for (std::size_t i = 0; i < name_a.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(name_a[i])) != std::toupper(static_cast<unsigned char>(name_b[i])))
            return false;
    return dos_same_place(a, b);
}

// The date and time of now, for a file whose own cannot be read.
void current_stamp(uint16_t& date, uint16_t& time) {
    DosNow now = dos_now();
    int year = now.year < 1980 ? 1980 : now.year;
    date = static_cast<uint16_t>(((year - 1980) << 9) | (now.month << 5) | now.day);
    time = static_cast<uint16_t>((now.hour << 11) | (now.minute << 5) | (now.second / 2));
}

// A file whose entry the format cannot hold: reported and counted, and left
// where it is.
void refuse_too_large(const FoundFile& found) {
    con_printf("File too large: %s\n", found.path.c_str());
    count_error();
}

enum class Placed {
    stored,      // the file's entry was written
    left,        // the file could not be read, or its old entry stays
    too_large,   // the new copy would grow past the largest help file
};

// What a pass packs with: the coders of the command's thread, and the files
// packed ahead by helpers.
struct PassPacking {
    std::unique_ptr<PackerState>& coders;   // made when first needed
    PackAhead& ahead;
};

// Places one file in the new help file.
// `index` is the file's place in the batch, for the entry packed ahead.
Placed add_one_file(const FoundFile& found, std::size_t index, bool update, bool freshen, PassPacking& packing) {
    // A name that does not fit an entry would be cut into another name.
    if (found.name.size() > ENTRY_NAME_MAX) {
        con_printf("Name too long: %s\n", found.path.c_str());
        count_error();
        return Placed::left;
    }
    // A file packed ahead was opened, measured and dated there.
    PreparedEntry* prepared = pack_ahead_take(packing.ahead, index);
    DosFile file;
    if (prepared == nullptr && dos_open_read(file, found.path) != 0) {
        if (settings.show_warnings) {
            con_printf("Cannot read: %s\n", found.path.c_str());
            count_error();
        }
        return Placed::left;
    }
    // Lengths are signed 32-bit numbers in an entry: a larger file is refused
    // now, before the pass that reads it all.
    int64_t length = prepared != nullptr ? prepared->file_length : dos_length(file);
    if (length > size_limit()) {
        refuse_too_large(found);
        return Placed::left;
    }

    EntryHeader header;
    std::memcpy(header.name, found.name.data(), found.name.size());
    header.stored_size = 0;
    header.crc = 0;
    // Should the file's own date and time not be readable, the entry is dated
    // now: it was added now, and a later update will still compare sensibly.
    current_stamp(header.date, header.time);
    if (prepared != nullptr) {
        take_file_timestamp(prepared->stamp_error, prepared->stamp, header.date, header.time);
    } else {
        get_file_timestamp(file, header.date, header.time);
    }

    DosFile* input = work.input;
    DosFile* output = work.output;
    // Where the old entry of the same name stands, should the file be
    // refused after all and the old entry stay.
    int64_t old_entry_at = input != nullptr ? dos_tell(*input) : 0;
    if (input != nullptr) {
        int64_t resume_at = dos_tell(*input);
        bool has_entry = false;
        EntryHeader old;
        std::string_view name(found.name);
        while (read_entry_header(old, input, work.input_layout)) {
            std::string_view old_name = entry_name_of(old);
            if (old_name == name) {
                has_entry = true;
                bool newer = header.date > old.date || (header.date == old.date && header.time > old.time);
                if ((update || freshen) && !newer) {
                    // The entry stays; it is copied with the others later.
                    dos_seek(*input, resume_at, 0);
                    dos_close(file);
                    return Placed::left;
                }
                break;
            }
            if (old_name > name) break;
            if (!entry_fits(old.stored_size)) return Placed::too_large;
            write_entry_header(old, output);
            copy_entry_data(input, output, old.stored_size);
            resume_at = dos_tell(*input);
        }
        old_entry_at = resume_at;
        if (has_entry) {
            if (settings.show_progress) con_printf("Updating  %-12s  ", found.name.c_str());
            // The old entry is dropped: the new one takes its place.
            dos_seek(*input, old.stored_size, 1);
        } else {
            if (freshen) {
                dos_seek(*input, resume_at, 0);
                dos_close(file);
                return Placed::left;
            }
            if (settings.show_progress) con_printf("Adding    %-12s  ", found.name.c_str());
            // The header just read (or the end mark) follows the new entry.
            dos_seek(*input, resume_at, 0);
        }
    } else {
        if (freshen) {
            dos_close(file);
            return Placed::left;
        }
        if (settings.show_progress) {
            con_printf(is_backup() ? "Backup    %-12s  " : "Adding    %-12s  ", found.name.c_str());
        }
    }

    // The stored data never exceed the file's length (storing is one of the
    // methods chosen from). Pieces of a backup go to diskettes of their own.
    bool in_pieces = is_backup() && settings.help_drive_removable;
    if (!in_pieces && !entry_fits(length)) return Placed::too_large;

    if (prepared != nullptr) {
        pack_prepared(*prepared, work.output, header, work.bytes_free, packing.ahead.temp_made);
    } else {
        if (!packing.coders) packing.coders.reset(new PackerState);
        PackCall call;
        PackOutcome outcome = pack_entry(*packing.coders, call, file, work.output, header, work.bytes_free);
        if (outcome == PackOutcome::needs_pieces) write_entry_pieces(call.job, header);
        pack_entry_end(call, header);
        if (outcome == PackOutcome::too_large) {
            // The progress line is ended; an old entry of the name stays, and
            // is copied with the others.
            if (settings.show_progress) con_printf("\n");
            refuse_too_large(found);
            if (input != nullptr) dos_seek(*input, old_entry_at, 0);
            dos_close(file);
            return Placed::left;
        }
    }
    dos_close(file);
    // A method forced, or a file grown since it was measured, may have
    // written more than the file's length.
    if (!in_pieces && !copy_fits()) return Placed::too_large;
    return Placed::stored;
}

// Orders the batch by bare name, byte by byte and unsigned. Files of the
// same name keep the order that comparing each element with each later one,
// and exchanging the two when the earlier is greater, gives them: it decides
// which one the duplicates report names first (name_order.h).
void sort_batch(Batch& batch) {
    std::vector<std::string> names;
    names.reserve(batch.size());
    for (const FoundFile& found : batch) names.push_back(found.name);
    Batch sorted;
    sorted.reserve(batch.size());
    for (std::size_t at : exchange_sort_order(names)) sorted.push_back(std::move(batch[at]));
    batch = std::move(sorted);
}

// The help file and its copy are never added, nor one file twice. Paths are
// compared as spelled; the copy is also recognised under another spelling,
// since reading the file being written would never end.
bool leave_out(const FoundFile& found) {
    if (found.path == settings.help_path || found.path == settings.temp_path) return true;
    // The packer's work file (left by a run that stopped) is emptied before
    // it would be read: it is no file of the user's to add.
    return same_file(found.path, settings.temp_path) || same_file(found.path, PACK_TEMP_NAME);
}

// An element goes when its path is the next one's, or is left out. Removing
// one never changes which element follows another, so one pass decides all.
void clean_batch(Batch& batch) {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < batch.size(); ++i) {
        bool repeated = i + 1 < batch.size() && batch[i].path == batch[i + 1].path;
        if (repeated || leave_out(batch[i])) continue;
        if (kept != i) batch[kept] = std::move(batch[i]);
        ++kept;
    }
    batch.resize(kept);
}

// One pass over the help file for the batch. Returns the number of files left
// after the clean-up, or 0 when the batch was rejected or the help file could
// not be opened.
int add_batch(Batch& batch, bool move, bool update, bool freshen, std::unique_ptr<PackerState>& coders) {
    sort_batch(batch);
    clean_batch(batch);
    if (batch.empty()) return 0;

    for (std::size_t i = 0; i + 1 < batch.size(); ++i) {
        if (batch[i].name == batch[i + 1].name) {
            con_printf("\nDuplicates:\n  %s (%s)\n  %s (%s)\n", batch[i].path.c_str(), batch[i].name.c_str(),
                       batch[i + 1].path.c_str(), batch[i + 1].name.c_str());
            count_error();
            return 0;
        }
    }

    if (open_work_files(1) != 0) {
        count_error();
        return 0;
    }

    con_printf("\nFunction  File Name      Working On               Saved");
    con_printf("\n--------  ------------   ----------------------   -----\n");

    // Files are packed ahead for an add or a move, where each is packed in
    // turn; an update or a freshen packs only some, and a backup's entries
    // depend on the room left on each diskette.
    PackAhead ahead;   // stops the helpers whichever way the pass ends
    if (!is_backup() && !update && !freshen) {
        std::vector<std::string> paths, names;
        for (const FoundFile& found : batch) {
            paths.push_back(found.path);
            names.push_back(found.name);
        }
        pack_ahead_start(ahead, paths, names);
    }
    PassPacking packing{coders, ahead};

    for (std::size_t i = 0; i < batch.size(); ++i) {
        FoundFile& found = batch[i];
        Placed placed = add_one_file(found, i, update, freshen, packing);
        if (placed == Placed::too_large) {
            // Nothing of the pass is committed, and a move deletes nothing.
            refuse_oversized_copy();
            return 0;
        }
        found.stored = placed == Placed::stored;
    }

    EntryHeader header;
    while (read_entry_header(header, work.input, work.input_layout)) {
        if (!entry_fits(header.stored_size)) {
            refuse_oversized_copy();
            return 0;
        }
        write_entry_header(header, work.output);
        copy_entry_data(work.input, work.output, header.stored_size);
    }
    current_method = Method::end;
    write_entry_header(header, work.output);

    if (work.diskette_state > 0) work.diskette_state = 2;
    close_work_files(1);

    // A pass whose commit was refused (the old file is not a help file)
    // stored nothing: its files all stay.
    if (move && work.committed) {
        for (const FoundFile& found : batch) {
            // Only a file whose entry now stands in the committed help file is
            // removed; one that could not be read stays where it was. A path
            // that leads to the help file itself (taken in under another
            // spelling) is not removed either: it now holds everything.
            if (!found.stored || same_file(found.path, settings.help_path)) continue;
            if (dos_delete(found.path) != 0 && settings.show_warnings) {
                con_printf("%s did not unsave\n", found.path.c_str());
                count_error();
            }
        }
    }
    return static_cast<int>(batch.size());
}

} // namespace

void add_files(Names& files, bool move, bool update, bool freshen) {
    // A backup in the short layout would carry neither the preamble with the
    // diskette number and state nor the marks of an entry's pieces, so its
    // set could never be read back: it is refused before anything is written.
    if (is_backup() && settings.short_headers) {
        con_printf("Backup needs the extended layout: modifier C cannot be used with B\n");
        count_error();
        return;
    }
    if (files.empty()) files.push_back("*.*");

    bool nothing_added = true;
    const std::size_t batch_size = add_batch_size();
    Batch batch;
    // The coders of this thread, kept for every pass of the command.
    std::unique_ptr<PackerState> coders;
    for (const std::string& argument : files) {
        if (argument.size() > ARGUMENT_MAX) {
            con_printf("Path too long: %.60s...\n", argument.c_str());
            count_error();
            continue;
        }
        std::string directory(directory_part_of(argument));
        std::string name;
        bool any = false;
        for (bool first = true; find_files(argument, first, name); first = false) {
            any = true;
            batch.push_back(FoundFile{directory + name, name, false});
            // A backup is one pass over the whole set: a second pass would
            // start the set again and write over its last diskette.
            if (batch.size() >= batch_size && !is_backup()) {
                if (add_batch(batch, move, update, freshen, coders) != 0) nothing_added = false;
                batch.clear();
            }
        }
        if (!any && settings.show_warnings) con_printf("No match  %s\n", argument.c_str());
    }
    if (!batch.empty() && add_batch(batch, move, update, freshen, coders) != 0) nothing_added = false;

    if (nothing_added && settings.show_warnings) con_printf("No files added\n");
}

} // namespace yol
