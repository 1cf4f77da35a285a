// Unpacking one entry: its stored data through the method's decoder into the
// output (or only into the CRC), then the CRC check.
#include "packer/unpack.h"

#include <cstring>
#include <memory>

#include "codec/crunch.h"
#include "codec/squeeze.h"
#include "codec/stages.h"
#include "run/settings.h"
#include "platform/console.h"
#include "platform/fatal.h"
#include "platform/video.h"

namespace yol {

namespace {

int name_length(const EntryHeader& header) {
    return static_cast<int>(strnlen(header.name, NAME_SIZE));
}

} // namespace

int unpack_entry(DosFile& in, DosFile* out, const EntryHeader& header) {
    // The crunch prefix table, taken for every entry whatever its method. It
    // starts cleared, so that damaged crunched data never read what an
    // earlier allocation left in it.
    CodeTable table = make_code_table();
    if (!table) {
        set_cursor(23, 0);
        fatal_stop("Error 39\n");
    }
    unpack_tally.crc = 0;
    unpack_tally.bytes_left = header.stored_size;
    run_decoder.state = 0;
    garble_reset();

    UnpackBlock& block = unpack_block;
    switch (current_method) {
    case 2: {
        unsigned char* p = block.bytes;
        std::size_t n;
        do {
            n = get_stored_block(in, p, UNPACK_BLOCK);
            put_unpacked_block(p, n, out);
        } while (n == UNPACK_BLOCK);
        break;
    }
    case 3: {
        unsigned char stored[4096];
        unpack_block_start(block);
        std::size_t n;
        do {
            n = get_stored_block(in, stored, sizeof stored);
            for (std::size_t i = 0; i < n; ++i) unpack_run(block, stored[i], out);
        } while (n == sizeof stored);
        unpack_block_end(block, out);
        break;
    }
    case 4:
        // Stops at the end symbol, which for sound data lies in the last
        // stored byte.
        unsqueeze_start(in);
        unpack_block_start(block);
        unsqueeze_each(in, [&](int symbol) { unpack_run(block, symbol, out); });
        unpack_block_end(block, out);
        break;
    case 8:
        uncrunch(in, out, table.get());
        break;
    default:
        if (settings.show_warnings) {
            con_printf("Cannot unpack %.*s\n", name_length(header), header.name);
            count_error();
        }
        dos_seek(in, header.stored_size, 1);
        return 1;
    }
    table.reset();

    if (header.crc != unpack_tally.crc) {
        if (settings.show_warnings) {
            con_printf("CRC Error (%.*s)\n", name_length(header), header.name);
            count_error();
        }
        return 1;
    }
    return 0;
}

} // namespace yol
