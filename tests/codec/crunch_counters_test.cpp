// The crunch coder's counters of bytes fed and written run past 2^31 on a
// long enough stream (a packed stream is up to twice its file): they count on
// exactly, the ratio tests go on, and both forms of the coder still agree.
#include <gtest/gtest.h>

#include <climits>
#include <random>

#include "codec_support.h"

namespace {

using namespace codectest;

struct Crunched {
    std::string bytes;
    CrunchState state;   // after the last byte, before the close
    int64_t size = 0;
};

// Crunches `stream` a byte at a time (`block` 0) or in blocks, with both
// counters moved on by `shift` after the first `before` bytes, as if that
// many more had been fed and written.
Crunched crunch_shifted(const std::string& stream, std::size_t before, int64_t shift, std::size_t block) {
    std::vector<uint16_t> table(CRUNCH_TABLE_SLOTS);
    CrunchCoder coder;
    crunch_reserve(coder);
    Crunched c;
    c.bytes = capture([&](DosFile* out) {
        StoredOutput stored = stored_to(out);
        crunch_start(coder, stored);
        const auto* p = reinterpret_cast<const unsigned char*>(stream.data());
        auto feed = [&](std::size_t from, std::size_t to) {
            if (block == 0) {
                for (std::size_t i = from; i < to; ++i) crunch_byte(coder, p[i], stored, table.data());
            } else {
                for (std::size_t at = from; at < to; at += block)
                    crunch_block(coder, p + at, std::min(block, to - at), stored, table.data());
            }
        };
        feed(0, before);
        coder.state.input_count += shift;
        coder.state.bytes_out += shift;
        coder.state.next_check += shift;
        feed(before, stream.size());
        c.state = coder.state;
        c.size = crunch_close(coder, stored);
    });
    return c;
}

TEST(CrunchCounters, CountOnPastTwoToThe31) {
    // Text-like bytes with bursts of noise: the table fills, and the ratio
    // is tested and reset many times after the counters pass 2^31.
    std::mt19937 rng(11);
    std::string data;
    while (data.size() < 400000) {
        if (rng() % 3 == 0) {
            for (int i = 0; i < 2000; ++i) data += static_cast<char>(rng());
        } else {
            for (int i = 0; i < 3000; ++i) data += static_cast<char>('a' + rng() % 12);
        }
    }
    PackedStream stream = packed_stream_of(data);
    const std::size_t before = 100000;
    const int64_t shift = int64_t(INT32_MAX) - 150000;
    Crunched plain = crunch_shifted(stream.bytes, before, shift, 0);
    EXPECT_EQ(plain.state.input_count, shift + static_cast<int64_t>(stream.bytes.size()));
    EXPECT_EQ(plain.size, shift + static_cast<int64_t>(plain.bytes.size()));
    EXPECT_GT(plain.state.next_check, int64_t(INT32_MAX));
    for (std::size_t block : {std::size_t(7), std::size_t(4096), std::size_t(65536)}) {
        Crunched fast = crunch_shifted(stream.bytes, before, shift, block);
        EXPECT_EQ(fast.bytes, plain.bytes) << "block " << block;
        EXPECT_EQ(fast.state.input_count, plain.state.input_count) << "block " << block;
        EXPECT_EQ(fast.state.best_ratio, plain.state.best_ratio) << "block " << block;
    }
    // The data decode as any crunched data do: the counters are the coder's own.
    Unpacked u = unpack(plain.bytes, 8, stream.crc);
    EXPECT_EQ(u.result, 0);
    EXPECT_EQ(u.bytes, data);
}

} // namespace
