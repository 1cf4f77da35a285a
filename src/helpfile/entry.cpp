#include "helpfile/entry.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "run/settings.h"
#include "platform/console.h"

namespace yol {

Method current_method = Method::end;
uint16_t latest_date = 0;
uint16_t latest_time = 0;
bool no_entry_seen = true;
Layout output_layout = Layout::extended;

void entry_walk_reset() {
    current_method = Method::end;
    latest_date = 0;
    latest_time = 0;
    no_entry_seen = true;
    output_layout = Layout::extended;
}

int64_t size_limit() {
#ifdef YOL_TEST_SETTINGS
    static const int64_t limit = [] {
        if (const char* given = std::getenv("YOL_SIZE_LIMIT"); given != nullptr && *given != '\0') {
            char* end = nullptr;
            long long n = std::strtoll(given, &end, 10);
            if (*end == '\0' && n > 0 && n < INT32_MAX) return static_cast<int64_t>(n);
        }
        return static_cast<int64_t>(INT32_MAX);
    }();
    return limit;
#else
    return INT32_MAX;
#endif
}

namespace {

// Numbers are stored low byte first whatever the host's own order: 0x1234 becomes 34 12.
void put16(unsigned char* p, uint16_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}
void put32(unsigned char* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
uint16_t get16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t get32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// A byte 0x1A followed by a byte that reads as a method (0 to 8 as a signed
// 8-bit number) ends the scan; the 0x1A is consumed, the method byte is not.
// Returns the number of bytes skipped, and whether the input ended.
long resynchronise(DosFile& in, int bad_byte, bool& reached_end) {
    reached_end = bad_byte < 0;
    if (reached_end) return 0;  // the input ended where a marker was due
    long skipped = 1;           // the bad byte already read
    for (;;) {
        int c = dos_getc(in);
        if (c < 0) {
            reached_end = true;
            return skipped;
        }
        if (c == ENTRY_MARKER) {
            int next = dos_getc(in);
            if (next < 0) {
                ++skipped;
                reached_end = true;
                return skipped;
            }
            if (static_cast<int8_t>(next) >= 0 && static_cast<int8_t>(next) <= 8) {
                dos_ungetc(in, next);
                return skipped;
            }
            // The 0x1A was data; look at the following byte afresh.
            dos_ungetc(in, next);
        }
        // A rejected 0x1A counts as one skipped byte. After the bad byte 0x41, the bytes 1A 1A 02
        // give 2: the first 1A is followed by 26, which is no method, and the second by 02.
        ++skipped;
    }
}

} // namespace

void encode_entry_header(const EntryHeader& h, unsigned char* b) {
    std::memcpy(b + OFF_NAME, h.name, NAME_SIZE);
    // read_entry_header puts a zero in the last name byte, so the byte found there is carried in
    // name_end and written back; a copied entry keeps that byte of its field.
    if (h.name[NAME_SIZE - 1] == '\0') b[OFF_NAME + NAME_SIZE - 1] = static_cast<unsigned char>(h.name_end);
    put32(b + OFF_STORED_SIZE, static_cast<uint32_t>(h.stored_size));
    put16(b + OFF_DATE, h.date);
    put16(b + OFF_TIME, h.time);
    put16(b + OFF_CRC, h.crc);
    put32(b + OFF_LENGTH, static_cast<uint32_t>(h.length));
    put16(b + OFF_PIECE, static_cast<uint16_t>(h.piece));
    std::memcpy(b + OFF_DESCRIPTION, h.description, DESCRIPTION_SIZE);
    put32(b + OFF_PACKED_SIZE, static_cast<uint32_t>(h.packed_size));
}

void decode_entry_header(const unsigned char* b, int size, EntryHeader& h) {
    std::memcpy(h.name, b + OFF_NAME, NAME_SIZE);
    h.name_end = static_cast<char>(b[OFF_NAME + NAME_SIZE - 1]);
    h.stored_size = static_cast<int32_t>(get32(b + OFF_STORED_SIZE));
    h.date = get16(b + OFF_DATE);
    h.time = get16(b + OFF_TIME);
    h.crc = get16(b + OFF_CRC);
    h.length = static_cast<int32_t>(get32(b + OFF_LENGTH));
    if (size >= HEADER_SIZE) {
        h.piece = static_cast<int16_t>(get16(b + OFF_PIECE));
        std::memcpy(h.description, b + OFF_DESCRIPTION, DESCRIPTION_SIZE);
        h.packed_size = static_cast<int32_t>(get32(b + OFF_PACKED_SIZE));
    } else {
        // A short header ends before these fields, so they get the values of an entry that is not
        // in pieces.
        h.piece = 0;
        std::memset(h.description, 0, DESCRIPTION_SIZE);
        h.packed_size = h.stored_size;
    }
}

bool read_entry_header(EntryHeader& header, DosFile* input, Layout layout) {
    if (input == nullptr || !dos_is_open(*input) || dos_eof(*input)) return false;
    const char* path = settings.help_path.c_str();
    int c = dos_getc(*input);
    if (c != ENTRY_MARKER) {
        if (settings.show_warnings) {
            con_printf("Entry in %s is bad.\n", path);
            count_error();
        }
        bool reached_end = false;
        long skipped = resynchronise(*input, c, reached_end);
        if (reached_end && no_entry_seen) {
            con_printf("%s not a help file.\n", path);
            count_error();
            return false;
        }
        if (settings.show_warnings) con_printf(" %ld bytes skipped.\n", skipped);
        if (reached_end) return false;
    }
    int m = dos_getc(*input);
    current_method = static_cast<Method>(static_cast<int8_t>(m < 0 ? -1 : m));
    if (method_number(current_method) < 0) {
        con_printf("Bad header in %s\n", path);
        count_error();
        return false;
    }
    if (current_method == Method::end) return false;
    if (method_number(current_method) > method_number(Method::crunched)) {
        char name[NAME_SIZE + 1] = {};
        dos_read(*input, name, NAME_SIZE);
        con_printf("Cannot read %s in %s\n", con_name(name).c_str(), path);
        count_error();
        return false;
    }
    unsigned char record[HEADER_SIZE] = {};
    const int size = record_size(layout);
    if (dos_read(*input, record, static_cast<std::size_t>(size)) != static_cast<std::size_t>(size)) {
        // A record cut short by the end of the file is no entry: the walk
        // ends here as at the end right after a marker, and nothing writes
        // or copies the entry it would have opened.
        con_printf("Bad header in %s\n", path);
        count_error();
        return false;
    }
    decode_entry_header(record, size, header);
    header.name[NAME_SIZE - 1] = '\0';  // a name without its zero byte is cut to 12
    if (header.piece == 0) header.packed_size = header.stored_size;
    if (header.stored_size < 0) {
        // A negative size cannot be skipped: the seek would go backwards and
        // the walk could loop for ever.
        con_printf("Bad header in %s\n", path);
        count_error();
        return false;
    }
    no_entry_seen = false;
    return true;
}

void write_entry_header(const EntryHeader& header, DosFile* output) {
    if (output == nullptr) return;
    unsigned char bytes[2 + HEADER_SIZE];
    bytes[0] = ENTRY_MARKER;
    if (current_method == Method::end) {
        bytes[1] = 0;
        if (!dos_write(*output, bytes, 2)) disk_write_failed();
        return;
    }
    bytes[1] = static_cast<unsigned char>(method_number(current_method));
    encode_entry_header(header, bytes + 2);
    if (!dos_write(*output, bytes, static_cast<std::size_t>(2 + record_size(output_layout)))) disk_write_failed();
    if (header.date > latest_date || (header.date == latest_date && header.time > latest_time)) {
        latest_date = header.date;
        latest_time = header.time;
    }
}

int64_t percent_saved(int64_t packed_size, int64_t length) {
    if (length == 0) return 0;
    // The product is taken in 64 bits: in 32 bits it overflows for entries
    // above 21 MB and the line would show a nonsense figure. For every smaller
    // entry the result is the same.
    return 100 - packed_size * 100 / length;
}

void skip_entry_data(const EntryHeader& header, DosFile& input) {
    if (header.stored_size > 0) dos_seek(input, header.stored_size, 1);
}

// Exactly count bytes reach the output even when the input runs short, so the stored_size in the
// header stays true and the next header falls in its place. With count 20000 and 9000 bytes left
// to read, the second block has 808 real bytes and 7384 of 0xFF, and the inner loop writes the
// last 3616.
void copy_entry_data(DosFile* input, DosFile* output, int32_t count) {
    unsigned char block[8192];
    int32_t left = count;
    while (left > 0) {
        std::size_t want = static_cast<std::size_t>(left < 8192 ? left : 8192);
        std::size_t got = input ? dos_read(*input, block, want) : 0;
        if (got < want) std::memset(block + got, 0xFF, want - got);  // missing bytes
        if (output && !dos_write(*output, block, want)) disk_write_failed();
        left -= static_cast<int32_t>(want);
        if (got < want) {
            // The input has ended: the rest is all 0xFF.
            std::memset(block, 0xFF, sizeof block);
            while (left > 0) {
                std::size_t k = static_cast<std::size_t>(left < 8192 ? left : 8192);
                if (output && !dos_write(*output, block, k)) disk_write_failed();
                left -= static_cast<int32_t>(k);
            }
        }
    }
}

} // namespace yol
