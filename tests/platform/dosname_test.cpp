#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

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

// What a lookup of one name in a host directory gives: the name's host
// path, or "none" when nothing goes by the name.
std::string looked_up(const std::string& dir, std::string_view name) {
    bool found = false;
    std::string spelling = dos_spelling_in(dir, name, found);
    return found ? dir + spelling : "none";
}

// Creates or deletes a file from another process, as another program would.
void in_another_process(const std::string& path, bool create) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        int ok = create ? ::close(::open(path.c_str(), O_CREAT | O_WRONLY, 0644)) : ::unlink(path.c_str());
        _exit(ok == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(DirectoryNames, CaseRulesHoldOnEveryLookup) {
    yoltest::ScratchDir dir;
    dir.write("guide.HLP", "a");
    dir.write("Guide.hlp", "b");
    dir.write("topic", "c");
    const std::string d = dir.path + "/";
    // The first lookup reads the directory, the later ones use what it read.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(looked_up(d, "GUIDE.HLP"), d + "Guide.hlp");   // the first variant in byte order
        EXPECT_EQ(looked_up(d, "guide.HLP"), d + "guide.HLP");   // the exact spelling first
        EXPECT_EQ(looked_up(d, "TOPIC"), d + "topic");
        EXPECT_EQ(looked_up(d, "TOPIC."), d + "topic");
        EXPECT_EQ(looked_up(d, "NONE.TXT"), "none");
        EXPECT_EQ(resolved(dir.path + "\\GUIDE.HLP"), d + "Guide.hlp");
    }
    DosDirectory opened;
    ASSERT_EQ(dos_open_directory(opened, dir.path + "\\"), 0);
    EXPECT_EQ(opened.host, d);
    EXPECT_TRUE(dos_exists_in(dos_name_in(opened, "GUIDE.HLP")));
    EXPECT_FALSE(dos_exists_in(dos_name_in(opened, "NONE.TXT")));
    EXPECT_EQ(dos_name_in(opened, "GUIDE.HLP").spelling, "Guide.hlp");
    EXPECT_EQ(dos_name_in(opened, "NONE.TXT.").spelling, "NONE.TXT");
    DosFile f;
    ASSERT_EQ(dos_open_read(f, d + "guide.hlp"), 0);
    EXPECT_TRUE(dos_is_file_in(dos_name_in(opened, "GUIDE.HLP"), f));   // Guide.hlp
    EXPECT_FALSE(dos_is_file_in(dos_name_in(opened, "TOPIC"), f));
}

TEST(DirectoryNames, SeeWhatAnotherProcessCreatesAndDeletes) {
    yoltest::ScratchDir dir;
    const std::string d = dir.path + "/";
    const std::string new_txt = dir.at("new.txt");
    // Once right after the directory changed, once when its last change is
    // well past: what another process does between two lookups is seen.
    for (int pass = 0; pass < 2; ++pass) {
        if (pass == 1) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_EQ(looked_up(d, "NEW.TXT"), "none") << pass;
        in_another_process(new_txt, true);
        EXPECT_EQ(looked_up(d, "NEW.TXT"), new_txt) << pass;
        in_another_process(dir.at("New.txt"), true);
        EXPECT_EQ(looked_up(d, "NEW.TXT"), dir.at("New.txt")) << pass;
        in_another_process(dir.at("New.txt"), false);
        in_another_process(new_txt, false);
        EXPECT_EQ(looked_up(d, "NEW.TXT"), "none") << pass;
    }
}

TEST(DirectoryNames, FollowTheProgramsOwnChanges) {
    yoltest::ScratchDir dir;
    dir.write("other", "x");
    const std::string p = dir.path + "/";
    EXPECT_EQ(looked_up(p, "a.txt"), "none");
    DosFile f;
    ASSERT_EQ(dos_create(f, p + "A.TXT"), 0);
    dos_close(f);
    EXPECT_EQ(looked_up(p, "a.txt"), p + "A.TXT");
    ASSERT_EQ(dos_rename(p + "a.txt", p + "B.TXT"), 0);
    EXPECT_EQ(looked_up(p, "a.txt"), "none");
    EXPECT_EQ(looked_up(p, "b.txt"), p + "B.TXT");
    ASSERT_EQ(dos_create(f, p + "b.TXT"), 0);   // the existing file, whatever the case
    dos_close(f);
    EXPECT_FALSE(dir.exists("b.TXT"));
    ASSERT_EQ(dos_delete(p + "b.txt"), 0);
    EXPECT_EQ(looked_up(p, "b.txt"), "none");
    // A new file made without a name, or under a hidden one, and put in
    // place: the name is there, nothing else.
    DosDirectory opened;
    ASSERT_EQ(dos_open_directory(opened, p), 0);
    for (bool hidden : {false, true}) {
        SCOPED_TRACE(hidden ? "under a hidden name" : "without a name");
        EnvGuard way("YOL_HIDDEN_OUTPUTS", hidden ? "1" : nullptr);
        {
            DosNewFile place;
            ASSERT_EQ(dos_begin_new_file(f, place, opened, "C.TXT"), 0);
            EXPECT_EQ(yoltest::list_dir(dir.path).size(), hidden ? 2u : 1u);
            EXPECT_EQ(looked_up(p, "c.txt"), "none");
            ASSERT_TRUE(dos_close_new_file(f, place));
            ASSERT_EQ(dos_put_in_place(place), 0);
        }
        EXPECT_EQ(looked_up(p, "c.txt"), p + "C.TXT");
        EXPECT_EQ(yoltest::list_dir(dir.path), (std::vector<std::string>{"C.TXT", "other"}));
        {
            DosNewFile given_up;
            ASSERT_EQ(dos_begin_new_file(f, given_up, opened, "D.TXT"), 0);
        }
        EXPECT_EQ(looked_up(p, "d.txt"), "none");
        ASSERT_EQ(dos_delete(p + "c.txt"), 0);
        EXPECT_EQ(yoltest::list_dir(dir.path), std::vector<std::string>{"other"});
    }
}

// Something takes the name of a new file between the look-up, which found
// nothing, and the moment the file is put in place: it is replaced as a file
// found at the look-up would have been, without a name or under a hidden
// one alike. Another name of a file there keeps its bytes, a file's
// permission bits pass to the new one, and a directory stays (the file is
// not made).
TEST(NewFiles, ANameTakenMeanwhileIsReplacedAsAnOldFileWouldBe) {
    enum class Taken { file, link, directory };
    for (bool hidden : {false, true}) {
        for (Taken taken : {Taken::file, Taken::link, Taken::directory}) {
            SCOPED_TRACE(std::string(hidden ? "under a hidden name, " : "without a name, ") +
                         (taken == Taken::file ? "a file" : taken == Taken::link ? "a link" : "a directory"));
            EnvGuard way("YOL_HIDDEN_OUTPUTS", hidden ? "1" : nullptr);
            yoltest::ScratchDir dir;
            dir.write("ELSE.TXT", "elsewhere");
            DosDirectory opened;
            ASSERT_EQ(dos_open_directory(opened, dir.path + "/"), 0);
            DosFile f;
            int put = -1;
            {
                DosNewFile place;
                ASSERT_EQ(dos_begin_new_file(f, place, opened, "NEW.TXT"), 0);
                ASSERT_TRUE(dos_write(f, "ours", 4));
                // Another process, now.
                if (taken == Taken::file) {
                    dir.write("NEW.TXT", "theirs");
                    ::chmod(dir.at("NEW.TXT").c_str(), 0640);
                    ASSERT_EQ(::link(dir.at("NEW.TXT").c_str(), dir.at("KEEP.TXT").c_str()), 0);
                } else if (taken == Taken::link) {
                    ASSERT_EQ(::symlink("ELSE.TXT", dir.at("NEW.TXT").c_str()), 0);
                } else {
                    ASSERT_EQ(::mkdir(dir.at("NEW.TXT").c_str(), 0755), 0);
                }
                ASSERT_TRUE(dos_close_new_file(f, place));
                put = dos_put_in_place(place);
            }
            EXPECT_EQ(dir.read("ELSE.TXT"), "elsewhere");
            struct stat st{};
            ASSERT_EQ(::lstat(dir.at("NEW.TXT").c_str(), &st), 0);
            if (taken == Taken::directory) {
                EXPECT_NE(put, 0);
                EXPECT_TRUE(S_ISDIR(st.st_mode));
                EXPECT_EQ(yoltest::list_dir(dir.path), (std::vector<std::string>{"ELSE.TXT", "NEW.TXT"}));
                continue;
            }
            EXPECT_EQ(put, 0);
            EXPECT_TRUE(S_ISREG(st.st_mode));
            EXPECT_EQ(dir.read("NEW.TXT"), "ours");
            if (taken == Taken::file) {
                EXPECT_EQ(st.st_mode & 07777, 0640u);
                EXPECT_EQ(dir.read("KEEP.TXT"), "theirs");
            }
            for (const std::string& n : yoltest::list_dir(dir.path)) EXPECT_NE(n[0], '.') << n;
        }
    }
}

} // namespace
