// The preamble reader: title, diskette number and state from the text in
// front of the first entry.
#include <gtest/gtest.h>

#include "workfiles/workfiles.h"

using namespace yol;

namespace {
PreambleReader read(const std::string& text) {
    PreambleReader r;
    for (unsigned char c : text) preamble_feed(r, c);
    return r;
}
} // namespace

TEST(Preamble, LinesNumbersAndTitleLimits) {
    struct Case {
        std::string text;
        std::string title;
        int n1, n2;
    } cases[] = {
        {"GUIDE.HLP 03/10/1990 12:00\r\n1\r\n0\r\n", "GUIDE.HLP 03/10/1990 12:00", 1, 0},
        {"T\n12\n2\n", "T", 12, 2},                                 // LF line ends
        {"\r\nX\r\n", "", 0, 0},                                    // starts with a control byte
        {std::string(100, 'A') + "\r\n3\r\n1\r\n", std::string(78, 'A'), 3, 1},
        {"A\xc1" "B\r\n4\r\n2\r\n", "AAB", 4, 2},                   // counted by the low seven bits
        {"T\r\n70000\r\n1\r\n", "T", 70000 % 65536, 1},             // kept to 16 bits
        {"", "", 0, 0},
    };
    for (const auto& c : cases) {
        PreambleReader r = read(c.text);
        EXPECT_EQ(r.title, c.title) << c.text;
        EXPECT_EQ(r.n1, c.n1) << c.text;
        EXPECT_EQ(r.n2, c.n2) << c.text;
    }
}

TEST(Preamble, ByteWithTheMarkersLowBitsDoesNotEndIt) {
    // 0x9A reads as a control byte (it ends the title) but is no entry marker.
    PreambleReader r = read("T\x9a\r\n5\r\n1\r\n");
    EXPECT_EQ(r.title, "T");
}
