#include "platform/drives.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "platform/ascii.h"
#include "platform/console.h"
#include "platform/dosname.h"

namespace yol {

namespace {

constexpr uint32_t SECTOR_BYTES = 512;
constexpr uint32_t CLUSTER_SECTORS = 2;
constexpr uint64_t CLUSTER_BYTES = SECTOR_BYTES * CLUSTER_SECTORS;
// The free space is reported as DOS reported it, within a signed 32-bit byte
// count, so that the product of the three numbers cannot wrap.
constexpr uint64_t MOST_FREE_BYTES = INT32_MAX;

// Set once a drive was found removable: only then can media change under
// the program, and only then does the disk reset force data to the device.
bool removable_seen = false;

// The host directory that stands for the drive's root; for C: the directory
// of the help file. False for a drive that is not there.
bool drive_directory(char letter, std::string_view help_path, std::string& dir, DriveMap& map) {
    map = drive_map(letter);
    if (!map.valid) return false;
    if (upper_ascii(letter) != current_drive()) {
        dir = map.root;
        return true;
    }
    std::size_t cut = help_path.find_last_of("\\/:");
    std::string_view part = cut == std::string_view::npos ? std::string_view() : help_path.substr(0, cut + 1);
    if (part.empty() || resolve_dos_path(part, dir) != 0) dir = ".";
    return true;
}

bool read_flag(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "r");
    if (!f) return false;
    int c = std::fgetc(f);
    std::fclose(f);
    return c == '1';
}

bool file_readable(const std::string& path) { return ::access(path.c_str(), R_OK) == 0; }

// Asks sysfs whether the block device holding `dir` has removable media; a
// partition has no flag of its own and takes its disk's.
bool device_is_removable(const std::string& dir) {
    struct stat st;
    if (::stat(dir.c_str(), &st) != 0) return false;
    std::string node = "/sys/dev/block/" + std::to_string(major(st.st_dev)) + ":" +
                       std::to_string(minor(st.st_dev));
    char* real = ::realpath(node.c_str(), nullptr);
    if (!real) return false;
    std::string device = real;
    std::free(real);
    if (file_readable(device + "/removable")) return read_flag(device + "/removable");
    return read_flag(device + "/../removable");
}

// Bytes the files under `dir` take on a disk of 1024-byte clusters.
uint64_t bytes_in_clusters(const std::string& dir, int depth) {
    if (depth > 64) return 0;  // a loop of mounts or links goes no deeper
    DIR* d = ::opendir(dir.c_str());
    if (!d) return 0;
    uint64_t used = 0;
    while (dirent* e = ::readdir(d)) {
        std::string_view n = e->d_name;
        if (n == "." || n == "..") continue;
        std::string full = dir + "/" + e->d_name;
        struct stat st;
        if (::lstat(full.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            used += bytes_in_clusters(full, depth + 1);
        } else if (S_ISREG(st.st_mode)) {
            uint64_t size = static_cast<uint64_t>(st.st_size);
            used += (size + CLUSTER_BYTES - 1) / CLUSTER_BYTES * CLUSTER_BYTES;
        }
    }
    ::closedir(d);
    return used;
}

} // namespace

RemovableAnswer drive_is_removable(char letter, std::string_view help_path) {
    std::string dir;
    DriveMap map;
    if (!drive_directory(letter, help_path, dir, map)) return RemovableAnswer::invalid_drive;
    bool removable = map.removable || device_is_removable(dir);
    if (removable) removable_seen = true;
    return removable ? RemovableAnswer::removable : RemovableAnswer::fixed;
}

bool drive_free_space(char letter, std::string_view help_path, DiskFree& out) {
    std::string dir;
    DriveMap map;
    out = {};
    if (!drive_directory(letter, help_path, dir, map)) return false;
    uint64_t free_bytes;
    if (map.has_size) {
        uint64_t used = bytes_in_clusters(dir, 0);
        free_bytes = used >= map.size ? 0 : map.size - used;
    } else {
        struct statvfs vfs;
        if (::statvfs(dir.c_str(), &vfs) != 0) return false;
        free_bytes = static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize;
    }
    if (free_bytes > MOST_FREE_BYTES) free_bytes = MOST_FREE_BYTES;
    out.clusters = static_cast<uint32_t>(free_bytes / CLUSTER_BYTES);
    out.bytes_per_sector = SECTOR_BYTES;
    out.sectors_per_cluster = CLUSTER_SECTORS;
    return true;
}

uint64_t sized_drive_free(const std::string& root, uint64_t size) {
    uint64_t used = bytes_in_clusters(root, 0);
    return used >= size ? 0 : size - used;
}

uint64_t sized_drive_limit(const std::string& root, uint64_t size, uint64_t length) {
    uint64_t own = (length + CLUSTER_BYTES - 1) / CLUSTER_BYTES * CLUSTER_BYTES;
    return own + sized_drive_free(root, size) / CLUSTER_BYTES * CLUSTER_BYTES;
}

void disk_reset() {
    con_flush();
    // Our streams write through to the system on every flush, and the
    // system's cache is the same for every reader, so nothing is stale. When
    // a drive is removable the user may take the medium out at the prompt
    // that follows: then what the system still holds is written to it.
    if (removable_seen) ::sync();
}

} // namespace yol
