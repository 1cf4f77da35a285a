// Command T as a user runs it: the preamble shown, one verdict per entry, the
// error count, the exit status, and the stops for truncated and damaged files.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "run/settings.h"
#include "support/harness.h"

namespace {

using yoltest::run_yol;
using yoltest::RunResult;
using yoltest::ScratchDir;
using yoltest::test_data;

const std::string TITLE = std::string("\n\nYOL Help ") + yol::VERSION_BANNER + "\n\n";
const std::string PREAMBLE = "T.HLP 03/10/1990 12:00\r\n1\r\n0\r\n";
const std::string END_MARK("\x1A\x00", 2);

std::string le(uint32_t v, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += static_cast<char>(v >> (8 * i) & 0xFF);
    return s;
}

uint16_t crc_of(const std::string& data) {
    uint16_t crc = 0;
    for (unsigned char c : data) {
        crc ^= c;
        for (int k = 0; k < 8; ++k) crc = static_cast<uint16_t>(crc & 1 ? (crc >> 1) ^ 0xA001 : crc >> 1);
    }
    return crc;
}

// One entry in the extended layout. `stored_size` < 0 takes the data's size.
std::string entry(int method, const std::string& name, const std::string& data, uint16_t crc,
                  int32_t stored_size = -1) {
    if (stored_size < 0) stored_size = static_cast<int32_t>(data.size());
    std::string record = name;
    record.resize(13, '\0');
    record += le(static_cast<uint32_t>(stored_size), 4) + le(0x1469, 2) + le(0x6000, 2) + le(crc, 2) +
              le(static_cast<uint32_t>(data.size()), 4) + le(0, 2) + std::string(54, '\0') +
              le(static_cast<uint32_t>(stored_size), 4);
    return std::string("\x1A") + static_cast<char>(method) + record + data;
}

std::string stored(const std::string& name, const std::string& data) { return entry(2, name, data, crc_of(data)); }

RunResult test_command(const std::string& help_file, const std::string& command = "T",
                       const std::vector<std::string>& more = {}) {
    ScratchDir dir;
    dir.write("T.HLP", help_file);
    std::vector<std::string> args = {command, "T.HLP"};
    args.insert(args.end(), more.begin(), more.end());
    return run_yol(args, dir.path);
}

std::string testing(const std::string& name) {
    std::string field = name;
    field.resize(12, ' ');
    return "Testing: " + field + "  ";
}

TEST(TestCommand, ConformanceFilesTestOkayInBothLayouts) {
    std::string verdicts;
    for (const char* name : {"RANDOM.DAT", "RUNS.DAT", "SHORT.DAT", "SKEWED.DAT", "TEXT.DAT"})
        verdicts += testing(name) + "okay\n";
    ScratchDir dir;
    dir.write("GUIDE.HLP", test_data("GUIDE.HLP"));
    dir.write("SHORT.HLP", test_data("SHORT.HLP"));

    RunResult extended = run_yol({"T", "guide"}, dir.path);
    EXPECT_EQ(extended.out, TITLE + "GUIDE.HLP 03/10/1990 12:00\r\n1\r\n0\r\n" + verdicts + "0 error(s)\n");
    EXPECT_EQ(extended.status, 0);

    RunResult short_layout = run_yol({"OT", "SHORT"}, dir.path);
    EXPECT_EQ(short_layout.out, TITLE + verdicts + "0 error(s)\n");
    EXPECT_EQ(short_layout.status, 0);
}

TEST(TestCommand, VerdictsCountsAndStops) {
    const std::string good = stored("B.TXT", "second entry\r\n");
    const std::string bad_crc = entry(2, "A.TXT", "first entry\r\n", 0x1234);
    const std::string method_one = entry(1, "A.TXT", "xyz", 0);
    const struct {
        const char* what;
        std::string file;
        const char* command;
        std::string body;
        int status;
    } rows[] = {
        {"no entries", PREAMBLE + END_MARK, "T", PREAMBLE + "0 error(s)\n", 0},
        {"a wrong CRC, with O: reported and counted twice", PREAMBLE + bad_crc + good + END_MARK, "OT",
         PREAMBLE + testing("A.TXT") + "CRC Error (A.TXT)\n* BAD *\n" + testing("B.TXT") + "okay\n2 error(s)\n", 2},
        {"a wrong CRC, without O: counted once", PREAMBLE + bad_crc + good + END_MARK, "T",
         PREAMBLE + testing("A.TXT") + "* BAD *\n" + testing("B.TXT") + "okay\n1 error(s)\n", 1},
        {"an unknown method is skipped", PREAMBLE + method_one + good + END_MARK, "OT",
         PREAMBLE + testing("A.TXT") + "Cannot unpack A.TXT\n* BAD *\n" + testing("B.TXT") + "okay\n2 error(s)\n", 2},
        {"an unknown method without O", PREAMBLE + method_one + good + END_MARK, "T",
         PREAMBLE + testing("A.TXT") + "* BAD *\n" + testing("B.TXT") + "okay\n1 error(s)\n", 1},
        {"data running past the end", PREAMBLE + good + entry(2, "C.TXT", "abc", crc_of("abc"), 4), "OT",
         PREAMBLE + testing("B.TXT") + "okay\n C.TXT truncated\n1 error(s)\n", 1},
        {"a stored size near 2^31", PREAMBLE + entry(2, "C.TXT", "abc", 0, 0x7FFFFFF0) + END_MARK, "OT",
         PREAMBLE + " C.TXT truncated\n1 error(s)\n", 1},
        {"data ending at the end of the file", PREAMBLE + good, "OT",
         PREAMBLE + testing("B.TXT") + "okay\nEntry in T.HLP is bad.\n 0 bytes skipped.\n1 error(s)\n", 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        RunResult r = test_command(row.file, row.command);
        EXPECT_EQ(r.out, TITLE + row.body);
        EXPECT_EQ(r.status, row.status);
    }
}

TEST(TestCommand, FileArgumentsChangeNothing) {
    std::string file = PREAMBLE + stored("A.TXT", "one") + stored("B.TXT", "two") + END_MARK;
    RunResult plain = test_command(file, "OT");
    RunResult with_names = test_command(file, "OT", {"B.TXT", "*.XYZ"});
    EXPECT_EQ(with_names.out, plain.out);
    EXPECT_EQ(with_names.status, plain.status);
}

TEST(TestCommand, MissingHelpFileCountsNothing) {
    ScratchDir dir;
    RunResult r = run_yol({"OT", "NOSUCH"}, dir.path);
    EXPECT_EQ(r.out, TITLE + "Cannot Read File: NOSUCH.HLP\n");
    EXPECT_EQ(r.status, 0);
}

TEST(TestCommand, DamageThatCannotGoOnEndsTheRun) {
    const struct {
        const char* what;
        std::string entry;
        const char* message;
    } rows[] = {
        {"257 squeeze nodes", entry(4, "A.TXT", le(257, 2) + std::string(1028, '\0'), 0), "Error 47\n"},
        {"crunched data not starting with 12", entry(8, "A.TXT", "\x0D\x41\x84", 0), "<8> Fails 13/12\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        RunResult r = test_command(PREAMBLE + row.entry + END_MARK, "OT");
        EXPECT_EQ(r.out, TITLE + PREAMBLE + testing("A.TXT") + row.message);
        EXPECT_EQ(r.err, "Abnormal program termination\r\n");
        EXPECT_EQ(r.status, 3);
    }
}

} // namespace
