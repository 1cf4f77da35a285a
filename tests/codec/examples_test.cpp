// Small known answers of every stage, one table: the CRC table, run-length
// packing both ways, the smallest squeezed and crunched data, garbling.
#include <gtest/gtest.h>

#include "codec_support.h"

using namespace codectest;

namespace {

std::string bytes(std::initializer_list<int> list) {
    std::string s;
    for (int b : list) s += static_cast<char>(b);
    return s;
}

class CodecExamples : public ::testing::Test {
protected:
    void SetUp() override {
        set_password(nullptr);
        settings.show_warnings = false;
        error_count = 0;
    }
    void TearDown() override { set_password(nullptr); }
};

TEST_F(CodecExamples, CrcTableAndEmptyCrc) {
    EXPECT_EQ(CRC16_TABLE[0], 0x0000);
    EXPECT_EQ(CRC16_TABLE[1], 0xC0C1);
    EXPECT_EQ(CRC16_TABLE[2], 0xC181);
    EXPECT_EQ(CRC16_TABLE[3], 0x0140);
    EXPECT_EQ(CRC16_TABLE[255], 0x4040);
    EXPECT_EQ(crc_of(""), 0);
    EXPECT_EQ(crc_of("123456789"), 0xBB3D);     // the published check value
    EXPECT_EQ(crc16_update(0, 0x141), crc16_update(0, 0x41));   // only the low 8 bits count
}

TEST_F(CodecExamples, EncodedForms) {
    const std::string a255(255, 'A');
    const struct {
        const char* what;
        std::string input;
        int method;
        std::string stored;
    } rows[] = {
        {"empty packs to nothing", "", 3, ""},
        {"a pair stays a pair", "AAB", 3, "AAB"},
        {"three make a run", "AAAB", 3, bytes({'A', 0x90, 3, 'B'})},
        {"255 in one run", a255, 3, bytes({'A', 0x90, 0xFF})},
        {"256 split after 255", a255 + "A", 3, bytes({'A', 0x90, 0xFF, 'A'})},
        {"300 split into 255 and 45", std::string(300, 'b'), 3, bytes({'b', 0x90, 0xFF, 'b', 0x90, 45})},
        {"markers never run", bytes({0x90, 0x90, 0x90}), 3, bytes({0x90, 0, 0x90, 0, 0x90, 0})},
        {"a marker after a byte", bytes({'A', 0x90}), 3, bytes({'A', 0x90, 0})},
        {"empty squeezes to an empty tree", "", 4, bytes({0, 0})},
        {"AA squeezed", "AA", 4, bytes({0x01, 0x00, 0xFF, 0xFE, 0xBE, 0xFF, 0x03})},
        {"empty crunches to the width byte", "", 8, bytes({0x0C})},
        {"AB crunched", "AB", 8, bytes({0x0C, 0x41, 0x84, 0x00})},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        Encoded e = row.method == 3 ? packed_data(row.input)
                  : row.method == 4 ? squeezed_data(row.input)
                                    : crunched_data(row.input);
        EXPECT_EQ(e.bytes, row.stored);
        EXPECT_EQ(e.size, static_cast<int32_t>(row.stored.size()));
        // Whatever the method, the stored data unpack to the input.
        Unpacked u = unpack(row.stored, row.method, crc_of(row.input));
        EXPECT_EQ(u.result, 0);
        EXPECT_EQ(u.bytes, row.input);
        EXPECT_EQ(u.end, static_cast<int64_t>(row.stored.size()));
    }
}

TEST_F(CodecExamples, RunLengthDecoding) {
    const struct {
        std::string packed;
        std::string plain;
    } rows[] = {
        {bytes({'A', 0x90, 0x01}), "A"},                    // a count of 1 adds nothing
        {bytes({'A', 0x90, 0x00}), bytes({'A', 0x90})},     // 0x90 0x00 is one 0x90
        {bytes({'A', 0x90, 0x00, 0x90, 0x03}), bytes({'A', 0x90, 'A', 'A'})},  // the run repeats A, not 0x90
        {bytes({'A', 0x90, 0xFF}), std::string(255, 'A')},
    };
    for (const auto& row : rows) {
        Unpacked u = unpack(row.packed, 3, crc_of(row.plain));
        EXPECT_EQ(u.result, 0);
        EXPECT_EQ(u.bytes, row.plain);
    }
    // The decoder's last byte lasts from one entry to the next: a packed
    // entry that begins with a run repeats the byte the previous one ended on.
    unpack("Z", 3, crc_of("Z"));
    EXPECT_EQ(unpack(bytes({0x90, 0x03}), 3, 0).bytes, "ZZ");
}

TEST_F(CodecExamples, GarblingCyclesThroughThePasswordFromEachEntryStart) {
    set_password("\x01\x02");
    Encoded first = packed_data("ABCDE");
    Encoded second = packed_data("ABCDE");
    EXPECT_EQ(first.bytes, bytes({'A' ^ 1, 'B' ^ 2, 'C' ^ 1, 'D' ^ 2, 'E' ^ 1}));
    EXPECT_EQ(second.bytes, first.bytes);

    // A byte that ungarbles to 0xFF is data, not the end of the data.
    set_password("\x80");
    Unpacked u = unpack(bytes({0x7F, 0x7F}), 2, crc_of(bytes({0xFF, 0xFF})));
    EXPECT_EQ(u.result, 0);
    EXPECT_EQ(u.bytes, bytes({0xFF, 0xFF}));

    // An empty password (G alone) changes nothing.
    set_password("");
    EXPECT_EQ(packed_data("ABC").bytes, "ABC");
}

TEST_F(CodecExamples, StoredReaderCountsDownTheStoredSize) {
    InputFile in("ABCDE");
    StoredInput s{&in.f, 3, Garble{}};
    EXPECT_EQ(get_stored(s), 'A');
    EXPECT_EQ(get_stored(s), 'B');
    EXPECT_EQ(get_stored(s), 'C');
    EXPECT_EQ(get_stored(s), -1);
    EXPECT_EQ(dos_tell(in.f), 3);

    // A word is low byte first, signed; data ending inside it give a negative.
    InputFile words(bytes({0x34, 0x12, 0xFF, 0xFE, 0x07}));
    StoredInput w{&words.f, 5, Garble{}};
    EXPECT_EQ(get_stored_word(w), 0x1234);
    EXPECT_EQ(get_stored_word(w), -257);
    EXPECT_LT(get_stored_word(w), 0);
    EXPECT_LT(get_stored_word(w), 0);

    // The file ending before the stored size does.
    InputFile short_file("AB");
    StoredInput t{&short_file.f, 10, Garble{}};
    EXPECT_EQ(get_stored(t), 'A');
    EXPECT_EQ(get_stored(t), 'B');
    EXPECT_EQ(get_stored(t), -1);
}

} // namespace

// The squeezed size of a stream of a gigabyte and more: its bits pass what
// 32 bits hold, and the size must still be the true one (here about a byte
// per symbol), not what is left of it after wrapping.
TEST_F(CodecExamples, SqueezedSizeOfAVeryLongStreamDoesNotWrap) {
    SqueezeState squeeze;
    squeeze_clear(squeeze);
    for (int symbol = 0; symbol < 256; ++symbol) squeeze_count_many(squeeze, symbol, uint64_t{1} << 22);
    int32_t size = squeeze_build(squeeze);
    EXPECT_GE(size, 1 << 30);
    EXPECT_LE(size, (1 << 30) + (1 << 24));
}
