// What the coders' fuzzers share: stored data put into a file that the
// decoders read through the usual streams, garbled first when a password is
// in force, so that the decoders see exactly the bytes the fuzzer chose. The
// coders keep their state in records the fuzzer owns: nothing carries over
// from one input to the next.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>

#include "codec/stages.h"
#include "platform/dosfile.h"

namespace codecfuzz {

using namespace yol;

// A scratch file of this process, rewritten for every input.
struct ScratchFile {
    std::string path;
    DosFile f;
    explicit ScratchFile(const char* tag) {
        std::random_device rd;
        path = (std::filesystem::temp_directory_path() /
                ("yol_fuzz_" + std::string(tag) + "_" + std::to_string(rd())))
                   .string();
    }
    ~ScratchFile() {
        if (dos_is_open(f)) dos_close(f);
        std::filesystem::remove(path);
    }
    // Replaces the contents and leaves the stream at the start.
    DosFile& hold(const std::string& data) {
        if (dos_is_open(f)) dos_close(f);
        dos_create(f, path);
        dos_write(f, data.data(), data.size());
        dos_seek(f, 0, 0);
        return f;
    }
    // An empty file to write into.
    DosFile& fresh() { return hold(std::string()); }
};

// The password of an input: none, or a fixed one.
// All that was written to a file, the stream left at its end.
inline std::string contents(DosFile& f) {
    dos_flush(f);
    dos_seek(f, 0, 0);
    std::string s;
    for (int c; (c = dos_getc(f)) >= 0;) s += static_cast<char>(c);
    return s;
}

inline std::string_view password(bool on) { return on ? "SECRET" : ""; }

// Garbles `plain` as the packer would store it under `key`.
inline std::string garbled(const std::string& plain, std::string_view key) {
    std::string out = plain;
    Garble g{key};
    for (char& c : out) c = static_cast<char>(garble_byte(g, static_cast<unsigned char>(c)));
    return out;
}

inline void expect(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "codec fuzz: %s\n", what);
        std::abort();
    }
}

// Aborts at the first byte where two outputs differ (naming `what`), then if
// their lengths differ.
inline void expect_same_bytes(const std::string& a, const std::string& b, const char* what) {
    std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        if (a[i] != b[i]) {
            std::fprintf(stderr, "%s byte %zu differs\n", what, i);
            std::abort();
        }
    }
    if (a.size() != b.size()) {
        std::fprintf(stderr, "%s lengths differ\n", what);
        std::abort();
    }
}

} // namespace codecfuzz
