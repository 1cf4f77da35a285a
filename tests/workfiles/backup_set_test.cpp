// Whole diskette sets: files larger than a diskette are backed up over
// several removable diskettes, every diskette tests on its own, and restore
// and install give every file back byte for byte with its date and time.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "../support/harness.h"
#include "diskette_runner.h"
#include "helpfile_fixture.h"

using namespace yoltest;

namespace {

constexpr int64_t DISKETTE_BYTES = 4096;

// Short runs of random bytes: the packed stream is mostly byte, marker,
// count, so diskettes fill up at every place of a run, and the crunch coder
// finds little to gain.
std::string short_runs(std::size_t size, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s;
    int previous = -1;
    const int lengths[] = {1, 3, 4, 5, 6};
    while (s.size() < size) {
        int b = static_cast<int>(rng() % 256);
        if (b == previous) continue;
        previous = b;
        s.append(static_cast<std::size_t>(lengths[rng() % 5]), static_cast<char>(b));
    }
    return s;
}

// The marker byte alone and in runs, runs beyond 255, random stretches.
std::string marker_mix(std::size_t size, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s;
    while (s.size() < size) {
        switch (rng() % 4) {
        case 0: s.append(1 + rng() % 5, '\x90'); break;
        case 1: s.append(250 + rng() % 60, static_cast<char>(rng() % 256)); break;
        default:
            for (int i = 0, n = static_cast<int>(1 + rng() % 40); i < n; ++i) s += static_cast<char>(rng() % 256);
        }
    }
    return s;
}

struct SetFile {
    std::string name;
    std::string data;
    int64_t mtime;
};

std::vector<SetFile> set_files() {
    std::string words;
    for (int i = 0; words.size() < 3000; ++i) words += "Topic line " + std::to_string(i * 7 % 113) + " of the guide\r\n";
    return {
        {"A.TXT", "Alpha topic\r\nfirst of the set\r\n", 637070400},
        {"BIG.DAT", short_runs(20000, 7), 637070400 + 3600},
        {"MARKS.DAT", marker_mix(8000, 11), 637070400 + 86400},
        {"Z.TXT", words, 637070400 + 2 * 86400 + 62},
    };
}

void write_set_files(const ScratchDir& dir, const std::vector<SetFile>& files) {
    for (const SetFile& f : files) {
        dir.write(f.name, f.data);
        dir.set_mtime(f.name, f.mtime);
    }
}

// One entry as a help file holds it.
struct StoredEntry {
    std::string name;
    int method = 0;
    int piece = 0;
    int32_t stored_size = 0;
    int32_t length = 0;
    int32_t packed_size = 0;
};

struct StoredFile {
    int diskette = -1;
    int state = -1;
    std::vector<StoredEntry> entries;
    bool end_mark = false;
};

int32_t le(const std::string& s, std::size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(s[at + static_cast<std::size_t>(i)]);
    return bytes == 2 ? static_cast<int16_t>(v) : static_cast<int32_t>(v);
}

StoredFile parse_help_file(const std::string& s) {
    StoredFile f;
    std::size_t at = s.find('\x1A');
    if (at == std::string::npos) return f;
    std::vector<std::string> lines;
    for (std::size_t p = 0; p < at;) {
        std::size_t e = s.find("\r\n", p);
        if (e == std::string::npos || e > at) break;
        lines.push_back(s.substr(p, e - p));
        p = e + 2;
    }
    if (lines.size() == 3) {
        f.diskette = std::stoi(lines[1]);
        f.state = std::stoi(lines[2]);
    }
    while (at + 2 <= s.size() && s[at] == '\x1A') {
        if (s[at + 1] == 0) {
            f.end_mark = at + 2 == s.size();
            break;
        }
        if (at + 89 > s.size()) break;
        std::size_t h = at + 2;
        StoredEntry e;
        e.name = s.substr(h, s.find('\0', h) - h);
        e.method = s[at + 1];
        e.stored_size = le(s, h + 13, 4);
        e.length = le(s, h + 23, 4);
        e.piece = le(s, h + 27, 2);
        e.packed_size = le(s, h + 83, 4);
        f.entries.push_back(e);
        at = h + 87 + static_cast<std::size_t>(e.stored_size);
    }
    return f;
}

struct Config {
    std::string modifiers;
    std::string password;   // the G modifier's, or empty
};

std::string command(const char* letter, const Config& c) {
    return std::string("O") + letter + c.modifiers + (c.password.empty() ? "" : "G" + c.password);
}

} // namespace

// Every method, chosen or forced, with and without a password: the set
// spreads over three diskettes or more, each a help file of its own whose
// pieces chain from one diskette to the next, and restore gives it all back.
TEST(BackupSet, EveryMethodSpreadsOverDiskettesAndRestoresExactly) {
    const std::vector<SetFile> files = set_files();
    const Config configs[] = {{"", ""}, {"S2", ""}, {"S3", ""}, {"S4", ""}, {"S8", ""},
                              {"", "SECRET"}, {"S2", "K"}, {"S3", "SECRET"}, {"S4", "SECRET"}, {"S8", "PASSWORD"}};
    for (const Config& config : configs) {
        SCOPED_TRACE("modifiers " + config.modifiers + " password " + config.password);
        ScratchDir source, shelf_dir, target;
        write_set_files(source, files);
        Shelf shelf(shelf_dir.path);

        DriveRun b = backup_to_shelf(shelf, DISKETTE_BYTES, {command("B", config), "A:\\SET"}, source.path);
        ASSERT_EQ(b.status, 0) << b.out;
        const int disks = shelf.disks();
        ASSERT_GE(disks, 3) << b.out;
        EXPECT_EQ(b.waits, disks);
        EXPECT_NE(b.out.find(">..Partial\n\nInsert Backup Diskette 2 Into Drive A: - Press Any Key When Ready \n"),
                  std::string::npos)
            << b.out;
        EXPECT_NE(b.out.find("\nFunction  File Name      Working On               Saved"
                             "\n--------  ------------   ----------------------   -----"
                             "\nBackup    BIG.DAT        Partial...<"),
                  std::string::npos)
            << b.out;
        if (config.modifiers == "S4") {
            EXPECT_NE(b.out.find("Checking..<4/8>..Partial"), std::string::npos) << b.out;
        }

        // The chain of pieces: a diskette that is not the last ends with a
        // piece that goes on as the first entry of the next; every piece
        // carries the whole entry's length and packed size.
        std::string open_piece;
        StoredEntry whole;
        for (int k = 1; k <= disks; ++k) {
            SCOPED_TRACE("diskette " + std::to_string(k));
            StoredFile f = parse_help_file(read_file(shelf.disk(k) + "/SET.HLP"));
            EXPECT_EQ(f.diskette, k);
            EXPECT_EQ(f.state, k < disks ? 1 : 2);
            EXPECT_TRUE(f.end_mark);
            ASSERT_FALSE(f.entries.empty());
            if (!open_piece.empty()) {
                const StoredEntry& first = f.entries.front();
                EXPECT_EQ(first.name, open_piece);
                EXPECT_NE(first.piece, 0);
                EXPECT_EQ(first.length, whole.length);
                EXPECT_EQ(first.packed_size, whole.packed_size);
                EXPECT_EQ(first.method, whole.method);
            }
            const StoredEntry& last = f.entries.back();
            if (k < disks) {
                EXPECT_EQ(last.piece, 1);
                open_piece = last.name;
                whole = last;
                if (config.modifiers == "S4") {
                    EXPECT_EQ(last.method, 8);
                }
            } else {
                EXPECT_NE(last.piece, 1);
            }

            // Every diskette tests as a help file of its own.
            RunResult t = run_yol({command("T", config), "A:SET"}, target.path, "", {shelf.disk_env(k)});
            EXPECT_EQ(t.status, 0) << t.out;
            EXPECT_EQ(t.out.find("CRC Error"), std::string::npos) << t.out;

            RunResult l = run_yol({"OL", "A:SET"}, target.path, "", {shelf.disk_env(k)});
            std::string mark = "   Diskette " + std::to_string(k) + "  " +
                               (k < disks ? " Of Multiple Diskettes" : " (Last Diskette)") + "\n";
            EXPECT_NE(l.out.find(mark), std::string::npos) << l.out;
        }

        DriveRun r = read_from_shelf(shelf, {command("R", config), "A:\\SET"}, target.path);
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(r.waits, disks);
        for (const SetFile& f : files) {
            EXPECT_EQ(target.read(f.name), f.data) << f.name;
            EXPECT_EQ(mtime_of(target.at(f.name)), f.mtime) << f.name;
        }
    }
}

// Install reads a set like restore, with its own words, and takes only the
// entries named: the others, pieces too, are passed over on every diskette.
TEST(BackupSet, InstallTakesTheNamedEntriesFromEveryDiskette) {
    const std::vector<SetFile> files = set_files();
    ScratchDir source, shelf_dir, target;
    write_set_files(source, files);
    Shelf shelf(shelf_dir.path);
    ASSERT_EQ(backup_to_shelf(shelf, DISKETTE_BYTES, {"OBS3", "A:SET"}, source.path).status, 0);
    const int disks = shelf.disks();
    ASSERT_GE(disks, 3);

    DriveRun r = read_from_shelf(shelf, {"OI", "A:SET", "MARKS.DAT", "Z.TXT"}, target.path);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("Insert Distribution Diskette 1 Into Drive A: - Press Any Key When Ready "),
              std::string::npos);
    EXPECT_NE(r.out.find("Insert Distribution Diskette " + std::to_string(disks) + " Into Drive A:"),
              std::string::npos);
    EXPECT_NE(r.out.find(" Skipping:  A.TXT\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(" Skipping:  BIG.DAT\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Installing: MARKS.DAT\n"), std::string::npos) << r.out;
    EXPECT_EQ(target.read("MARKS.DAT"), files[2].data);
    EXPECT_EQ(target.read("Z.TXT"), files[3].data);
    EXPECT_FALSE(target.exists("A.TXT"));
    EXPECT_FALSE(target.exists("BIG.DAT"));
}
