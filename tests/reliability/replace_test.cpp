// A file put in place of another: an extracted file takes its name whole or
// not at all, and only that name; a committed help file keeps its
// permission bits, and a symbolic link to it stays a link.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "support/harness.h"
#include "workfiles/helpfile_fixture.h"

using namespace yoltest;

namespace {

RunResult run_sh(const std::string& dir, const std::string& script) {
    return run_yol({"-c", script}, dir, "", {}, "/bin/sh");
}

std::string yol_command(const std::string& args) { return "'" + std::string(YOL_BINARY) + "' " + args; }

unsigned mode_of(const std::string& path) {
    struct stat st{};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0u;
}

// The one hidden file (a part of an output) in `path`, or "".
std::string hidden_file(const std::string& path) {
    for (const std::string& n : list_dir(path))
        if (n[0] == '.') return path + "/" + n;
    return "";
}

} // namespace

// A write that fails at the end of an entry (the file-size limit reached
// only as the last buffer goes out): the fatal stop, as ever, and the name
// holds the old file or nothing; the part written stays under a hidden name
// (also where it had none while it was written) and never carries the
// entry's date.
TEST(Replace, ExtractCutShortKeepsTheOldFileAndNeverGetsTheDate) {
    const std::string help = build_help_file({{"DATA.TXT", std::string(60000, 'd')}});
    struct Case {
        const char* what;
        bool old_there, hidden;
    } cases[] = {{"a new file", false, false}, {"a new file, hidden", false, true}, {"over an old file", true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const bool old_there = c.old_there;
        ScratchDir dir;
        dir.write("G.HLP", help);
        if (old_there) dir.write("DATA.TXT", "the old file");
        RunResult r = run_sh(dir.path, std::string("ulimit -f 40; YOL_HIDDEN_OUTPUTS=") + (c.hidden ? "1" : "") +
                                           " exec " + yol_command("OWE G"));
        EXPECT_EQ(r.status, 3) << r.out;
        EXPECT_NE(r.out.find("\nDisk write fail (disk full?)\n"), std::string::npos) << r.out;
        EXPECT_EQ(dir.exists("DATA.TXT"), old_there);
        if (old_there) {
            EXPECT_EQ(dir.read("DATA.TXT"), "the old file");
        }
        std::string part = hidden_file(dir.path);
        ASSERT_FALSE(part.empty());
        EXPECT_NE(mtime_of(part), FIXTURE_EPOCH);
    }
}

// Extracting over a file replaces the name: another name of the old file (a
// hard link) keeps the old bytes, and the new file has the old one's
// permission bits, less set-user-ID and set-group-ID.
TEST(Replace, ExtractReplacesTheNameOnly) {
    struct Case {
        const char* what;
        bool linked;
        unsigned old_mode, new_mode;
    } cases[] = {
        {"a hard link elsewhere", true, 0644, 0644},
        {"private", false, 0600, 0600},
        {"set-user-ID", false, 04755, 0755},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        dir.write("G.HLP", build_help_file({{"DATA.TXT", "new bytes\n"}}));
        std::filesystem::create_directory(dir.at("OUT"));
        dir.write("OUT/DATA.TXT", "old bytes\n");
        ::chmod(dir.at("OUT/DATA.TXT").c_str(), c.old_mode);
        if (c.linked) {
            ASSERT_EQ(::link(dir.at("OUT/DATA.TXT").c_str(), dir.at("KEEP.TXT").c_str()), 0);
        }
        RunResult r = run_yol({"OE", "G", "OUT\\*.*"}, dir.path, "y\n");
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(dir.read("OUT/DATA.TXT"), "new bytes\n");
        EXPECT_EQ(mtime_of(dir.at("OUT/DATA.TXT")), FIXTURE_EPOCH);
        EXPECT_EQ(mode_of(dir.at("OUT/DATA.TXT")), c.new_mode);
        if (c.linked) {
            EXPECT_EQ(dir.read("KEEP.TXT"), "old bytes\n");
        }
        EXPECT_EQ(list_dir(dir.at("OUT")), std::vector<std::string>{"DATA.TXT"});
    }
}

// A file its user may not write (made read-only) is not replaced, as it
// could not be written over.
TEST(Replace, ExtractLeavesAReadOnlyFile) {
    ScratchDir dir;
    dir.write("G.HLP", build_help_file({{"DATA.TXT", "new bytes\n"}}));
    dir.write("DATA.TXT", "old bytes\n");
    ::chmod(dir.path.c_str(), 0777);
    if (::chown(dir.at("DATA.TXT").c_str(), 65534, 65534) != 0) GTEST_SKIP() << "cannot give the file away";
    ::chmod(dir.at("DATA.TXT").c_str(), 0444);
    const std::string as_nobody = "exec setpriv --reuid=65534 --regid=65534 --clear-groups ";
    RunResult r = run_sh(dir.path, as_nobody + yol_command("OWE G"));
    if (r.err.find("setpriv") != std::string::npos) GTEST_SKIP() << "cannot run as another user here: " << r.err;
    EXPECT_EQ(r.status, 0) << r.out << r.err;   // nothing counted with W
    EXPECT_EQ(dir.read("DATA.TXT"), "old bytes\n");
    EXPECT_EQ(list_dir(dir.path), (std::vector<std::string>{"DATA.TXT", "G.HLP"}));
}

// The target directory is replaced by a symbolic link to another while the
// extract runs: every file still goes into the directory first named.
TEST(Replace, TargetDirectorySwappedForALinkSendsNothingElsewhere) {
    constexpr int N = 1000;
    std::vector<FixtureEntry> entries;
    for (int i = 0; i < N; ++i) entries.push_back({"F" + std::to_string(10000 + i) + ".TXT", "x"});
    ScratchDir dir;
    dir.write("G.HLP", build_help_file(entries));
    std::filesystem::create_directory(dir.at("OUT"));
    std::filesystem::create_directory(dir.at("ELSEWHERE"));
    std::atomic<std::size_t> at_swap{0};
    std::thread swapper([&] {
        while (list_dir(dir.at("OUT")).size() < 20) std::this_thread::yield();
        std::filesystem::rename(dir.at("OUT"), dir.at("FIRST"));
        std::filesystem::create_directory_symlink("ELSEWHERE", dir.at("OUT"));
        at_swap = list_dir(dir.at("FIRST")).size();
    });
    RunResult r = run_yol({"ONE", "G", "OUT\\*.*"}, dir.path);
    swapper.join();
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_LT(at_swap.load(), static_cast<std::size_t>(N));   // the swap came during the run
    EXPECT_EQ(list_dir(dir.at("FIRST")).size(), static_cast<std::size_t>(N));
    EXPECT_EQ(list_dir(dir.at("ELSEWHERE")), std::vector<std::string>{});
}

// The copy is private while it is written; the committed file gets the old
// file's permission bits, a new help file 0666 less the umask.
TEST(Replace, CommitKeepsThePermissionBits) {
    ScratchDir dir;
    dir.write("A.TXT", "a\n");
    for (unsigned mode : {0600u, 0640u, 0444u, 0664u}) {
        dir.write("G.HLP", build_help_file({{"OLD.TXT", "old\n"}}));
        ::chmod(dir.at("G.HLP").c_str(), mode);
        for (const char* args : {"OA G A.TXT", "OD G OLD.TXT"}) {
            RunResult r = run_sh(dir.path, "umask 022; exec " + yol_command(args));
            EXPECT_EQ(r.status, 0) << args << r.out;
            EXPECT_EQ(mode_of(dir.at("G.HLP")), mode) << args << " " << std::oct << mode;
        }
    }
    for (unsigned umask_bits : {022u, 077u, 002u}) {
        ::unlink(dir.at("NEW.HLP").c_str());
        char script[64];
        std::snprintf(script, sizeof script, "umask %03o; exec ", umask_bits);
        RunResult r = run_sh(dir.path, script + yol_command("OA NEW A.TXT"));
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(mode_of(dir.at("NEW.HLP")), 0666u & ~umask_bits) << std::oct << umask_bits;
    }

    std::string big;
    while (big.size() < (8u << 20)) big += test_data("TEXT.in");
    dir.write("BIG.TXT", big);
    ::chmod(dir.at("G.HLP").c_str(), 0644);
    unsigned copy_mode = 0;
    RunResult r = run_interrupted({"OA", "G", "BIG.TXT"}, dir.path,
                                  [&](const std::string&) { return (copy_mode = mode_of(dir.at("G.$$$"))) != 0; },
                                  SIGTERM);
    EXPECT_EQ(copy_mode, 0600u);
}

// A help file reached through a symbolic link (a chain of them, a relative
// one) stays a link: the file it leads to is replaced, beside itself, and no
// copy stays on either side. A link that leads nowhere is no help file: the
// new help file takes the link's place.
TEST(Replace, HelpFileThroughALinkStaysALink) {
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, const char*>> links;   // name, what it points to
        const char* real;   // the file the links lead to, "" for none
    } cases[] = {
        {"one link", {{"WORK/G.HLP", "../DATA/real.hlp"}}, "DATA/real.hlp"},
        {"a chain", {{"WORK/G.HLP", "../DATA/mid.hlp"}, {"DATA/mid.hlp", "deep/real.hlp"}}, "DATA/deep/real.hlp"},
        {"to nothing", {{"WORK/G.HLP", "../DATA/none.hlp"}}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        std::filesystem::create_directories(dir.at("WORK"));
        std::filesystem::create_directories(dir.at("DATA/deep"));
        const std::string old_file = build_help_file({{"OLD.TXT", "old\n"}});
        if (*c.real) {
            dir.write(c.real, old_file);
            ::chmod(dir.at(c.real).c_str(), 0640);
        }
        for (const auto& [name, to] : c.links) std::filesystem::create_symlink(to, dir.at(name));
        dir.write("WORK/A.TXT", "a\n");
        RunResult r = run_yol({"OA", "G", "A.TXT"}, dir.at("WORK"));
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(std::filesystem::is_symlink(dir.at("WORK/G.HLP")), *c.real != '\0');
        RunResult l = run_yol({"L", "G"}, dir.at("WORK"));
        EXPECT_NE(l.out.find("A.TXT"), std::string::npos) << l.out;
        EXPECT_EQ(l.out.find("OLD.TXT") != std::string::npos, *c.real != '\0') << l.out;
        if (*c.real) {
            EXPECT_EQ(mode_of(dir.at(c.real)), 0640u);
        }
        for (const char* d : {"WORK", "DATA", "DATA/deep"})
            for (const std::string& n : list_dir(dir.at(d))) EXPECT_EQ(n.find("$$$"), std::string::npos) << d << "/" << n;
    }
}
