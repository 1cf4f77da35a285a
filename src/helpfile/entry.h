// The entry header record and the four operations through which every command
// walks and rewrites help files.
//
// Entry layout: 0x1A, the method byte, the header record (87 bytes, or 27 in
// the short layout), then stored_size bytes of data. The end mark is 0x1A 0x00.
#pragma once

#include <cstdint>

#include "platform/dosfile.h"
#include "platform/fatal.h"

namespace yol {

inline constexpr int ENTRY_MARKER = 0x1A;
inline constexpr int HEADER_SIZE = 87;
inline constexpr int SHORT_HEADER_SIZE = 27;

// Field offsets within the record (little-endian numbers).
inline constexpr int OFF_NAME = 0;          // 13 bytes, zero-terminated
inline constexpr int OFF_STORED_SIZE = 13;  // int32
inline constexpr int OFF_DATE = 17;         // uint16
inline constexpr int OFF_TIME = 19;         // uint16
inline constexpr int OFF_CRC = 21;          // uint16
inline constexpr int OFF_LENGTH = 23;       // int32
inline constexpr int OFF_PIECE = 27;        // int16
inline constexpr int OFF_DESCRIPTION = 29;  // 54 bytes
inline constexpr int OFF_PACKED_SIZE = 83;  // int32

// The two layouts of a help file: the extended one (a preamble, 87-byte
// records) and the short one (entries from the first byte on, 27-byte
// records). An existing help file is read, and rewritten, in its own layout,
// told by its first byte (0x1A: short); modifier C chooses only the layout of
// a new one.
enum class Layout : uint8_t { extended, short_headers };

constexpr int record_size(Layout layout) {
    return layout == Layout::short_headers ? SHORT_HEADER_SIZE : HEADER_SIZE;
}

inline constexpr int NAME_SIZE = 13;
inline constexpr int DESCRIPTION_SIZE = 54;

// The format counts sizes and offsets in signed 32-bit numbers: no size in an
// entry's header, and no help file, goes past this. The tests' build takes a
// lower limit from YOL_SIZE_LIMIT, so that the paths at the limit run on
// small files.
int64_t size_limit();
// True when `size` can stand in a size field of an entry's header.
inline bool fits_entry(int64_t size) { return size >= 0 && size <= size_limit(); }

// What one more entry costs on a backup diskette besides its data: the
// marker, the method byte, a full header and an end mark.
inline constexpr int32_t ENTRY_CHARGE = 2 + HEADER_SIZE + 2;

struct EntryHeader {
    char name[NAME_SIZE] = {};
    // The name field's last byte as read (its zero byte, but in a name that
    // has none): an entry copied keeps it, while `name` always ends in 0.
    char name_end = 0;
    int32_t stored_size = 0;
    uint16_t date = 0;
    uint16_t time = 0;
    uint16_t crc = 0;
    int32_t length = 0;
    int16_t piece = 0;               // 0 whole, 1 continues, 2 last piece
    char description[DESCRIPTION_SIZE] = {};
    int32_t packed_size = 0;
};

// The method byte of an entry: how its data are stored. The end mark has 0
// in its place; a byte read from a damaged file may hold any other value.
enum class Method : int8_t { end = 0, stored = 2, packed = 3, squeezed = 4, crunched = 8 };

// The method byte as a number, as messages show it.
constexpr int method_number(Method m) { return static_cast<int>(m); }

// The method byte of the entry just read or about to be written.
extern Method current_method;
// The newest date (and its time) among all headers written in the run.
extern uint16_t latest_date;
extern uint16_t latest_time;
// On until the first header is read successfully in the run.
extern bool no_entry_seen;
// The layout of the copy being written, set when the copy is created: the
// records write_entry_header writes have its size.
extern Layout output_layout;
// Puts the five above back as a run starts them.
void entry_walk_reset();

// Reads the next header of `input`, whose records are laid out as `layout`
// says. True when one was read (the input then stands at the entry's first
// data byte); false at the end mark, the end of the input, or after an error
// that stops the walk (reported and counted here).
bool read_entry_header(EntryHeader& header, DosFile* input, Layout layout);
// Writes the end mark when current_method is Method::end, else the marker, the method
// byte and the record in output_layout. A failed write ends the run.
void write_entry_header(const EntryHeader& header, DosFile* output);
// Moves the input past the data of the entry just read. A negative size from
// a damaged header moves nowhere: seeking back would read the same header
// again and again.
void skip_entry_data(const EntryHeader& header, DosFile& input);

// Copies `count` bytes; bytes missing at the end of the input are written as
// 0xFF.
void copy_entry_data(DosFile* input, DosFile* output, int32_t count);

// Percentage saved by storing `packed_size` bytes for `length`, truncated
// toward zero; 0 for an empty file. Taken in 64 bits, for the totals of a
// listing too.
int64_t percent_saved(int64_t packed_size, int64_t length);

// Serialises / parses a record (87 bytes; only 27 are used in the short layout).
void encode_entry_header(const EntryHeader& header, unsigned char* bytes);
void decode_entry_header(const unsigned char* bytes, int size, EntryHeader& header);

} // namespace yol
