// YOL_THREADS: the number of helper threads the packer may start, from 0 to
// 64; a number beyond either end is taken as that end, anything else leaves
// the default.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "packer/pack_ahead.h"

TEST(PackHelpers, YolThreadsIsClampedToItsRange) {
    unsetenv("YOL_THREADS");
    const unsigned by_default = yol::pack_helpers();
    EXPECT_LE(by_default, 6u);
    const struct {
        const char* given;
        unsigned helpers;
    } cases[] = {
        {"0", 0},   {"3", 3},   {"64", 64}, {"65", 64}, {"99999999999999999999999", 64},
        {"-1", 0},  {"-99999999999999999999999", 0},
        {"x", by_default}, {"3x", by_default}, {"-", by_default},
    };
    for (const auto& c : cases) {
        setenv("YOL_THREADS", c.given, 1);
        EXPECT_EQ(yol::pack_helpers(), c.helpers) << c.given;
    }
    unsetenv("YOL_THREADS");
}
