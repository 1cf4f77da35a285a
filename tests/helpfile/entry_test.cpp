// Header records, copying and the newest date of a run.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "run/settings.h"
#include "helpfile/entry.h"
#include "support/harness.h"

using namespace yol;

namespace {
// Reads from the start until dos_getc gives a negative value, which leaves the file at its end;
// seek again before the next read.
std::string contents(DosFile& f) {
    dos_seek(f, 0, 0);
    std::string s;
    for (int c; (c = dos_getc(f)) >= 0;) s.push_back(static_cast<char>(c));
    return s;
}
} // namespace

TEST(Entry, WrittenHeaderReadsBackAndCarriesTheNewestDate) {
    yoltest::ScratchDir dir;
    DosFile out;
    ASSERT_EQ(dos_create(out, dir.at("X.HLP")), 0);
    latest_date = latest_time = 0;
    EntryHeader h;
    std::strcpy(h.name, "INTRO.TXT");
    h.stored_size = 3;
    h.date = 0x1000;
    h.time = 0x8000;  // compared unsigned
    h.crc = 0xBEEF;
    h.length = 5;
    h.piece = 2;
    std::strcpy(h.description, "first line");
    h.packed_size = 77;
    current_method = Method::packed;
    write_entry_header(h, &out);
    h.time = 0x7FFF;
    write_entry_header(h, &out);  // older: the newest stays
    EXPECT_EQ(latest_date, 0x1000);
    EXPECT_EQ(latest_time, 0x8000);
    current_method = Method::end;
    write_entry_header(h, &out);
    std::string bytes = contents(out);
    ASSERT_EQ(bytes.size(), 2u * 89 + 2);
    EXPECT_EQ(bytes.substr(bytes.size() - 2), std::string("\x1a\x00", 2));

    dos_seek(out, 0, 0);
    EntryHeader r;
    ASSERT_TRUE(read_entry_header(r, &out, Layout::extended));
    EXPECT_EQ(current_method, Method::packed);
    EXPECT_STREQ(r.name, "INTRO.TXT");
    EXPECT_EQ(r.crc, 0xBEEF);
    EXPECT_EQ(r.piece, 2);
    EXPECT_EQ(r.packed_size, 77);  // kept for a piece
    EXPECT_STREQ(r.description, "first line");
    dos_close(out);
}

TEST(Entry, CopyFillsMissingBytesWithFF) {
    yoltest::ScratchDir dir;
    dir.write("IN", "abc");
    DosFile in, out;
    ASSERT_EQ(dos_open_read(in, dir.at("IN")), 0);
    ASSERT_EQ(dos_create(out, dir.at("OUT")), 0);
    copy_entry_data(&in, &out, 10000);
    dos_close(out);
    std::string got = dir.read("OUT");
    ASSERT_EQ(got.size(), 10000u);
    EXPECT_EQ(got.substr(0, 3), "abc");
    EXPECT_EQ(got.find_first_not_of('\xff', 3), std::string::npos);
}

TEST(Entry, ShortRecordHasNoPieceNorDescription) {
    unsigned char bytes[HEADER_SIZE];
    // The filler reaches past the short layout: a decoder reading too far would give piece 0x4141
    // and a description starting with 'A'. The packed size has to come from the stored size at
    // offset 13, which is 9.
    std::memset(bytes, 0x41, sizeof bytes);
    bytes[13] = 9;
    bytes[14] = bytes[15] = bytes[16] = 0;
    EntryHeader h;
    decode_entry_header(bytes, SHORT_HEADER_SIZE, h);
    EXPECT_EQ(h.piece, 0);
    EXPECT_EQ(h.description[0], 0);
    EXPECT_EQ(h.packed_size, 9);
}
