// The crunch decoder copies strings from its window of recent output where
// the byte-at-a-time decoder walks each string's chain of prefixes: both give
// the same bytes, CRC, end of input and stored count, for whole, damaged and
// cut crunched data, and for codes made up to hit the decoder's edges (the
// string being defined, resets, the code 256 as data after a reset).
#include <gtest/gtest.h>

#include <random>

#include "codec_support.h"

namespace {

using namespace codectest;

// Next to the output and its CRC, this keeps the stored count and the file offset, so a decoder
// that reads one byte too far is caught even when its output is right.
struct Decoded {
    std::string bytes;
    uint16_t crc = 0;
    int32_t bytes_left = 0;
    int64_t end = 0;
};

// One 0x1A follows the stored data, so a size greater than theirs first takes that byte as data
// and then meets the end of the file. State, sink and table are made anew for each call, so
// nothing in them carries over from one decoder to the other.
Decoded decode(bool chain, const std::string& stored, int32_t size) {
    InputFile in(stored + "\x1A");
    std::vector<uint16_t> table(CRUNCH_TABLE_SLOTS);
    auto state = std::make_unique<UncrunchState>();
    auto sink = std::make_unique<UnpackSink>();
    StoredInput from{&in.f, size, Garble{password_key()}};
    Decoded d;
    d.bytes = capture([&](DosFile* out) {
        sink->file = out;
        // The width byte is read here because both decoders start at the first code. Reading it
        // through the same StoredInput also counts it and moves the password on by one byte.
        EXPECT_EQ(get_stored(from), CRUNCH_MAX_BITS);
        if (chain)
            reference::uncrunch_chain(*state, from, *sink, table.data(), work_area);
        else
            uncrunch(*state, from, *sink, table.data(), work_area);
    });
    d.crc = sink->crc;
    d.bytes_left = from.bytes_left;
    d.end = dos_tell(in.f);
    return d;
}

void expect_same(const std::string& stored, int32_t size, const std::string& what) {
    Decoded plain = decode(true, stored, size);
    Decoded fast = decode(false, stored, size);
    EXPECT_EQ(fast.bytes.size(), plain.bytes.size()) << what;
    // Compared as a bool, since EXPECT_EQ on the strings would print both of them in full.
    EXPECT_TRUE(fast.bytes == plain.bytes) << what;
    EXPECT_EQ(fast.crc, plain.crc) << what;
    EXPECT_EQ(fast.bytes_left, plain.bytes_left) << what;
    EXPECT_EQ(fast.end, plain.end) << what;
}

// The CRC of what a packed stream stands for.
uint16_t expanded_crc(const std::string& stream) { return crc_of(run_expanded(stream)); }

// Byte values run from 0 to alphabet - 1. The seed fixes the sequence of mt19937, so a failing
// case can be repeated.
std::string noise(std::size_t n, unsigned alphabet, uint32_t seed) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(rng() % alphabet);
    return s;
}

// Whole words are added until n is reached, so the result can be up to 6 bytes longer than n.
std::string text(std::size_t n, uint32_t seed) {
    static const char* words[] = {"the ", "help ", "file ", "entry ", "of ", "a ", "topic\r\n", "index ", "see "};
    std::mt19937 rng(seed);
    std::string s;
    while (s.size() < n) s += words[rng() % 9];
    return s;
}

// 9-bit codes in groups of up to 8, each group 9 bytes, the width byte first.
std::string groups_of(const std::vector<std::vector<int>>& groups) {
    std::string s = "\x0C";
    for (const auto& g : groups) {
        unsigned char b[9] = {};
        int bit = 0;
        for (int code : g) {
            // Low bits go first, across byte ends: 65 and 66 fill bits 0 to 17 and give 0x41 0x84
            // 0x00. Eight codes take 72 bits, just the 9 bytes of b; a ninth would write past it.
            for (int k = 0; k < 9; ++k, ++bit)
                if (code >> k & 1) b[bit >> 3] = static_cast<unsigned char>(b[bit >> 3] | 1 << (bit & 7));
        }
        // All 9 bytes go out even for a short group, so the codes after a 256 start at a new
        // group, and the unused bits are 0.
        s.append(reinterpret_cast<const char*>(b), 9);
    }
    return s;
}

std::string garbled(const std::string& plain) {
    std::string s = plain;
    Garble g{password_key()};
    for (char& c : s) c = static_cast<char>(garble_byte(g, static_cast<unsigned char>(c)));
    return s;
}

TEST(UncrunchWindow, CrunchedDataWholeDamagedAndCutDecodeAsByChains) {
    const struct {
        const char* name;
        std::string stream;
    } cases[] = {
        {"text past the window", text(300000, 1)},
        {"one byte", std::string(70000, 'a')},
        {"markers", noise(60000, 2, 2) + std::string(5000, '\x90')},
        {"noise with resets", noise(120000, 256, 3)},
        {"text, noise, text", text(40000, 4) + noise(60000, 256, 5) + text(200000, 6)},
        {"small alphabet", noise(150000, 3, 7)},
    };
    for (const char* password : {static_cast<const char*>(nullptr), "SECRET"}) {
        set_password(password);
        for (const auto& c : cases) {
            std::string stored = crunched_stream(c.stream).bytes;
            int32_t size = static_cast<int32_t>(stored.size());
            std::string what = std::string(c.name) + (password ? " garbled" : "");
            expect_same(stored, size, what + ", whole");
            Decoded whole = decode(false, stored, size);
            // Two decoders that agree could both be wrong, so the whole data are also checked
            // against the stream with its runs expanded.
            EXPECT_EQ(whole.crc, expanded_crc(c.stream)) << what;
            expect_same(stored, size + 700, what + ", beyond the file");
            expect_same(stored.substr(0, stored.size() * 2 / 3), size * 2 / 3, what + ", cut");
            // Offset 0 is left alone, because decode expects the right width byte there.
            for (std::size_t at : {std::size_t(1), std::size_t(5), stored.size() / 3, stored.size() / 2,
                                   stored.size() - 2}) {
                for (int flip : {0x01, 0x80, 0xFF}) {
                    std::string damaged = stored;
                    damaged[at] = static_cast<char>(damaged[at] ^ flip);
                    expect_same(damaged, size, what + ", damaged at " + std::to_string(at));
                }
            }
        }
    }
    set_password(nullptr);
}

// These codes come from no encoder, so only agreement is checked. In the first row 257 follows 65
// before it is defined and so stands for AA, then 258 for AAA; 66 defines 259 as AAAB, 260 and 261
// are again used while being defined, and 262 is BBBA.
TEST(UncrunchWindow, MadeUpCodesDecodeAsByChains) {
    const struct {
        const char* name;
        std::vector<std::vector<int>> groups;
    } cases[] = {
        {"string being defined", {{65, 257, 258, 66, 260, 261, 259, 262}}},
        {"reset then plain codes", {{65, 66, 257, 258, 256}, {67, 68, 257, 258, 259, 65, 260, 261}}},
        {"256 as data after a reset", {{65, 66, 257, 258, 256}, {256, 257, 258, 259, 66, 260, 262, 261}}},
        {"old strings after a reset", {{65, 66, 257, 258, 259, 256}, {70, 256, 257, 258, 71, 259, 260, 262}}},
        {"reset after reset", {{65, 66, 256}, {256}, {67, 256, 257, 258, 68, 259, 260, 261}}},
        {"a code above the next", {{65, 66, 257, 300, 65, 66}}},
        {"a first code above 255", {{300, 65, 66}}},
        {"strings built on 256 used again", {{65, 66, 257, 258, 256}, {256, 257, 66, 257, 258, 65, 257, 259}}},
        {"a loop through 256", {{65, 66, 257, 258, 256}, {256, 256, 257, 258, 258, 257, 259, 260}}},
    };
    for (const auto& c : cases) {
        std::string plain = groups_of(c.groups);
        for (const char* password : {static_cast<const char*>(nullptr), "KEY"}) {
            set_password(password);
            std::string stored = garbled(plain);
            int32_t size = static_cast<int32_t>(stored.size());
            expect_same(stored, size, c.name);
            expect_same(stored, size + 3, std::string(c.name) + ", beyond the file");
        }
    }
    set_password(nullptr);
}

} // namespace
