// Unpacking one entry: its stored data through the method's decoder into the
// output (or only into the CRC), then the CRC check.
#include "packer/unpack.h"

#include <cstring>
#include <memory>
#include <string_view>

#include "codec/crunch.h"
#include "codec/squeeze.h"
#include "codec/stages.h"
#include "platform/console.h"
#include "platform/fatal.h"
#include "platform/video.h"
#include "run/settings.h"

namespace yol {

namespace {

std::string_view name_of(const EntryHeader& header) { return {header.name, strnlen(header.name, NAME_SIZE)}; }

} // namespace

std::unique_ptr<Unpacker> make_unpacker(unsigned char* work_area) {
    std::unique_ptr<Unpacker> u(new Unpacker);
    u->work_area = work_area;
    return u;
}

int unpack_entry(Unpacker& u, DosFile& in, DosFile* out, const EntryHeader& header) {
    // The crunch prefix table, taken as the walk's first entry is unpacked,
    // whatever its method, and kept for the entries after it.
    if (!u.code_table) {
        u.code_table = make_code_table();
        if (!u.code_table) {
            set_cursor(23, 0);
            fatal_stop("Error 39\n");
        }
    }
    StoredInput stored{&in, header.stored_size, Garble{password_key()}};
    UnpackSink& sink = u.sink;
    sink.file = out;
    sink.crc = 0;
    sink.n = 0;
    sink.run.after_marker = false;

    switch (current_method) {
    case Method::stored: {
        unsigned char* p = sink.bytes;
        std::size_t n;
        do {
            n = get_stored_block(stored, p, UNPACK_BLOCK);
            unpack_write(sink, p, n);
        } while (n == UNPACK_BLOCK);
        break;
    }
    case Method::packed: {
        unsigned char block[4096];
        std::size_t n;
        do {
            n = get_stored_block(stored, block, sizeof block);
            unpack_span(sink, block, n);
        } while (n == sizeof block);
        unpack_flush(sink);
        break;
    }
    case Method::squeezed:
        // Stops at the end symbol, which for sound data lies in the last
        // stored byte.
        if (!unsqueeze_start(u.unsqueeze, stored)) fatal_stop("Error 47\n");
        {
            // The symbols are gathered, four bytes at a time without a
            // branch, and go through the run decoder a block at a time.
            constexpr std::size_t BATCH = 4096;
            unsigned char batch[BATCH + 4];
            std::size_t n = 0;
            unsqueeze_each(u.unsqueeze, stored, [&](const uint8_t* symbols, int count) {
                std::memcpy(batch + n, symbols, 4);
                n += static_cast<std::size_t>(count);
                if (n >= BATCH) {
                    unpack_span(sink, batch, n);
                    n = 0;
                }
            });
            unpack_span(sink, batch, n);
        }
        unpack_flush(sink);
        break;
    case Method::crunched: {
        int first = get_stored(stored);
        if (first != CRUNCH_MAX_BITS) fatal_stop("<8> Fails %d/%d\n", first, CRUNCH_MAX_BITS);
        // Cleared for each entry, so that damaged crunched data never read
        // what an earlier entry left in it.
        std::memset(u.code_table.get(), 0, CRUNCH_TABLE_SLOTS * sizeof(uint16_t));
        uncrunch(u.uncrunch, stored, sink, u.code_table.get(), u.work_area);
        break;
    }
    default:
        if (settings.show_warnings) {
            con_printf("Cannot unpack %s\n", con_name(name_of(header)).c_str());
            count_error();
        }
        dos_seek(in, header.stored_size, 1);
        return 1;
    }
    if (header.crc != sink.crc) {
        if (settings.show_warnings) {
            con_printf("CRC Error (%s)\n", con_name(name_of(header)).c_str());
            count_error();
        }
        return 1;
    }
    return 0;
}

} // namespace yol
