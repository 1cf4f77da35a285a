// The coders against the known answers in tests/data: every encoder must give
// the stored data byte for byte, and every decoder the input back.
#include <gtest/gtest.h>

#include "codec_support.h"

using namespace codectest;

namespace {

// Length and CRC are those of the input; the three sizes are those of the data stored by methods
// 3, 4 and 8. A size may exceed the length, as for RANDOM, where 60000 bytes crunch to 84355: each
// coder is run on its own, with no falling back to a smaller form.
struct Vector {
    const char* name;
    int32_t length;
    uint16_t crc;
    int32_t packed, squeezed, crunched;
};

// Lengths, CRCs and sizes from tests/data/README.md.
const Vector VECTORS[] = {
    {"EMPTY", 0, 0x0000, 0, 2, 1},
    {"ONE", 1, 0x6C00, 2, 11, 4},
    {"SHORT", 14, 0x3087, 14, 53, 17},
    {"RANDOM", 60000, 0xAD7E, 60217, 61259, 84355},
    {"TEXT", 182111, 0x0B13, 182111, 106104, 92227},
    {"RUNS", 127349, 0xE9A1, 61228, 12501, 1297},
    {"MARKS", 20000, 0x3BE3, 28537, 7896, 6671},
    {"RESET", 120000, 0x6F9F, 120217, 107370, 115604},
    {"ALLBYTES", 10240, 0x0240, 10280, 11313, 2906},
    {"SKEWED", 28654, 0x0C41, 28654, 9452, 2031},
};

// Password, settings and error count are globals shared by all tests of the program, so they are
// set before each test, and the password is cleared again after it.
class CodecVectors : public ::testing::Test {
protected:
    void SetUp() override {
        set_password(nullptr);
        settings.show_warnings = true;
        error_count = 0;
    }
    void TearDown() override { set_password(nullptr); }
};

// Compares without printing megabytes: the first differing offset says it all.
::testing::AssertionResult same_bytes(const std::string& got, const std::string& want) {
    if (got == want) return ::testing::AssertionSuccess();
    // When one string is the start of the other, the loop stops at the shorter length: ABC against
    // AB gives offset 2.
    size_t i = 0;
    while (i < got.size() && i < want.size() && got[i] == want[i]) ++i;
    return ::testing::AssertionFailure() << "sizes " << got.size() << " and " << want.size()
                                         << ", first difference at offset " << i;
}

TEST_F(CodecVectors, EncodersGiveTheStoredDataAndTheirExactSizes) {
    for (const Vector& v : VECTORS) {
        SCOPED_TRACE(v.name);
        std::string input = yoltest::test_data(std::string(v.name) + ".in");
        std::string base = v.name;

        Encoded m3 = packed_data(input);
        PackedStream stream = packed_stream_of(input);
        // The stream's length and CRC describe the input before packing, not the packed bytes:
        // 60000 for RANDOM, though its packed size is 60217.
        EXPECT_EQ(stream.length, static_cast<uint32_t>(v.length));
        EXPECT_EQ(stream.crc, v.crc);
        EXPECT_EQ(m3.size, v.packed);
        EXPECT_TRUE(same_bytes(m3.bytes, yoltest::test_data(base + ".m3")));

        Encoded m4 = squeezed_data(input);
        EXPECT_EQ(m4.size, v.squeezed);
        EXPECT_TRUE(same_bytes(m4.bytes, yoltest::test_data(base + ".m4")));

        Encoded m8 = crunched_data(input);
        EXPECT_EQ(m8.size, v.crunched);
        EXPECT_TRUE(same_bytes(m8.bytes, yoltest::test_data(base + ".m8")));

        set_password("SECRET");
        Encoded m8g = crunched_data(input);
        set_password(nullptr);
        // Garbling changes byte values but not their number, so the size is that of the plain
        // crunched data. The password is cleared before any check, or the next row's packed and
        // squeezed data would be garbled too.
        EXPECT_EQ(m8g.size, v.crunched);
        EXPECT_TRUE(same_bytes(m8g.bytes, yoltest::test_data(base + ".m8g")));
    }
}

TEST_F(CodecVectors, DecodersGiveTheInputBackAndStandAfterTheData) {
    for (const Vector& v : VECTORS) {
        SCOPED_TRACE(v.name);
        std::string input = yoltest::test_data(std::string(v.name) + ".in");
        std::string base = v.name;
        struct Case {
            int method;
            std::string suffix;
            const char* password;
        } cases[] = {{3, ".m3", nullptr}, {4, ".m4", nullptr}, {8, ".m8", nullptr}, {8, ".m8g", "SECRET"}};

        // Method 2 keeps the bytes as they are, so the input serves as its own stored data.
        Unpacked stored = unpack(input, 2, v.crc);
        EXPECT_EQ(stored.result, 0);
        EXPECT_TRUE(same_bytes(stored.bytes, input));
        for (const Case& c : cases) {
            SCOPED_TRACE(c.suffix);
            std::string data = yoltest::test_data(base + c.suffix);
            set_password(c.password);
            Unpacked u = unpack(data, c.method, v.crc);
            set_password(nullptr);
            EXPECT_EQ(u.result, 0);
            EXPECT_TRUE(same_bytes(u.bytes, input));
            // The decoder must stop right behind its data, neither short of the end nor past it,
            // even though the codes may end inside a byte.
            EXPECT_EQ(u.end, static_cast<int64_t>(data.size()));
        }
    }
    // Checked once after all rows, so a complaint from any decoder fails the test even if its
    // output was right.
    EXPECT_EQ(error_count, 0);
}

// The string 00 00 (key 0) is entered, then overwritten where an entry of 0
// ends a probe, and not found again.
TEST_F(CodecVectors, KeyZeroEndsAProbeButNotTheFirstLookup) {
    std::string stream = yoltest::test_data("KEYZERO.stream");
    std::string want = yoltest::test_data("KEYZERO.crunched");
    Encoded e = crunched_stream(stream);
    EXPECT_TRUE(same_bytes(e.bytes, want));
    EXPECT_EQ(e.size, static_cast<int32_t>(want.size()));

    // Decoded, it is the stream again, which run-length decodes like any other.
    std::string direct = run_expanded(stream);
    // Method 8 also expands runs after uncrunching, so the CRC and the expected bytes are those of
    // the expanded stream, not of the stream that was crunched.
    Unpacked u = unpack(want, 8, crc_of(direct));
    EXPECT_EQ(u.result, 0);
    EXPECT_TRUE(same_bytes(u.bytes, direct));
}

} // namespace
