// The diskette steps of a set: the prompt, the wrong diskette, the question
// before a backup overwrites a help file, the free-space limit, Esc at every
// wait, and the stops when a cut entry does not go on.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "../support/harness.h"
#include "diskette_runner.h"
#include "helpfile_fixture.h"

using namespace yoltest;

namespace {

const std::string ABNORMAL = "Abnormal program termination\r\n";

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// A file that takes three diskettes of 4096 bytes when stored.
std::string three_diskettes_of_data() {
    std::string s;
    for (uint32_t x = 1; s.size() < 9000;) {
        x = x * 1103515245u + 12345u;
        s += static_cast<char>(x >> 24);
    }
    return s;
}

// Backs BIG.DAT up over three diskettes onto the shelf.
void make_three_diskette_set(const Shelf& shelf, const ScratchDir& source) {
    source.write("BIG.DAT", three_diskettes_of_data());
    DriveRun b = backup_to_shelf(shelf, 4096, {"OBS2", "A:\\SET", "BIG.DAT"}, source.path);
    ASSERT_EQ(b.status, 0) << b.out;
    ASSERT_EQ(shelf.disks(), 3) << b.out;
}

bool dir_has_help_file(const std::string& dir) {
    return std::filesystem::exists(dir + "/SET.HLP") && read_file(dir + "/SET.HLP").substr(0, 3) != "OLD";
}

} // namespace

// A diskette other than the one wanted is named with its own title and
// number, and the prompt asks again for the one wanted; the restore then
// goes on as if nothing had happened.
TEST(Diskette, WrongDisketteIsNamedAndAskedForAgain) {
    ScratchDir source, shelf_dir, target;
    Shelf shelf(shelf_dir.path);
    make_three_diskette_set(shelf, source);

    const int order[] = {1, 3, 2, 3};
    DriveRun r = run_at_drive({"OR", "A:\\SET"}, target.path, {shelf.drive_env(1 << 20)},
                              [&](int n, const std::string&) {
                                  shelf.put_in(n < 4 ? order[n] : 0);
                                  return std::string("k");
                              });
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.waits, 4);
    EXPECT_NE(r.out.find("\n(A:\\SET.HLP 03/10/1990 12:00) Diskette 3 in Drive A - Need Diskette 2\n"
                         "\n\nInsert Backup Diskette 2 Into Drive A: - Press Any Key When Ready \n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(target.read("BIG.DAT"), three_diskettes_of_data());
}

// On a fixed drive no prompt can change the diskette: the open gives up
// after the message, and nothing is taken out or counted.
TEST(Diskette, WrongDisketteOnAFixedDriveAbandons) {
    ScratchDir source, shelf_dir, target;
    Shelf shelf(shelf_dir.path);
    make_three_diskette_set(shelf, source);
    write_file(target.at("SET.HLP"), read_file(shelf.disk(2) + "/SET.HLP"));

    RunResult r = run_yol({"OR", "SET"}, target.path);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out.find(DISKETTE_PROMPT), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(") Diskette 2 in Drive C - Need Diskette 1\n"), std::string::npos) << r.out;
    EXPECT_FALSE(target.exists("BIG.DAT"));
}

// Esc (the end of the input) at each wait, in the backup and in the
// restore.
TEST(Diskette, EscapeAtEachWait) {
    struct Case {
        const char* what;
        bool restore;
        bool old_file;       // a help file waits on the first diskette
        int answered;        // waits answered before Esc
        const char* text;
        int status;
    };
    const Case cases[] = {
        {"backup, first prompt", false, false, 0, "No files added\n", 1},
        {"backup, next diskette", false, false, 1, "\nUser Abort\n", 3},
        {"backup, overwrite question", false, true, 1, "(Y/N)? \n Backup Cancelled!\n", 1},
        {"restore, first prompt", true, false, 0, "Press Any Key When Ready \n", 0},
        {"restore, inside a cut entry", true, false, 1, "\nExt Err 2\n", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir source, shelf_dir, target;
        Shelf shelf(shelf_dir.path);
        DriveRun r;
        if (c.restore) {
            make_three_diskette_set(shelf, source);
            r = run_at_drive({"OR", "A:\\SET"}, target.path, {shelf.drive_env(1 << 20)},
                             [&](int n, const std::string&) {
                                 shelf.put_in(n + 1);
                                 return std::string(n < c.answered ? "k" : "");
                             });
            // Inside the cut entry, the first piece stays written (under the
            // hidden name it was joined under, never the entry's): the first
            // diskette less its preamble (35), header (89) and end mark.
            std::size_t joined = read_file(shelf.disk(1) + "/SET.HLP").size() - 126;
            EXPECT_FALSE(target.exists("BIG.DAT"));
            if (c.answered > 0) EXPECT_EQ(target.partial("BIG.DAT").size(), joined);
            else EXPECT_EQ(target.partial("BIG.DAT"), "-");
        } else {
            source.write("BIG.DAT", three_diskettes_of_data());
            if (c.old_file) write_file(shelf.drive + "/SET.HLP", "OLD SET\r\n1\r\n0\r\n\x1A");
            r = run_at_drive({"OBS2", "A:\\SET", "BIG.DAT"}, source.path, {shelf.drive_env(4096)},
                             [&](int n, const std::string&) { return std::string(n < c.answered ? "y" : ""); });
            if (c.old_file) {
                EXPECT_EQ(read_file(shelf.drive + "/SET.HLP"), "OLD SET\r\n1\r\n0\r\n\x1A");
            }
            if (c.answered == 0) {
                EXPECT_TRUE(list_dir(shelf.drive).empty());
            }
        }
        EXPECT_EQ(r.status, c.status) << r.out;
        EXPECT_EQ(r.waits, c.answered + 1) << r.out;
        EXPECT_NE(r.out.find(c.text), std::string::npos) << r.out;
        EXPECT_EQ(r.err, c.status == 3 ? ABNORMAL : "");
    }
}

// The question before a help file on the diskette is overwritten: it counts
// the old file's length as free, takes only Y or y, and after any other key
// (an extended one too) the prompt asks for a diskette again.
TEST(Diskette, OverwriteQuestionOnARemovableDrive) {
    ScratchDir source, shelf_dir;
    Shelf shelf(shelf_dir.path);
    source.write("E.DAT", "");
    const std::string old = "OLD SET 01/01/1990 10:00\r\n4\r\n2\r\n\x1A" + std::string(1499, '\0');
    write_file(shelf.drive + "/SET.HLP", old);
    // prompt, question (F1), prompt, question (n), prompt, question (y)
    const std::string keys[] = {"k", std::string("\0;", 2), "k", "n", "k", "y"};
    DriveRun r = run_at_drive({"OB", "A:\\SET", "E.DAT"}, source.path, {shelf.drive_env(8192)},
                              [&](int n, const std::string&) { return n < 6 ? keys[n] : std::string(); });
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.waits, 6);
    // 8 clusters less the old file's 2, less the 256 kept back, plus the old
    // file's 1532 bytes.
    const std::string question = "\nA:\\SET.HLP Exists On Drive A:  (OLD SET 01/01/1990 10:00)   Diskette 4\n"
                                 "\nDrive A: Has 7420 Available - Overwrite A:\\SET.HLP (Y/N)? ";
    EXPECT_EQ(occurrences(r.out, question), 3u) << r.out;
    EXPECT_EQ(occurrences(r.out, "(Y/N)? No\n\n\nInsert Backup Diskette 1 Into Drive A:"), 2u) << r.out;
    EXPECT_NE(r.out.find("(Y/N)? Yes\nOverwriting Backup File: A:\\SET.HLP\nCreating Backup File: A:\\SET.HLP  "
                         "Diskette 1\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(read_file(shelf.drive + "/SET.HLP").substr(0, 36), "A:\\SET.HLP 03/10/1990 12:00\r\n1\r\n0\r\n\x1A");
}

// A diskette whose budget is 128 bytes or less is not used. The old help
// file on a full diskette of 1024 bytes is all the budget there is; once the
// user agreed to replace it, it is gone: a removable drive asks for the same
// diskette again (and finds room now), a fixed drive gives up.
TEST(Diskette, BudgetOf128IsRefusedAnd129Taken) {
    struct Case {
        bool removable;
        std::size_t old_length;
        int status;
        int prompts;
        const char* text;
    };
    const Case cases[] = {
        {true, 128, 0, 2, "\nDrive A: Has 768 Bytes Available.\nCreating Backup File: A:SET.HLP  Diskette 1\n"},
        {true, 129, 0, 1, "(Y/N)? Yes\nOverwriting Backup File: A:SET.HLP\nCreating Backup File: A:SET.HLP  Diskette 1\n"},
        {false, 128, 1, 0, "Overwriting Backup File: A:SET.HLP\n\nDrive A: Has 128 Bytes Available.\nNo files added\n"},
        {false, 129, 0, 0, "\nDrive A: Has 129 Bytes Available.\nCreating Backup File: A:SET.HLP  Diskette 1\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.removable ? "removable, " : "fixed, ") + std::to_string(c.old_length));
        ScratchDir source, shelf_dir;
        Shelf shelf(shelf_dir.path);
        source.write("E.DAT", "");
        write_file(shelf.drive + "/SET.HLP", "OLD\r\n1\r\n0\r\n\x1A" + std::string(c.old_length - 12, '\0'));
        std::string env = "YOL_DRIVE_A=" + shelf.drive + (c.removable ? ",removable" : "") + ",size=1024";
        DriveRun r = run_at_drive({"OB", "A:SET", "E.DAT"}, source.path, {env}, [&](int, const std::string& out) {
            return std::string(out.size() >= 7 && out.compare(out.size() - 7, 7, "(Y/N)? ") == 0 ? "y" : "k");
        });
        EXPECT_EQ(r.status, c.status) << r.out;
        EXPECT_EQ(occurrences(r.out, DISKETTE_PROMPT), static_cast<std::size_t>(c.prompts)) << r.out;
        EXPECT_NE(r.out.find("Has " + std::to_string(c.old_length) + " Available - Overwrite"), std::string::npos);
        EXPECT_NE(r.out.find(c.text), std::string::npos) << r.out;
        EXPECT_EQ(dir_has_help_file(shelf.drive), c.status == 0);
    }
}

// A backup onto a fixed drive that fits is one help file, made without any
// prompt, and stays outside any set (diskette 1, state 0). The layout of a
// help file it replaces does not count: one without preamble still gives
// way to the extended layout. With modifier C a backup is refused before
// anything is written.
TEST(Diskette, BackupOntoAFixedDrive) {
    ScratchDir dir;
    dir.write("A.TXT", "alpha\r\n");
    dir.write("SET.HLP", std::string("\x1A\x00", 2));
    DriveRun r = run_at_drive({"OB", "SET", "A.TXT"}, dir.path, {}, [](int, const std::string&) {
        return std::string("y");
    });
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.waits, 1);
    EXPECT_EQ(r.out.find(DISKETTE_PROMPT), std::string::npos);
    EXPECT_NE(r.out.find("\nSET.HLP Exists On Drive C:  ()   Diskette 0\n"), std::string::npos) << r.out;
    std::string made = dir.read("SET.HLP");
    EXPECT_EQ(made.substr(0, 39), "SET.HLP 03/10/1990 12:00\r\n1\r\n0\r\n\x1A\x02" "A.TXT");
    EXPECT_EQ(made.size(), 32u + 89u + 7u + 2u);  // preamble, header, data, end mark

    // Refused, the question comes again on a fixed drive, after its free
    // space (8192 less a cluster, less 256, plus the file's 130 bytes); Esc
    // then cancels, and the help file stays as it was.
    const std::string before = dir.read("SET.HLP");
    ScratchDir drive;
    write_file(drive.at("SET.HLP"), before);
    DriveRun n = run_at_drive({"OB", "A:SET", "A.TXT"}, dir.path, {"YOL_DRIVE_A=" + drive.path + ",size=8192"},
                              [](int k, const std::string&) { return std::string(k == 0 ? "n" : ""); });
    EXPECT_EQ(n.status, 1) << n.out;
    EXPECT_NE(n.out.find("Overwrite A:SET.HLP (Y/N)? No\n\nDrive A: Has 7042 Bytes Available.\n"
                         "\nA:SET.HLP Exists On Drive A:  (SET.HLP 03/10/1990 12:00)   Diskette 1\n"),
              std::string::npos)
        << n.out;
    EXPECT_NE(n.out.find("\n Backup Cancelled!\n"), std::string::npos) << n.out;
    EXPECT_EQ(read_file(drive.at("SET.HLP")), before);

    dir.write("B.TXT", "beta\r\n");
    RunResult c = run_yol({"OBC", "NEW", "B.TXT"}, dir.path);
    EXPECT_EQ(c.status, 1);
    EXPECT_NE(c.out.find("Backup needs the extended layout: modifier C cannot be used with B\n"), std::string::npos);
    EXPECT_FALSE(dir.exists("NEW.HLP"));
    EXPECT_FALSE(dir.exists("NEW.$$$"));
}

// A cut entry whose next diskette does not go on with it ends the run: the
// diskette holds no help file, no entry, another entry, or the entry whole.
// What was joined so far stays on the disk.
TEST(Diskette, JoinStopsWhenTheContinuationIsWanting) {
    struct Case {
        const char* what;
        bool present;
        std::vector<FixtureEntry> entries;
        const char* text;
    };
    const Case cases[] = {
        {"no help file", false, {}, "Cannot Read Backup File: A:SET.HLP\n\nExt Err 2\n"},
        {"no entry", true, {}, "\nExt Err 4\n"},
        {"another entry", true, {{"OTHER.DAT", "second half\n", 2}}, "\nExt Err 5\n"},
        {"a whole entry", true, {{"BIG.DAT", "second half\n", 0, false, 23}}, "\nExt Err 6\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir shelf_dir, target;
        Shelf shelf(shelf_dir.path);
        std::filesystem::create_directories(shelf.disk(1));
        std::filesystem::create_directories(shelf.disk(2));
        write_file(shelf.disk(1) + "/SET.HLP", build_help_file({{"BIG.DAT", "first half ", 1, false, 23}}, 1, 1));
        if (c.present) write_file(shelf.disk(2) + "/SET.HLP", build_help_file(c.entries, 2, 2));
        DriveRun r = read_from_shelf(shelf, {"OR", "A:SET"}, target.path);
        EXPECT_EQ(r.status, 3) << r.out;
        EXPECT_EQ(r.waits, 2);
        EXPECT_NE(r.out.find(c.text), std::string::npos) << r.out;
        EXPECT_EQ(r.err, ABNORMAL);
        EXPECT_FALSE(target.exists("BIG.DAT"));
        EXPECT_EQ(target.partial("BIG.DAT"), "first half ");
    }
}
