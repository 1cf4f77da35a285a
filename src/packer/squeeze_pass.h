// The squeezed data of a large file, its stretches coded on helper threads.
#pragma once

#include <cstdint>
#include <vector>

#include "codec/squeeze.h"
#include "codec/stages.h"
#include "platform/dosfile.h"

namespace yol {

// The analysis marks the start of a stretch of the file every
// SQUEEZE_STRETCH bytes: where it lies, and the run packer there (a run held
// across the mark).
inline constexpr int64_t SQUEEZE_STRETCH = 128 * 1024;
struct StretchStart {
    int64_t at;
    RunPacker packer;
};

// Writes what squeeze_write_blocks writes for `file` (read from its start),
// the stretches read, packed and coded by helper threads, each from the
// bit where the ones before it end, and written in turn: the same bytes.
// False, with nothing written, where the file has too few stretches or the
// helpers cannot be had; `written` then stays as it was.
bool squeeze_write_stretches(const SqueezeState& s, DosFile& file, const std::vector<StretchStart>& stretches,
                             StoredOutput& out, int64_t& written);

} // namespace yol
