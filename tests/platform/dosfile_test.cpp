#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "platform/dosfile.h"

using namespace yol;

TEST(DosFile, WritesReadsSeeksAndPushesBack) {
    char tmpl[] = "/tmp/yol_dosfile_XXXXXX";
    int fd = mkstemp(tmpl);
    ASSERT_GE(fd, 0);
    std::string path = tmpl;
    DosFile f;
    ASSERT_EQ(dos_create(f, path), 0);
    for (int i = 0; i < 200000; ++i) ASSERT_TRUE(dos_putc(f, i & 0xFF));
    EXPECT_EQ(dos_tell(f), 200000);
    ASSERT_TRUE(dos_seek(f, 10, 0));
    EXPECT_EQ(dos_getc(f), 10);
    ASSERT_TRUE(dos_putc(f, 0xAA));  // overwrite byte 11
    ASSERT_TRUE(dos_seek(f, 11, 0));
    EXPECT_EQ(dos_getc(f), 0xAA);
    EXPECT_EQ(dos_getc(f), 12);
    dos_ungetc(f, 0x1A);
    EXPECT_EQ(dos_getc(f), 0x1A);
    EXPECT_EQ(dos_getc(f), 13);
    EXPECT_EQ(dos_length(f), 200000);
    ASSERT_TRUE(dos_seek(f, 0, 2));
    EXPECT_EQ(dos_getc(f), -1);
    EXPECT_TRUE(dos_eof(f));
    ASSERT_TRUE(dos_seek(f, -1, 1));
    EXPECT_FALSE(dos_eof(f));
    EXPECT_EQ(dos_getc(f), 199999 & 0xFF);
    EXPECT_TRUE(dos_close(f));
    std::remove(path.c_str());
}

// A file written with write-behind is synced early, a megabyte at a time, by
// a thread of the platform layer: its data stay what was written (also where
// written over after an early sync), and it syncs and closes whether or not
// an early sync is still under way, one file after the other on the same
// descriptor number.
TEST(DosFile, WriteBehindKeepsTheDataThroughEarlySyncs) {
    char tmpl[] = "/tmp/yol_behind_XXXXXX";
    int fd = mkstemp(tmpl);
    ASSERT_GE(fd, 0);
    ::close(fd);
    std::string path = tmpl;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        DosFile f;
        ASSERT_EQ(dos_create(f, path), 0);
        dos_write_behind(f);
        std::string data;
        for (int i = 0; data.size() < (7u << 19); ++i) data += static_cast<char>((i * 7 + round) & 0xFF);
        for (std::size_t at = 0; at < data.size(); at += 4096) {
            ASSERT_TRUE(dos_write(f, data.data() + at, std::min<std::size_t>(4096, data.size() - at)));
        }
        // Back over the first megabyte, synced early by now or being synced.
        ASSERT_TRUE(dos_seek(f, 100, 0));
        ASSERT_TRUE(dos_write(f, "written over", 12));
        data.replace(100, 12, "written over");
        if (round != 1) {
            EXPECT_TRUE(dos_sync(f));
        }
        EXPECT_TRUE(dos_close(f));

        DosFile in;
        ASSERT_EQ(dos_open_read(in, path), 0);
        std::string back(data.size() + 1, '\0');
        EXPECT_EQ(dos_read(in, back.data(), back.size()), data.size());
        back.resize(data.size());
        EXPECT_TRUE(back == data);
        dos_close(in);
    }
    std::remove(path.c_str());
}

// The directory lock is given up by its handle whichever way the handle goes:
// out of scope, moved over, or by dos_unlock; a handle moved from holds none.
TEST(DosLock, TheHandleGivesTheLockUp) {
    char tmpl[] = "/tmp/yol_lock_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    std::string dir = tmpl;
    std::string help = dir + "/G.HLP";
    int probe = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(probe, 0);
    auto free_now = [&] {
        if (flock(probe, LOCK_EX | LOCK_NB) != 0) return false;
        flock(probe, LOCK_UN);
        return true;
    };
    {
        DosLock lock;
        dos_lock_directory_of(lock, help);
        EXPECT_FALSE(free_now());
        DosLock moved(std::move(lock));
        EXPECT_EQ(lock.fd, -1);
        EXPECT_FALSE(free_now());
    }
    EXPECT_TRUE(free_now());
    DosLock held;
    dos_lock_directory_of(held, help);
    held = DosLock{};
    EXPECT_TRUE(free_now());
    dos_lock_directory_of(held, help);
    dos_unlock(held);
    EXPECT_TRUE(free_now());
    close(probe);
    rmdir(tmpl);
}
