// The packer's crunch coder remembers, per code, the last pair and the last
// two pairs of steps it took from there (in blocks that follow one of long
// strings) and where the table's probe from each first slot may start;
// none of that may outlive the string 00 00 losing its slot to a later
// string, nor a reset. Each stream here is crunched in blocks of several sizes
// and must give what the byte-at-a-time coder gives.
#include <gtest/gtest.h>

#include <random>

#include "codec_support.h"

namespace {

using namespace codectest;

// The string 10 01 takes slot 0, so that 00 00 goes to slot 5002; 05 9C then
// takes slot 2501, and 15 9D, probing from 2501 on to 5002, takes the slot of
// 00 00. Runs of 0 bytes before and after (`zeros` of them just before the
// takeover) use 00 00 alone and in pairs, so that steps from the code 0
// through 00 00 are remembered when that loses its slot.
std::string takeover(const std::string& before, const std::string& after, int zeros = 3) {
    std::string s = before;
    s += std::string("\x10\x01", 2) + std::string(7, '\0') + "\x05\x9C" + std::string(zeros, '\0');
    s += "\x07\x15\x9D" + std::string(9, '\0') + after + std::string(12, '\0');
    return s;
}

std::string noise(std::size_t n, unsigned alphabet, uint32_t seed) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(rng() % alphabet);
    return s;
}

TEST(CrunchSteps, StepsForgottenWhenTheirStringLosesItsSlotOrOnReset) {
    const struct {
        const char* name;
        std::string stream;
    } cases[] = {
        {"00 00 loses its slot", takeover("", "")},
        {"00 00 loses its slot after 1, 2, 4, 5 and 6 zeros",
         takeover("", "", 1) + takeover("", "", 2) + takeover("", "", 4) + takeover("", "", 5) + takeover("", "", 6)},
        {"and again after text", takeover("", "abcabc" + takeover("", ""))},
        {"pairs of 0x90 0x00", noise(40000, 2, 1) + std::string(3000, '\x90') + takeover("", std::string(50, '\x90'))},
        {"zeros and noise with resets", noise(30000, 256, 2) + std::string(20000, '\0') + noise(60000, 256, 3) +
                                            takeover("\x90\x00", "")},
        {"zeros, long strings first", std::string(3000, '\0') + takeover("", "") + takeover("", "", 5) +
                                          noise(3000, 2, 5) + takeover("", std::string(40, '\0'))},
        {"marker pairs", [] {
             std::string s;
             std::mt19937 rng(4);
             for (int i = 0; i < 200000; ++i) s += (rng() % 4) ? std::string("\x90\x00", 2) : std::string(1, static_cast<char>(rng()));
             return s;
         }()},
    };
    for (const auto& c : cases) {
        std::string expected = crunched_in_blocks(c.stream, 0);
        for (std::size_t block : {std::size_t(1), std::size_t(2), std::size_t(3), std::size_t(5), std::size_t(8),
                                  std::size_t(64), std::size_t(4096), c.stream.size()})
            EXPECT_EQ(crunched_in_blocks(c.stream, block), expected) << c.name << ", block " << block;
    }
}

} // namespace
