#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <sys/stat.h>

#include "platform/drives.h"
#include "support/harness.h"

using namespace yol;

namespace {

// Maps drive B: for the length of a test.
struct DriveB {
    std::string old;
    bool had;
    explicit DriveB(const std::string& value) {
        const char* o = std::getenv("YOL_DRIVE_B");
        had = o != nullptr;
        if (had) old = o;
        setenv("YOL_DRIVE_B", value.c_str(), 1);
    }
    ~DriveB() {
        if (had) setenv("YOL_DRIVE_B", old.c_str(), 1); else unsetenv("YOL_DRIVE_B");
    }
};

uint64_t free_bytes(const DiskFree& f) {
    return uint64_t{f.clusters} * f.bytes_per_sector * f.sectors_per_cluster;
}

TEST(DriveFreeSpace, SizedDriveCountsFilesInClusters) {
    yoltest::ScratchDir dir;
    dir.write("ONE", std::string(1, 'x'));        // 1 cluster
    dir.write("FULL", std::string(1024, 'x'));    // 1 cluster
    dir.write("OVER", std::string(1025, 'x'));    // 2 clusters
    dir.write("EMPTY", "");                       // none
    ASSERT_EQ(mkdir(dir.at("sub").c_str(), 0755), 0);
    dir.write("sub/DEEP", std::string(100, 'x'));  // 1 cluster
    DriveB b(dir.path + ",size=20480");
    DiskFree f;
    ASSERT_TRUE(drive_free_space('B', "B:GUIDE.HLP", f));
    EXPECT_EQ(f.bytes_per_sector, 512u);
    EXPECT_EQ(f.sectors_per_cluster, 2u);
    EXPECT_EQ(f.clusters, 15u);  // 20 clusters less 5

    dir.write("BIG", std::string(20000, 'x'));
    ASSERT_TRUE(drive_free_space('b', "", f));
    EXPECT_EQ(f.clusters, 0u);  // more used than the size: nothing free
}

TEST(DriveFreeSpace, StaysWithinASigned32BitByteCount) {
    yoltest::ScratchDir dir;
    DriveB b(dir.path + ",size=1099511627776");
    DiskFree f;
    ASSERT_TRUE(drive_free_space('B', "", f));
    EXPECT_LE(free_bytes(f), uint64_t{INT32_MAX});
    EXPECT_GT(free_bytes(f), uint64_t{INT32_MAX} - 1024);
}

TEST(DriveFreeSpace, HostDrivesAskTheFileSystem) {
    yoltest::ScratchDir dir;
    DiskFree f;
    // C: is measured where the help file lies.
    ASSERT_TRUE(drive_free_space('C', dir.path + "/GUIDE.HLP", f));
    EXPECT_GT(f.clusters, 0u);
    DriveB b(dir.path);
    ASSERT_TRUE(drive_free_space('B', "", f));
    EXPECT_GT(f.clusters, 0u);
    unsetenv("YOL_DRIVE_Q");
    EXPECT_FALSE(drive_free_space('Q', "", f));
    EXPECT_EQ(f.clusters, 0u);
}

TEST(DriveIsRemovable, MappedFlagOrTheSystemsAnswer) {
    yoltest::ScratchDir dir;
    unsetenv("YOL_DRIVE_Q");
    EXPECT_EQ(drive_is_removable('Q', ""), RemovableAnswer::invalid_drive);
    {
        DriveB b(dir.path + ",removable,size=368640");
        EXPECT_EQ(drive_is_removable('B', ""), RemovableAnswer::removable);
    }
    // Whatever the machine holds, a drive that is there gets a firm answer.
    DriveB b(dir.path);
    RemovableAnswer a = drive_is_removable('B', "");
    EXPECT_TRUE(a == RemovableAnswer::removable || a == RemovableAnswer::fixed);
    a = drive_is_removable('C', dir.path + "/GUIDE.HLP");
    EXPECT_TRUE(a == RemovableAnswer::removable || a == RemovableAnswer::fixed);
    // A drive mapped to a directory that is not there cannot be told: fixed.
    DriveB gone(dir.path + "/gone");
    EXPECT_EQ(drive_is_removable('B', ""), RemovableAnswer::fixed);
    disk_reset();  // after a removable drive was seen: writes out and returns
}

} // namespace
