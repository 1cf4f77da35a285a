// The block stages of the packer's passes give what their byte-at-a-time
// forms give: the CRC, the packed stream (whatever the cut between blocks)
// and the crunched data, with and without a password.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>

#include "codec_support.h"

namespace {

using namespace codectest;

// Data whose runs meet every edge of the packing: single bytes, pairs, runs
// of 3, 255, 256 and 600, markers alone and in runs, runs at the end.
std::string run_edges() {
    std::string s = "AB";
    for (int n : {1, 2, 3, 4, 254, 255, 256, 257, 510, 600}) s.append(static_cast<std::size_t>(n), 'x'), s += 'y';
    for (int n : {1, 2, 3, 300}) s.append(static_cast<std::size_t>(n), '\x90'), s += '\0';
    s.append(300, '\0');
    return s;
}

std::string random_bytes(std::size_t n, unsigned alphabet, uint32_t seed) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(rng() % alphabet);
    return s;
}

// Stretches of a few thousand bytes each, by turns noise (a code for nearly
// every byte) and a phrase repeated (long strings): the coder changes the
// way it looks strings up between them.
std::string noise_and_phrases(std::size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::string s;
    const std::string phrase = "the help file holds topics, ";
    while (s.size() < n) {
        std::size_t stretch = 2000 + rng() % 9000;
        if (rng() % 2 == 0) {
            for (std::size_t i = 0; i < stretch; ++i) s += static_cast<char>(rng());
        } else {
            for (std::size_t i = 0; i < stretch; ++i) s += phrase[i % phrase.size()];
        }
    }
    s.resize(n);
    return s;
}

// Mostly markers, between them single bytes, pairs and runs of one byte.
std::string marker_heavy(std::size_t n, uint32_t seed) {
    std::string s = random_bytes(n, 8, seed);
    for (char& c : s) c = c < 5 ? '\x90' : static_cast<char>('a' + (c == 7));
    return s;
}

std::string packed_in_blocks(const std::string& data, std::size_t block) {
    std::string out;
    std::vector<unsigned char> buf(run_pack_room(block));
    RunPacker r;
    const auto* p = reinterpret_cast<const unsigned char*>(data.data());
    for (std::size_t at = 0; at < data.size(); at += block) {
        std::size_t m = run_pack_block(r, p + at, std::min(block, data.size() - at), buf.data());
        out.append(reinterpret_cast<const char*>(buf.data()), m);
    }
    std::size_t m = run_pack_end(r, buf.data());
    out.append(reinterpret_cast<const char*>(buf.data()), m);
    return out;
}

TEST(BlockStages, CrcOfABlockIsTheCrcByteAfterByte) {
    for (const std::string& data : {std::string(), std::string("A"), std::string("123456789"), run_edges(),
                                    random_bytes(100003, 256, 7)}) {
        uint16_t serial = 0;
        for (unsigned char c : data) serial = crc16_update(serial, c);
        const auto* p = reinterpret_cast<const unsigned char*>(data.data());
        EXPECT_EQ(crc16_block(0, p, data.size()), serial);
        // Split at an odd place: the CRC carries over.
        std::size_t cut = data.size() / 3;
        EXPECT_EQ(crc16_block(crc16_block(0, p, cut), p + cut, data.size() - cut), serial);
    }
    const auto* nine = reinterpret_cast<const unsigned char*>("123456789");
    EXPECT_EQ(crc16_block(0, nine, 9), 0xBB3D);  // the known check value of this CRC
}

TEST(BlockStages, PackingInBlocksGivesThePackedStream) {
    for (const std::string& data : {std::string(), std::string("\x90"), std::string("zz"), run_edges(),
                                    random_bytes(20000, 3, 11), random_bytes(5000, 256, 12), marker_heavy(20000, 13)}) {
        std::string expected = packed_stream(data);
        for (std::size_t block : {std::size_t(1), std::size_t(2), std::size_t(7), std::size_t(255),
                                  std::size_t(256), std::size_t(32768)}) {
            EXPECT_EQ(packed_in_blocks(data, block), expected) << "block " << block << ", " << data.size() << " bytes";
        }
    }
}

// What a span of the packed stream expands to, as unpack_run gives it a byte
// at a time: markers at every place among eight plain bytes, a marker and
// its count on either side of a span's end, counts of 0, 1 and 255.
TEST(BlockStages, ExpandingSpansGivesWhatByteAfterByteGives) {
    std::string stream;
    for (int at = 0; at < 10; ++at) {
        stream += std::string(static_cast<std::size_t>(at), 'p') + "\x90";
        stream += static_cast<char>(at % 3 == 0 ? 0 : at % 3 == 1 ? 1 : 255);
    }
    stream += random_bytes(5000, 256, 21) + packed_stream(marker_heavy(5000, 22));
    auto expand = [](const std::string& s, std::size_t span) {
        auto sink = std::make_unique<UnpackSink>();
        const auto* p = reinterpret_cast<const unsigned char*>(s.data());
        for (std::size_t at = 0; at < s.size(); at += span) {
            if (span == 0) break;
            unpack_span(*sink, p + at, std::min(span, s.size() - at));
        }
        if (span == 0)
            for (unsigned char c : s) unpack_run(*sink, c);
        unpack_flush(*sink);
        return sink->crc;
    };
    uint16_t one_at_a_time = expand(stream, 0);
    for (std::size_t span : {std::size_t(1), std::size_t(3), std::size_t(8), std::size_t(9), std::size_t(4096)})
        EXPECT_EQ(expand(stream, span), one_at_a_time) << "spans of " << span;
}

// Long enough to fill the table and to reset it; the small alphabets make
// strings of 0 bytes, whose slot later strings take, and noise between
// phrases changes how the block coder looks strings up.
TEST(BlockStages, CrunchingInBlocksGivesTheCrunchedData) {
    for (const char* password : {static_cast<const char*>(nullptr), "KEY"}) {
        set_password(password);
        for (const std::string& stream : {std::string("A"), packed_stream(run_edges()), random_bytes(300000, 2, 1),
                                          random_bytes(200000, 5, 2), random_bytes(200000, 256, 3),
                                          noise_and_phrases(400000, 4)}) {
            std::string expected = crunched_in_blocks(stream, 0);
            for (std::size_t block : {std::size_t(1), std::size_t(13), std::size_t(65536)})
                EXPECT_EQ(crunched_in_blocks(stream, block), expected) << "block " << block << ", " << stream.size() << " bytes";
        }
    }
    set_password(nullptr);
}

} // namespace
