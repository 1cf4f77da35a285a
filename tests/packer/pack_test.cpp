// The entry packer against the conformance vectors: method choice, stored
// data, header fields, the first-line description and the diskette charge.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <string>

#include "codec/crunch.h"
#include "packer/pack.h"
#include "run/settings.h"
#include "helpfile/entry.h"
#include "platform/dosfile.h"
#include "support/harness.h"
#include "workfiles/workfiles.h"

namespace {

using namespace yol;
using yoltest::ScratchDir;

struct Packed {
    int method = -1;
    EntryHeader header;
    std::string data;
};

// Packs `content` under `name` in a scratch directory (the packer's work file
// goes to the current directory) and reads the entry back from its bytes.
class PackTest : public ::testing::Test {
protected:
    ScratchDir dir;
    std::filesystem::path old_cwd;
    std::unique_ptr<PackerState> coders{new PackerState};
    int32_t bytes_free = 0;

    void SetUp() override {
        old_cwd = std::filesystem::current_path();
        std::filesystem::current_path(dir.path);
        settings = RunSettings{};
        settings.show_progress = false;
        bytes_free = 0;
    }
    void TearDown() override { std::filesystem::current_path(old_cwd); }

    Packed pack(const std::string& name, const std::string& content) {
        dir.write(name, content);
        DosFile file;
        DosFile out;
        EXPECT_EQ(dos_open_read(file, name), 0);
        EXPECT_EQ(dos_create(out, "OUT"), 0);
        EntryHeader header;
        std::strncpy(header.name, name.c_str(), NAME_SIZE - 1);
        header.date = 0x146A;
        header.time = 0x6000;
        PackCall call;
        EXPECT_EQ(pack_entry(*coders, call, file, &out, header, bytes_free), PackOutcome::written);
        pack_entry_end(call, header);
        dos_close(file);
        dos_close(out);

        std::string bytes = dir.read("OUT");
        Packed p;
        if (bytes.size() < 2 + HEADER_SIZE || bytes[0] != 0x1A) {
            ADD_FAILURE() << "no entry written for " << name;
            return p;
        }
        p.method = static_cast<unsigned char>(bytes[1]);
        decode_entry_header(reinterpret_cast<const unsigned char*>(bytes.data()) + 2, HEADER_SIZE, p.header);
        p.data = bytes.substr(2 + HEADER_SIZE);
        return p;
    }
};

struct Vector {
    const char* name;
    uint16_t crc;
    int automatic;
};

constexpr Vector VECTORS[] = {
    {"EMPTY", 0x0000, 2},  {"ONE", 0x6C00, 2},  {"SHORT", 0x3087, 2},    {"RANDOM", 0xAD7E, 2},
    {"TEXT", 0x0B13, 8},   {"RUNS", 0xE9A1, 8}, {"MARKS", 0x3BE3, 8},    {"RESET", 0x6F9F, 4},
    {"ALLBYTES", 0x0240, 8}, {"SKEWED", 0x0C41, 8},
};

std::string expected_data(const std::string& base, int method, bool garbled) {
    if (method == 2) return yoltest::test_data(base + ".in");
    return yoltest::test_data(base + ".m" + std::to_string(method) + (garbled ? "g" : ""));
}

// Every vector, with the automatic choice and with each method forced: the
// data must be the independent writer's, the header must describe them.
TEST_F(PackTest, VectorsPackToKnownDataWithEveryMethod) {
    for (const Vector& v : VECTORS) {
        std::string input = yoltest::test_data(std::string(v.name) + ".in");
        for (int forced : {0, 2, 3, 4, 8}) {
            SCOPED_TRACE(std::string(v.name) + " forced " + std::to_string(forced));
            settings.forced_method = forced;
            Packed p = pack(std::string(v.name) + ".DAT", input);
            int method = forced != 0 ? forced : v.automatic;
            EXPECT_EQ(p.method, method);
            EXPECT_EQ(p.data, expected_data(v.name, method, false));
            EXPECT_EQ(p.header.stored_size, static_cast<int32_t>(p.data.size()));
            EXPECT_EQ(p.header.packed_size, p.header.stored_size);
            EXPECT_EQ(p.header.length, static_cast<int32_t>(input.size()));
            EXPECT_EQ(p.header.crc, v.crc);
            EXPECT_EQ(p.header.piece, 0);
            EXPECT_EQ(p.header.date, 0x146A);
            EXPECT_EQ(p.header.time, 0x6000);
        }
    }
    EXPECT_FALSE(dir.exists(PACK_TEMP_NAME)) << "the work file must be deleted";
}

// The garbling restarts for the data written after the analysis pass: the
// crunched data copied from the work file were garbled from the first
// password byte.
TEST_F(PackTest, PasswordGarblesCrunchedData) {
    settings.has_password = true;
    settings.password = "SECRET";
    settings.forced_method = 8;
    for (const Vector& v : VECTORS) {
        SCOPED_TRACE(v.name);
        Packed p = pack("X.DAT", yoltest::test_data(std::string(v.name) + ".in"));
        EXPECT_EQ(p.data, expected_data(v.name, 8, true));
        EXPECT_EQ(p.header.crc, v.crc);
    }
}

TEST(PackChoice, TiesFollowTheOrderStoredCoderCrunched) {
    constexpr int64_t PAST = int64_t(INT32_MAX) + 1;   // more than an entry's sizes hold
    struct Row {
        int forced;
        int64_t length, packed, squeezed, crunched;
        int method;
    } rows[] = {
        {0, 0, 0, 2, 1, 2},          // empty file: stored
        {0, 10, 10, 10, 10, 2},      // all equal: stored
        {0, 11, 10, 10, 12, 4},      // packed ties squeezed: the coder
        {0, 11, 10, 12, 10, 8},      // packed ties crunched: the coder
        {0, 11, 9, 10, 10, 3},       // packed below both
        {0, 11, 12, 10, 10, 8},      // squeezed ties crunched: crunched
        {0, 11, 12, 9, 10, 4},
        {0, 11, 12, 10, 9, 8},
        {0, 10, 10, 11, 9, 8},       // stored needs to be at most every size
        {3, 0, 0, 2, 1, 3},          // forced whatever the sizes
        {4, 1, 2, 11, 4, 4},
        // A size that does not fit is never chosen, forced or not.
        {0, 1090519040, 2181038082, 408944684, 3103456, 8},
        {0, 1000, PAST, 900, PAST, 4},
        {0, 1000, 900, PAST, PAST, 3},
        {0, 1000, PAST, PAST, PAST, 2},
        {0, INT32_MAX, INT32_MAX, PAST, PAST, 2},
        {3, 1000, PAST, 900, 800, 0},
        {8, 1000, 900, 900, PAST, 0},
        {2, PAST, 10, 10, 10, 0},   // a file grown past the limit while it was read
        {0, PAST, 10, 10, 10, 0},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(method_number(choose_method(static_cast<Method>(r.forced), r.length, r.packed, r.squeezed, r.crunched)),
                  r.method)
            << r.length << " " << r.packed << " " << r.squeezed << " " << r.crunched;
    }
}

TEST(PackPercent, SavedIsTruncatedAndSigned) {
    EXPECT_EQ(percent_saved(0, 0), 0);
    EXPECT_EQ(percent_saved(60000, 60000), 0);
    EXPECT_EQ(percent_saved(1297, 127349), 99);
    EXPECT_EQ(percent_saved(92227, 182111), 50);
    EXPECT_EQ(percent_saved(11, 1), -1000);       // a forced method made it larger
    EXPECT_EQ(percent_saved(17, 14), -21);        // truncated toward zero
    // No overflow of the product for large entries.
    EXPECT_EQ(percent_saved(2000000000, 2100000000), 5);
}

TEST_F(PackTest, DescriptionIsTheStartOfTheFirstLine) {
    struct Row {
        const char* name;
        std::string content;
        std::string description;
    } rows[] = {
        {"A.TXT", "Hello world\r\nsecond line\r\n", "Hello world"},
        {"A.TXT", "AAAB text", "A"},                     // a run ends it after its first byte
        {"A.TXT", "AAB text\n", "AAB text"},             // two equal bytes are no run
        {"A.TXT", "A\x90" "B", "A"},                     // the marker byte ends it
        {"A.TXT", "\tindented", ""},
        {"A.TXT", "\xC8\xE9!", "Hi!"},                   // top bit cleared
        {"A.TXT", std::string("abcdefghij") + "klmnopqrst" + "uvwxyzABCD" + "EFGHIJKLMN" + "OPQRSTUVWX" + "YZ",
         std::string("abcdefghij") + "klmnopqrst" + "uvwxyzABCD" + "EFGHIJKLMN" + "OPQRSTUVWX"},
        {"PROG.COM", "MZ program", ""},
        {"PROG.EXE", "MZ program", ""},
        {"PROG.COX", "MZ program", "MZ program"},
        {"A.B.COM", "MZ program", "MZ program"},         // the extension is from the first dot
        {"COM", "MZ program", "MZ program"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.name) + ": " + r.content);
        Packed p = pack(r.name, r.content);
        EXPECT_EQ(std::string(p.header.description), r.description);
        for (std::size_t i = r.description.size(); i < DESCRIPTION_SIZE; ++i) {
            ASSERT_EQ(p.header.description[i], 0) << "byte " << i;
        }
    }
}

// A whole entry takes its size from the free bytes; in a backup the header
// and end mark are charged first, and the free bytes never go below 0 before
// the data are taken.
TEST_F(PackTest, FreeBytesAreChargedForEachWholeEntry) {
    struct Row {
        DisketteMode diskette_mode;
        int32_t before, after;
    } rows[] = {
        {DisketteMode::none, 1000, 1000 - 14},
        {DisketteMode::none, -5, 0 - 14},
        {DisketteMode::backup, 1000, 1000 - 91 - 14},
        {DisketteMode::backup, 50, 0 - 14},
    };
    for (const Row& r : rows) {
        settings.diskette_mode = r.diskette_mode;
        bytes_free = r.before;
        pack("SHORT.DAT", yoltest::test_data("SHORT.in"));
        EXPECT_EQ(bytes_free, r.after) << static_cast<int>(r.diskette_mode) << " " << r.before;
    }
}

} // namespace

// A file whose crunched data the analysis did not keep (random bytes first:
// crunching lost for a while) is crunched again once crunching wins. Should
// it have changed in between, the header takes the CRC and length of what
// was crunched, so that the entry stays whole.
TEST_F(PackTest, FileChangedBeforeItIsCrunchedAgainKeepsAWholeEntry) {
    std::string first;
    uint32_t seed = 40;
    for (int i = 0; i < 40000; ++i) first += static_cast<char>((seed = seed * 1103515245u + 12345u) >> 24);
    while (first.size() < 240000) first += "help topic text, press Esc to leave\r\n";
    std::string second = first;
    while (second.size() < 250000) second += "and a few more lines of it\r\n";
    Packed whole = pack("SECOND.DAT", second);
    ASSERT_EQ(whole.method, 8);

    dir.write("F.DAT", first);
    DosFile file, temp;
    ASSERT_EQ(dos_open_read(file, "F.DAT"), 0);
    dos_open_memory(temp);
    std::vector<uint16_t> codes(CRUNCH_TABLE_SLOTS);
    PackJob job;
    job.coders = coders.get();
    job.file = &file;
    job.temp = &temp;
    job.code_table = codes.data();
    EntryHeader header;
    analyse(job, header);
    ASSERT_EQ(choose_method(Method::end, job.length, job.packed, job.squeezed, job.crunched), Method::crunched);
    ASSERT_FALSE(job.crunched_kept);
    EXPECT_EQ(header.length, static_cast<int32_t>(first.size()));

    dir.write("F.DAT", second);
    keep_crunched_data(job, header);
    EXPECT_EQ(header.length, static_cast<int32_t>(second.size()));
    EXPECT_EQ(header.crc, whole.header.crc);
    EXPECT_EQ(job.crunched, whole.header.stored_size);
    std::vector<unsigned char> data = dos_take_memory(temp);
    EXPECT_EQ(std::string(data.begin(), data.begin() + job.crunched), whole.data);
    dos_close(file);
}
