// The squeeze pass over helper threads writes the bytes of the pass on one
// thread: runs, markers and codes that cross the stretches' marks, with and
// without a password, and a file that grew since its stretches were marked.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "codec/squeeze.h"
#include "codec/stages.h"
#include "packer/squeeze_pass.h"
#include "platform/dosfile.h"
#include "support/harness.h"

namespace {

using namespace yol;
using yoltest::ScratchDir;

// Counts the packed stream of `data` and marks its stretches, as the
// analysis does over blocks of 32 KiB.
std::vector<StretchStart> mark_and_count(const std::string& data, SqueezeState& s) {
    squeeze_clear(s);
    std::vector<StretchStart> marks;
    RunPacker packer;
    std::vector<unsigned char> packed(run_pack_room(32 * 1024));
    const auto* p = reinterpret_cast<const unsigned char*>(data.data());
    for (std::size_t at = 0;; at += 32 * 1024) {
        if (at % SQUEEZE_STRETCH == 0) marks.push_back(StretchStart{static_cast<int64_t>(at), packer});
        std::size_t n = std::min<std::size_t>(32 * 1024, data.size() - std::min(at, data.size()));
        std::size_t m = n > 0 ? run_pack_block(packer, p + at, n, packed.data()) : run_pack_end(packer, packed.data());
        for (std::size_t i = 0; i < m; ++i) squeeze_count(s, packed[i]);
        if (n == 0) break;
    }
    squeeze_build(s);
    return marks;
}

std::string squeezed(const ScratchDir& dir, const std::string& data, const SqueezeState& s,
                     const std::vector<StretchStart>* marks, std::string_view key) {
    dir.write("IN", data);
    DosFile in, out;
    EXPECT_EQ(dos_open_read(in, "IN"), 0);
    EXPECT_EQ(dos_create(out, "OUT"), 0);
    StoredOutput to{&out, Garble{key}};
    int64_t written = 0;
    if (marks != nullptr) {
        EXPECT_TRUE(squeeze_write_stretches(s, in, *marks, to, written));
    } else {
        written = squeeze_write_blocks(s, in, to);
    }
    dos_close(in);
    dos_close(out);
    std::string bytes = dir.read("OUT");
    EXPECT_EQ(written, static_cast<int64_t>(bytes.size()));
    return bytes;
}

// Data whose runs and markers straddle every mark, over a skewed mix of
// bytes so that codes of many lengths meet there.
std::string straddling(std::size_t size, unsigned seed) {
    std::mt19937 rng(seed);
    std::geometric_distribution<int> skew(0.1);
    std::string s;
    while (s.size() < size) s += static_cast<char>(skew(rng) & 0xFF);
    for (std::size_t mark = SQUEEZE_STRETCH; mark < size; mark += SQUEEZE_STRETCH) {
        std::size_t k = mark / SQUEEZE_STRETCH;
        std::size_t before = k % 3 == 0 ? 700 : k % 3 == 1 ? 1 : 254;   // held runs of several lengths
        char fill = k % 4 == 0 ? '\x90' : static_cast<char>('A' + k % 7);
        for (std::size_t i = mark - before; i < std::min(size, mark + 300); ++i) s[i] = fill;
    }
    return s;
}

class SqueezeStretches : public ::testing::Test {
protected:
    ScratchDir dir;
    std::filesystem::path old_cwd;
    void SetUp() override {
        old_cwd = std::filesystem::current_path();
        std::filesystem::current_path(dir.path);
        setenv("YOL_THREADS", "3", 1);
    }
    void TearDown() override {
        unsetenv("YOL_THREADS");
        std::filesystem::current_path(old_cwd);
    }
};

TEST_F(SqueezeStretches, WriteTheBytesOfOneThread) {
    const struct {
        const char* what;
        std::string data;
    } rows[] = {
        {"runs and markers across the marks", straddling(9 * SQUEEZE_STRETCH + 12345, 1)},
        {"a length of whole stretches", straddling(6 * SQUEEZE_STRETCH, 2)},
        {"one byte", std::string(5 * SQUEEZE_STRETCH, 'x')},
    };
    for (const auto& row : rows) {
        for (std::string_view key : {std::string_view(), std::string_view("SECRET")}) {
            SCOPED_TRACE(std::string(row.what) + (key.empty() ? "" : ", garbled"));
            auto s = std::make_unique<SqueezeState>();
            std::vector<StretchStart> marks = mark_and_count(row.data, *s);
            std::string one = squeezed(dir, row.data, *s, nullptr, key);
            EXPECT_EQ(squeezed(dir, row.data, *s, &marks, key), one);
        }
    }
}

// The file grew after its stretches were marked: a little (the last stretch
// takes it), and by more than a stretch holds (the command's thread codes
// the rest alone). Either way the bytes are those of one thread reading on to
// the end.
TEST_F(SqueezeStretches, FileThatGrewIsReadToItsEnd) {
    std::string data = straddling(5 * SQUEEZE_STRETCH + 999, 3);
    auto s = std::make_unique<SqueezeState>();
    std::vector<StretchStart> marks = mark_and_count(data, *s);
    for (std::size_t more : {std::size_t(100), std::size_t(3 * SQUEEZE_STRETCH)}) {
        SCOPED_TRACE(more);
        std::string grown = data + straddling(more, 4);
        std::string one = squeezed(dir, grown, *s, nullptr, "PW");
        EXPECT_EQ(squeezed(dir, grown, *s, &marks, "PW"), one);
    }
}

TEST_F(SqueezeStretches, NotTakenWithoutHelpersOrWithFewStretches) {
    std::string data = straddling(6 * SQUEEZE_STRETCH, 5);
    auto s = std::make_unique<SqueezeState>();
    std::vector<StretchStart> marks = mark_and_count(data, *s);
    dir.write("IN", data);
    DosFile in, out;
    ASSERT_EQ(dos_open_read(in, "IN"), 0);
    ASSERT_EQ(dos_create(out, "OUT"), 0);
    StoredOutput to{&out, Garble{}};
    int64_t written = 0;
    setenv("YOL_THREADS", "0", 1);
    EXPECT_FALSE(squeeze_write_stretches(*s, in, marks, to, written));
    setenv("YOL_THREADS", "3", 1);
    std::vector<StretchStart> few(marks.begin(), marks.begin() + 3);
    EXPECT_FALSE(squeeze_write_stretches(*s, in, few, to, written));
    EXPECT_EQ(written, 0);
    dos_close(in);
    dos_close(out);
    EXPECT_EQ(dir.read("OUT"), "");
}

} // namespace
