// What the in-process fuzzers of whole commands share: a scratch directory as
// the current directory, the standard input and output on /dev/null, the
// run-wide state of the program put back before every input, and the guard
// that keeps damaged squeezed and crunched data off the decoders' fatal stops.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "codec/crunch.h"
#include "driver/dispatch.h"
#include "helpfile/entry.h"
#include "run/settings.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/video.h"
#include "workfiles/workfiles.h"

namespace fuzzstate {

using namespace yol;

// A fresh scratch directory, and the standard streams set for in-process
// runs; its path. Made once per process.
inline std::string make_scratch_directory(const char* tag) {
    std::string tmpl = "/tmp/yol_fuzz_" + std::string(tag) + "_XXXXXX";
    if (!mkdtemp(tmpl.data())) std::abort();
    int null = open("/dev/null", O_RDWR);
    if (null < 0) std::abort();
    // Messages go nowhere; a question meets the end of the input (the safe
    // answer); nothing is drawn on a terminal; no program is ever run.
    dup2(null, 0);
    dup2(null, 1);
    close(null);
    video_detach_terminal();
    unsetenv("COMSPEC");
    return tmpl;
}

// The scratch directory is the current one while an input runs, and only
// then: the fuzzer keeps its corpus and findings relative to its own.
struct InScratch {
    int home = -1;
    explicit InScratch(const std::string& dir) {
        home = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (home < 0 || chdir(dir.c_str()) != 0) std::abort();
    }
    ~InScratch() {
        if (fchdir(home) != 0) std::abort();
        close(home);
    }
    InScratch(const InScratch&) = delete;
    InScratch& operator=(const InScratch&) = delete;
};

// Removes everything in the current directory but `keep`.
inline void clear_directory(const std::string& dir, const std::string& keep = "") {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
        if (e.path().filename() == keep) continue;
        std::filesystem::remove_all(e.path(), ec);
    }
}

// The run-wide state as a run starts it (the program's own reset), and no
// keys typed ahead.
inline void reset_run_state() {
    begin_run();
    keyboard_script("");
}

// Every place where an entry of method 4 or 8 may begin (a byte 0x1A and
// that method byte) must give the decoder data it starts on without a fatal
// stop: a node count below 256, a first crunched byte of 12, and a stored
// size and a file long enough to hold them. `password` is the one in force
// (empty for none). A patch can land in the header of a later place, so the
// passes repeat until all hold; false when they do not settle.
inline bool guard_decoders(std::string& file, bool short_layout, const std::string& password) {
    const std::size_t header = short_layout ? SHORT_HEADER_SIZE : HEADER_SIZE;
    auto key = [&](std::size_t i) -> unsigned char {
        return password.empty() ? 0 : static_cast<unsigned char>(password[i % password.size()]);
    };
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(file[i]); };
    for (int pass = 0; pass < 8; ++pass) {
        bool changed = false;
        for (std::size_t p = 0; p + 1 < file.size(); ++p) {
            if (byte(p) != 0x1A || (byte(p + 1) != 4 && byte(p + 1) != 8)) continue;
            const std::size_t data = p + 2 + header;
            if (file.size() < data + 2) {
                file.resize(data + 2, '\0');
                changed = true;
            }
            const std::size_t size_at = p + 2 + OFF_STORED_SIZE;
            uint32_t stored = 0;
            for (int k = 3; k >= 0; --k) stored = (stored << 8) | byte(size_at + k);
            if (stored < 2) {
                file.replace(size_at, 4, std::string("\x02\x00\x00\x00", 4));
                changed = true;
            }
            if (byte(p + 1) == 4) {
                unsigned count = (byte(data) ^ key(0)) | (static_cast<unsigned>(byte(data + 1) ^ key(1)) << 8);
                if (count >= 256 || byte(data) == 0x1A) {
                    unsigned char low = static_cast<unsigned char>((byte(data) ^ key(0)) & 0x7F);
                    while (low == 0x1A || static_cast<unsigned char>(low ^ key(0)) == 0x1A) ++low;
                    file[data] = static_cast<char>(low ^ key(0));
                    file[data + 1] = static_cast<char>(key(1));  // high byte 0
                    changed = true;
                }
            } else if ((byte(data) ^ key(0)) != CRUNCH_MAX_BITS) {
                file[data] = static_cast<char>(CRUNCH_MAX_BITS ^ key(0));
                changed = true;
            }
        }
        if (!changed) return true;
    }
    return false;
}

} // namespace fuzzstate
