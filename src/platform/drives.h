// Drive services: removable media and free space.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace yol {

enum class RemovableAnswer { removable, fixed, invalid_drive, query_failed };

// Whether the drive holds removable media. A mapped drive marked "removable"
// is; otherwise the OS is asked about the device under the drive's root (for
// C:, about the file system that holds `help_path`). Anything that cannot be
// told is fixed.
RemovableAnswer drive_is_removable(char letter, std::string_view help_path);

struct DiskFree {
    uint32_t clusters = 0;          // available clusters
    uint32_t bytes_per_sector = 0;
    uint32_t sectors_per_cluster = 0;
};

// Free space of the drive (for C:, of the directory of `help_path`). With
// ",size=BYTES" the drive is a disk of that size: free space is the size less
// what the files under its root occupy, in 512-byte sectors and 1024-byte
// clusters. Returns false when the drive is invalid.
bool drive_free_space(char letter, std::string_view help_path, DiskFree& out);

// How long a file of `length` bytes on the drive of `root`, sized `size`
// bytes, may grow: its own clusters and the free ones.
uint64_t sized_drive_limit(const std::string& root, uint64_t size, uint64_t length);
// The bytes free on the drive of `root`, sized `size` bytes.
uint64_t sized_drive_free(const std::string& root, uint64_t size);

// Writes out all buffered file data (the DOS disk reset).
void disk_reset();

} // namespace yol
