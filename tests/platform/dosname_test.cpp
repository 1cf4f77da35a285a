/*
 * Checks how DOS paths become host paths: matching each component whatever its case, the current
 * drive C:, and other letters mapped through YOL_DRIVE_ variables. Most checks go through a helper
 * that turns a result or an error number into one string, so both can be compared alike. The tests
 * change the environment and the working directory, which the whole process shares, and two guard
 * types put them back at the end of their scope.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/dosfile.h"
#include "platform/dosname.h"
#include "support/harness.h"

using namespace yol;

namespace {

// Sets one environment variable for the length of a test.
struct EnvGuard {
    std::string name;
    std::string old;
    // Tells a variable that was unset from one that was set but empty; `old` is an empty string in
    // both cases.
    bool had;
    // A null `value` removes the variable for the guard's life, which is how a test gets an
    // unmapped drive.
    EnvGuard(const char* n, const char* value) : name(n) {
        const char* o = std::getenv(n);
        had = o != nullptr;
        if (had) old = o;
        if (value) setenv(n, value, 1); else unsetenv(n);
    }
    ~EnvGuard() {
        if (had) setenv(name.c_str(), old.c_str(), 1); else unsetenv(name.c_str());
    }
};

// Runs the test from `dir` and goes back afterwards.
struct CwdGuard {
    std::string old;
    explicit CwdGuard(const std::string& dir) {
        char buf[4096];
        old = getcwd(buf, sizeof buf) ? buf : "/";
        // EXPECT and not ASSERT, since a fatal assertion returns from the function and cannot be
        // used in a constructor or destructor.
        EXPECT_EQ(chdir(dir.c_str()), 0);
    }
    ~CwdGuard() { EXPECT_EQ(chdir(old.c_str()), 0); }
};

// An error comes back as text such as "error 3", so a failed call cannot pass for a path.
std::string resolved(std::string_view dos) {
    std::string host;
    int err = resolve_dos_path(dos, host);
    return err ? "error " + std::to_string(err) : host;
}

TEST(ResolveDosPath, FindsEachComponentWhateverItsCase) {
    yoltest::ScratchDir dir;
    ASSERT_EQ(mkdir(dir.at("Docs").c_str(), 0755), 0);
    // The contents differ so that a later read can tell which of the case variants was opened.
    dir.write("Docs/Guide.hlp", "a");
    dir.write("Docs/guide.HLP", "b");
    dir.write("Docs/INTRO", "c");
    dir.write("Docs/intro", "d");
    const std::string& s = dir.path;
    // Among case variants the first in byte order; the exact spelling first.
    EXPECT_EQ(resolved(s + "\\DOCS\\GUIDE.HLP"), s + "/Docs/Guide.hlp");
    // Guide.hlp comes first in byte order, G being 0x47 and g 0x67, yet the exact spelling wins.
    EXPECT_EQ(resolved(s + "/docs/guide.HLP"), s + "/Docs/guide.HLP");
    EXPECT_EQ(resolved(s + "/DOCS/intro"), s + "/Docs/intro");
    // A name that does not exist keeps its spelling, in the directory found.
    EXPECT_EQ(resolved(s + "\\DOCS\\NEW.TXT"), s + "/Docs/NEW.TXT");
    EXPECT_EQ(resolved(s + "\\DOCS\\"), s + "/Docs/");
    // "." and ".." are passed to the system as they are.
    EXPECT_EQ(resolved(s + "\\DOCS\\..\\DOCS\\.\\GUIDE.HLP"), s + "/Docs/../Docs/./Guide.hlp");
    // "NAME." is NAME without an extension.
    EXPECT_EQ(resolved(s + "\\DOCS\\INTRO."), s + "/Docs/INTRO");
    // A missing directory on the way is "path not found".
    EXPECT_EQ(resolved(s + "\\NODIR\\GUIDE.HLP"), "error 3");
    // INTRO exists but is a file, and a file in the middle of a path gives the same error as a
    // missing directory.
    EXPECT_EQ(resolved(s + "\\DOCS\\INTRO\\X"), "error 3");

    DosFile f;
    ASSERT_EQ(dos_open_read(f, s + "\\DOCS\\GUIDE.HLP"), 0);
    EXPECT_EQ(dos_getc(f), 'a');
    dos_close(f);
    EXPECT_TRUE(dos_exists(s + "/docs/Intro"));
    // Only the exact spelling goes; its case variant has to survive.
    ASSERT_EQ(dos_delete(s + "/DOCS/INTRO"), 0);
    EXPECT_FALSE(dir.exists("Docs/INTRO"));
    EXPECT_TRUE(dir.exists("Docs/intro"));
}

TEST(ResolveDosPath, CurrentDriveAndRoot) {
    yoltest::ScratchDir dir;
    dir.write("File.Txt", "x");
    // Declared after `dir`, so it is destroyed first and the test has left the scratch directory
    // before that goes.
    CwdGuard cwd(dir.path);
    EXPECT_EQ(resolved("FILE.TXT"), "File.Txt");
    EXPECT_EQ(resolved("C:FILE.TXT"), "File.Txt");
    EXPECT_EQ(resolved("c:file.txt"), "File.Txt");
    // A bare "C:" is the current directory, while a separator after it means the root.
    EXPECT_EQ(resolved("C:"), ".");
    EXPECT_EQ(resolved("C:\\"), "/");
    EXPECT_EQ(resolved("\\"), "/");
    EXPECT_EQ(resolved("C:\\TMP"), resolved("/tmp"));
}

TEST(ResolveDosPath, OtherDrivesOnlyWhenMapped) {
    yoltest::ScratchDir dir;
    dir.write("Topic", "x");
    {
        // The inner scope ends this guard before the next one for the same variable is made.
        EnvGuard a("YOL_DRIVE_A", nullptr);
        EXPECT_EQ(resolved("A:TOPIC"), "error 15");
        EXPECT_FALSE(drive_map('A').valid);
        DosFile f;
        EXPECT_EQ(dos_open_read(f, "A:\\TOPIC"), 15);
    }
    EnvGuard a("YOL_DRIVE_A", dir.path.c_str());
    EXPECT_EQ(resolved("A:TOPIC"), dir.path + "/Topic");
    EXPECT_EQ(resolved("a:\\topic"), dir.path + "/Topic");
    // Unlike "C:", a mapped drive has no current directory here: the bare letter gives its root.
    EXPECT_EQ(resolved("A:"), dir.path + "/");
    EXPECT_TRUE(drive_map('a').valid);
    EXPECT_FALSE(drive_map('A').removable);
    EXPECT_FALSE(drive_map('A').has_size);
    // ".." goes no higher than the drive's root.
    ASSERT_EQ(::mkdir((dir.path + "/Sub").c_str(), 0755), 0);
    EXPECT_EQ(resolved("A:\\..\\TOPIC"), dir.path + "/Topic");
    EXPECT_EQ(resolved("A:..\\..\\TOPIC"), dir.path + "/Topic");
    // The first ".." cancels SUB and is kept in the result; the second would climb above the root
    // and is dropped.
    EXPECT_EQ(resolved("A:\\SUB\\..\\..\\TOPIC"), dir.path + "/Sub/../Topic");
    EXPECT_EQ(resolved("A:\\.."), dir.path + "/");
}

TEST(DriveMap, ReadsTheOptions) {
    const struct {
        const char* value;
        bool valid;
        const char* root;
        bool removable;
        bool has_size;
        uint64_t size;
    } cases[] = {
        {"/mnt/floppy", true, "/mnt/floppy", false, false, 0},
        {"/mnt/floppy,removable", true, "/mnt/floppy", true, false, 0},
        {"/mnt/floppy,removable,size=368640", true, "/mnt/floppy", true, true, 368640},
        {"/mnt/floppy,size=1000,removable", true, "/mnt/floppy", true, true, 1000},
        {"/mnt/a,b", true, "/mnt/a,b", false, false, 0},   // no option: part of the directory
        {"/mnt/a,b,size=5", true, "/mnt/a,b", false, true, 5},
        {"", false, "", false, false, 0},
        {",removable", false, "", true, false, 0},
    };
    for (const auto& c : cases) {
        EnvGuard b("YOL_DRIVE_B", c.value);
        DriveMap m = drive_map('B');
        EXPECT_EQ(m.valid, c.valid) << c.value;
        // For an invalid mapping the other columns are not compared.
        if (!c.valid) continue;
        EXPECT_EQ(m.root, c.root) << c.value;
        EXPECT_EQ(m.removable, c.removable) << c.value;
        EXPECT_EQ(m.has_size, c.has_size) << c.value;
        EXPECT_EQ(m.size, c.size) << c.value;
    }
    EXPECT_EQ(current_drive(), 'C');
    EXPECT_TRUE(drive_map('C').valid);
    EXPECT_FALSE(drive_map('1').valid);
}

TEST(ResolveDosPath, RefusesPathsLongerThanTheHostBuffer) {
    std::string fits = "/tmp/" + std::string(200, 'A');
    EXPECT_EQ(resolved(fits), fits);
    // Each ".." can be resolved, so the length is the one reason left for refusing this path.
    std::string deep = "/tmp";
    while (deep.size() < HOST_PATH_MAX + 10) deep += "/..";
    EXPECT_EQ(resolved(deep), "error 3");
    // A name of exactly HOST_PATH_MAX characters is already too long.
    EXPECT_EQ(resolved(std::string(HOST_PATH_MAX, 'A')), "error 3");
}

} // namespace
