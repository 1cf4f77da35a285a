// Damaged stored data: the decoders stay in their tables and end, the CRC
// reports the entry, and the input still stands after the entry's data. The
// conditions that cannot go on make the fatal stop with their message.
#include <gtest/gtest.h>

#include <unistd.h>

#include "codec_support.h"

using namespace codectest;

namespace {

std::string bytes(std::initializer_list<int> list) {
    std::string s;
    for (int b : list) s += static_cast<char>(b);
    return s;
}

std::string word(int v) { return bytes({v & 0xFF, (v >> 8) & 0xFF}); }

// Codes of `width` bits packed from bit 0 up into a group of `size` bytes.
std::string group(std::initializer_list<int> codes, int width, int size) {
    std::string g(static_cast<size_t>(size), '\0');
    int bit = 0;
    for (int code : codes) {
        for (int i = 0; i < width; ++i, ++bit)
            if (code >> i & 1) g[static_cast<size_t>(bit / 8)] = static_cast<char>(g[bit / 8] | 1 << (bit % 8));
    }
    return g;
}

class DamagedData : public ::testing::Test {
protected:
    void SetUp() override {
        set_password(nullptr);
        settings.show_warnings = false;
        error_count = 0;
    }
};

TEST_F(DamagedData, CrunchedDataEndCleanlyAfterTheStoredData) {
    const struct {
        const char* what;
        std::string stored;
        std::string produced;   // what comes out before decoding stops
    } rows[] = {
        {"a first code that is no byte", "\x0C" + group({300, 0x41}, 9, 9), ""},
        {"a code above the next free one", "\x0C" + group({0x41, 0x1FF, 0x42}, 9, 9), "A"},
        // After the reset the entry 256 takes 257 as its prefix and the next
        // entry, 257, takes 256: a chain that loops until the stack is full.
        {"a prefix chain that loops",
         "\x0C" + group({0x41, 0x42, 257, 256}, 9, 9) + group({256, 257, 257}, 9, 4), ""},
        {"a group cut short", "\x0C\x41", "A"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        Unpacked u = unpack(row.stored, 8, 0x1234);
        EXPECT_EQ(u.result, 1);
        EXPECT_EQ(u.bytes.substr(0, row.produced.size()), row.produced);
        EXPECT_LE(u.bytes.size(), 3u * UNCRUNCH_STACK);
        EXPECT_EQ(u.end, static_cast<int64_t>(row.stored.size()));
    }
}

// A code above the one being defined, which the coder never sends, stands
// for that one: the string sent last and its first byte. What follows is
// decoded on; an entry defined from such a code reads it as a code never
// defined, of prefix 0 and byte 0: the string 00 00.
TEST_F(DamagedData, ACodeAboveTheOneBeingDefinedStandsForIt) {
    for (int above : {258, 300, 0x1FF}) {
        SCOPED_TRACE(above);
        Unpacked u = unpack("\x0C" + group({0x41, above, 0x42}, 9, 4), 8, crc_of("AAAB"));
        EXPECT_EQ(u.result, 0);
        EXPECT_EQ(u.bytes, "AAAB");
    }
    const std::string later("AAAB\0\0B", 7);
    Unpacked u = unpack("\x0C" + group({0x41, 300, 0x42, 258}, 9, 5), 8, crc_of(later));
    EXPECT_EQ(u.result, 0);
    EXPECT_EQ(u.bytes, later) << u.bytes.size();
}

// A damaged entry can stop with codes left in its group; the next entry must
// not read them as its own first codes.
TEST_F(DamagedData, SoundCrunchedEntryAfterADamagedOneDecodesExactly) {
    unpack("\x0C" + group({0x41, 0x1FF, 0x42, 0x43}, 9, 9), 8, 0);
    Unpacked u = unpack(bytes({0x0C, 0x41, 0x84, 0x00}), 8, crc_of("AB"));
    EXPECT_EQ(u.result, 0);
    EXPECT_EQ(u.bytes, "AB");
}

TEST_F(DamagedData, SqueezedTreesThatCannotBeWrittenEndTheData) {
    const struct {
        const char* what;
        std::string stored;
    } rows[] = {
        {"a child beyond the node count", word(1) + word(5) + word(-66) + "\x00\x00"},
        {"a leaf below the end symbol", word(1) + word(-300) + word(-66) + "\x00\x00"},
        {"a node that is its own child", word(1) + word(0) + word(0) + "\xFF\xFF\xFF"},
        {"a tree cut short", word(2) + word(1)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        Unpacked u = unpack(row.stored, 4, 0x1234);
        EXPECT_EQ(u.result, 1);
        EXPECT_LE(u.end, static_cast<int64_t>(row.stored.size()));
    }
}

// The end symbol ends the data in the byte that holds its last bit, wherever
// in the byte that lies: the stored bytes after it stay unread, though the
// decoder reads ahead. The data are long enough to be decoded through the
// table, four symbols of A a step, and each row puts the end somewhere else
// in the steps.
TEST_F(DamagedData, SqueezedDataStopInTheByteOfTheEndSymbol) {
    // A = 0, B = 10, end = 11 (bits from bit 0 up).
    std::string tree = word(2) + word(-(0x41 + 1)) + word(1) + word(-(0x42 + 1)) + word(-257);
    std::string many_a(5000, '\0');
    const struct {
        const char* what;
        int last;               // the byte that holds the end
        const char* decoded;    // from it
    } rows[] = {
        {"the end in the first bits", 0x03, ""},
        {"the end across the two halves", 0x1A, "AB"},  // A B, then the end on bits 3 and 4
        {"the end in the last bits", 0xC0, "AAAAAA"},
        {"no end: the data run out", 0x00, "AAAAAAAA"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        std::string trailing = row.last == 0 ? "" : "\xFF\x00\x00\x00\x00\x00";
        std::string stored = tree + many_a + static_cast<char>(row.last) + trailing;
        std::string expected = std::string(8 * many_a.size(), 'A') + row.decoded;
        Unpacked u = unpack(stored, 4, crc_of(expected));
        EXPECT_EQ(u.bytes, expected);
        EXPECT_EQ(u.result, 0);
        EXPECT_EQ(u.end, static_cast<int64_t>(tree.size() + many_a.size() + 1));
    }
}

// The fatal stops, their messages on the standard output (sent to the error
// output here, where the death test looks) and the exit status 3.
TEST_F(DamagedData, ConditionsThatCannotGoOnMakeTheFatalStop) {
    const struct {
        const char* what;
        std::string stored;
        int method;
        const char* message;
    } rows[] = {
        {"257 squeeze nodes", word(257) + std::string(1028, '\0'), 4, "^Error 47\n"},
        {"a negative node count", word(-1), 4, "^Error 47\n"},
        {"a node count cut short", "\x01", 4, "^Error 47\n"},
        {"a crunched first byte not 12", "\x0D\x41\x84\x00", 8, "^<8> Fails 13/12\n"},
        {"empty crunched data", "", 8, "^<8> Fails -1/12\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EXIT(
            {
                dup2(2, 1);
                unpack(row.stored, row.method, 0);
            },
            ::testing::ExitedWithCode(3), std::string(row.message) + "Abnormal program termination\r\n$");
    }
}

// A wrong password shows as a CRC error for the methods without checks of
// their own, and ends crunched data at their first byte.
TEST_F(DamagedData, WrongPassword) {
    std::string input = yoltest::test_data("SHORT.in");
    set_password("SECRET");
    Encoded m3 = packed_data(input);
    set_password("WRONG");
    EXPECT_EQ(unpack(m3.bytes, 3, crc_of(input)).result, 1);
    EXPECT_EXIT(
        {
            dup2(2, 1);
            unpack(yoltest::test_data("SHORT.m8g"), 8, crc_of(input));
        },
        ::testing::ExitedWithCode(3), "^<8> Fails [0-9]+/12\n");
}

} // namespace
