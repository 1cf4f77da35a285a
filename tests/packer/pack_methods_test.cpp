// Every method forced through the whole add command gives the reference
// stored data of each vector input, with and without a password.
#include <gtest/gtest.h>

#include "support/harness.h"

using namespace yoltest;

namespace {

// The stored data of the one entry of a help file in the extended layout.
std::string stored_data_of(const std::string& help) {
    std::size_t marker = help.find('\x1a');
    if (marker == std::string::npos || help.size() < marker + 2 + 87) return "";
    const unsigned char* h = reinterpret_cast<const unsigned char*>(help.data() + marker + 2);
    uint32_t size = h[13] | (h[14] << 8) | (h[15] << 16) | (static_cast<uint32_t>(h[16]) << 24);
    return help.substr(marker + 2 + 87, size);
}

} // namespace

TEST(PackMethods, ForcedMethodsGiveTheReferenceData) {
    const char* inputs[] = {"EMPTY", "ONE", "SHORT", "RANDOM", "TEXT", "RUNS", "MARKS", "RESET", "ALLBYTES", "SKEWED"};
    struct Method {
        const char* modifiers;
        const char* suffix;
    } methods[] = {{"OAS3", ".m3"}, {"OAS4", ".m4"}, {"OAS8", ".m8"}, {"OAS8GSECRET", ".m8g"}};
    for (const char* name : inputs) {
        ScratchDir dir;
        dir.write("IN.DAT", test_data(std::string(name) + ".in"));
        for (const auto& m : methods) {
            RunResult r = run_yol({m.modifiers, "X", "IN.DAT"}, dir.path);
            ASSERT_EQ(r.status, 0) << name << m.modifiers << r.out;
            EXPECT_TRUE(stored_data_of(dir.read("X.HLP")) == test_data(std::string(name) + m.suffix))
                << name << " " << m.modifiers;
            std::remove(dir.at("X.HLP").c_str());
        }
    }
}
