// Writing an entry in pieces over the diskettes of a backup.
//
// When an entry does not fit in what is left of a removable diskette, it is
// cut: each diskette gets one piece, an entry of its own with the whole
// file's name, dates, length and packed size, but its own stored size and
// CRC. A piece is written with a placeholder header that is rewritten, at the
// same size, once the piece's data are known.
//
// Every piece must unpack alone, as the test command and a restore unpack it:
// garbling restarts with each piece, a crunched piece gets a coder of its own,
// and the run-length stream, which runs on from one piece to the next, is cut
// only where a fresh decoder can pick it up:
//   - a run marker always goes into the same piece as the byte after it;
//   - a piece that would begin with a run marker first repeats the run's
//     byte (the last byte of the earlier piece) and shortens the count by one,
//     so the decoder meets the byte before its marker.
// Packed and crunched pieces follow both rules alike.
//
// A piece's CRC covers exactly the bytes that piece unpacks to. The file's
// running CRC cannot give that: the run-length packer reads ahead of what it
// has returned (a block at a time), and those bytes belong to the next piece. So the
// packed bytes of a piece pass, as they are written, through a run-length
// decoder of its own that keeps only the CRC of what it would produce.
#include "workfiles/pieces.h"

#include "codec/crc16.h"
#include "codec/crunch.h"
#include "codec/garble.h"
#include "codec/stages.h"
#include "platform/console.h"
#include "platform/fatal.h"
#include "run/settings.h"
#include "workfiles/workfiles.h"

namespace yol {

namespace {

// The CRC of what a fresh run-length decoder makes of a piece's packed bytes.
struct PieceCheck {
    RunDecoder run;
    uint16_t crc = 0;
};

inline void check_packed_byte(PieceCheck& p, int b) {
    unsigned char produced[RUN_STEP_MAX];
    unsigned char* end = run_decode_step(p.run, static_cast<unsigned char>(b), produced);
    p.crc = crc16_block(p.crc, produced, static_cast<std::size_t>(end - produced));
}

// The file's packed stream a byte at a time, packed a block at a time.
struct PackedSource {
    DosFile& file;
    PackerState& blocks;
    RunPacker packer;
    std::size_t at = 0;
    std::size_t n = 0;
    bool ended = false;
};

// The next byte of the packed stream, or -1 when it is exhausted.
inline int next_packed(PackedSource& s) {
    while (s.at == s.n) {
        if (s.ended) return -1;
        std::size_t got = dos_read(s.file, s.blocks.source, SOURCE_BLOCK);
        s.n = got > 0 ? run_pack_block(s.packer, s.blocks.source, got, s.blocks.packed)
                      : run_pack_end(s.packer, s.blocks.packed);
        s.ended = got == 0;
        s.at = 0;
    }
    return s.blocks.packed[s.at++];
}

// The CRC of the file's bytes that went into a stored piece.
struct SourceTally {
    uint16_t crc = 0;
};

// Reads one byte of the file being stored, keeping its CRC.
inline int read_source_byte(SourceTally& t, DosFile& file) {
    int c = dos_getc(file);
    if (c < 0) return -1;
    t.crc = crc16_update(t.crc, c);
    return c;
}

// One piece being written: where its header stands, what it holds so far.
struct Piece {
    DosFile* out = nullptr;
    StoredOutput stored;
    SourceTally source;
    int64_t header_at = 0;
    // A piece holds no more than a diskette's budget, but the packed stream
    // that goes into a crunched piece may be far longer.
    int64_t byte_count = 0;     // stored bytes of the piece
    int64_t packed_count = 0;   // packed-stream bytes that went into it
    int64_t crunched = 0;       // the coder's bytes_out after the last byte fed
    PieceCheck check;
};

// What runs on from one piece to the next: the last packed byte written (-1
// before the first), repeated when a piece starts with a run marker.
struct PieceStream {
    int last_written = -1;
};

// Method 3: one packed byte into the piece, garbled.
inline void put_packed(Piece& p, PieceStream& s, int c) {
    put_stored(p.stored, c);
    ++p.byte_count;
    ++p.packed_count;
    --work.bytes_free;
    s.last_written = c;
    check_packed_byte(p.check, c);
}

// Method 8: one packed byte into the piece's coder; the diskette is charged
// with what the coder wrote for it.
inline void feed_crunch(CrunchCoder& coder, Piece& p, PieceStream& s, int c, uint16_t* code_table) {
    crunch_byte(coder, c, p.stored, code_table);
    work.bytes_free -= static_cast<int32_t>(coder.state.bytes_out - p.crunched);
    p.crunched = coder.state.bytes_out;
    p.byte_count = p.crunched;
    ++p.packed_count;
    s.last_written = c;
    check_packed_byte(p.check, c);
}

// A run marker and the byte after it, which always go into one piece. At
// the start of a piece a marker that announces a run (count not 0) follows
// the run's byte, which closed the earlier piece: that byte is repeated here
// and stands for one of the run's copies.
template <class Put>
inline void put_marker(Piece& p, PieceStream& s, int count, Put put) {
    if (p.packed_count == 0 && s.last_written >= 0 && count != 0) {
        int byte = s.last_written;
        put(byte);
        put(RUN_MARKER);
        put(count - 1);
    } else {
        put(RUN_MARKER);
        put(count);
    }
}

// Writes the data of one piece until the file is exhausted or the diskette's
// budget is spent. Returns true when the file is exhausted.
bool write_piece_data(PackJob& job, PackedSource& packed, Piece& p, PieceStream& s) {
    DosFile& file = *job.file;
    CrunchCoder& coder = job.coders->crunch;
    switch (current_method) {
    case Method::stored:
        while (work.bytes_free > 0) {
            int c = read_source_byte(p.source, file);
            if (c < 0) return true;
            put_stored(p.stored, c);
            ++p.byte_count;
            --work.bytes_free;
        }
        return false;
    case Method::packed:
        while (work.bytes_free > 0) {
            int c = next_packed(packed);
            if (c < 0) return true;
            if (c != RUN_MARKER) {
                put_packed(p, s, c);
                continue;
            }
            // Room for the byte after the marker, so that the two stay
            // together.
            if (work.bytes_free < 2) ++work.bytes_free;
            int count = next_packed(packed);
            put_marker(p, s, count, [&](int b) { put_packed(p, s, b); });
        }
        return false;
    case Method::crunched:
        while (work.bytes_free > 0) {
            int c = next_packed(packed);
            if (c < 0) return true;
            if (c != RUN_MARKER) {
                feed_crunch(coder, p, s, c, job.code_table);
                continue;
            }
            int count = next_packed(packed);
            put_marker(p, s, count, [&](int b) { feed_crunch(coder, p, s, b, job.code_table); });
        }
        return false;
    default:
        // Squeezing was turned into crunching before the first piece.
        fatal_stop("\nCompression Method Not Allowed Here\n");
    }
}

// Ends the full diskette and opens the help file on the next one.
void next_diskette(const EntryHeader& header) {
    if (settings.show_progress) con_printf(">..Partial");
    write_data_byte(ENTRY_MARKER, work.output);
    write_data_byte(0x00, work.output);
    work.diskette_state = 1;
    close_work_files(1);
    work.diskette = static_cast<int16_t>(work.diskette + 1);
    if (open_work_files(1) == 1) fatal_stop("\nUser Abort\n");
    if (settings.show_progress) {
        con_printf("\nFunction  File Name      Working On               Saved");
        con_printf("\n--------  ------------   ----------------------   -----");
        con_printf("\nBackup    %-13s  Partial...<%d", header.name, method_number(current_method));
    }
}

} // namespace

void write_entry_pieces(PackJob& job, EntryHeader& header) {
    // A squeezed entry cannot be cut: its one code tree covers the whole
    // file. It goes crunched instead.
    if (current_method == Method::squeezed) {
        current_method = Method::crunched;
        header.stored_size = static_cast<int32_t>(job.crunched);   // it fits (pack_entry)
        header.packed_size = header.stored_size;
        if (settings.show_progress) con_printf("/8");
    }
    header.piece = 1;
    PieceStream stream;
    PackedSource packed{*job.file, *job.coders, RunPacker{}};
    CrunchCoder& coder = job.coders->crunch;

    for (;;) {
        work.bytes_free -= ENTRY_CHARGE;
        if (work.bytes_free < 0) work.bytes_free = 0;

        Piece p;
        p.out = work.output;
        p.header_at = dos_tell(*p.out);
        header.stored_size = 0;
        write_entry_header(header, p.out);

        // Each piece is garbled from its start.
        p.stored = StoredOutput{p.out, Garble{password_key()}};
        if (current_method == Method::crunched) {
            crunch_start(coder, p.stored);
            p.crunched = coder.state.bytes_out;
        }

        bool exhausted = write_piece_data(job, packed, p, stream);
        if (current_method == Method::crunched) p.byte_count = crunch_close(coder, p.stored);

        // The header again, now with the piece's own size and CRC: the
        // same marker, method and record, so it overwrites the placeholder
        // exactly.
        if (!dos_seek(*p.out, p.header_at, 0)) disk_write_failed();
        header.crc = current_method == Method::stored ? p.source.crc : p.check.crc;
        header.stored_size = static_cast<int32_t>(p.byte_count);
        if (exhausted) header.piece = 2;
        write_entry_header(header, p.out);
        if (!dos_seek(*p.out, 0, 2)) disk_write_failed();

        if (exhausted) return;
        next_diskette(header);
    }
}

} // namespace yol
