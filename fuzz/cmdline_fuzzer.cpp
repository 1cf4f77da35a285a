// The whole program in-process over arbitrary command lines: the input, cut
// at its zero bytes, is the argument list. It runs in a scratch directory that
// holds a small help file, a help file in the short layout and a few files to
// add, put back before every input, so that every command finds something to
// work on. Arguments that could reach outside the scratch directory (an
// absolute path, a drive, "..") are left out: the program writes where it is
// told, and this run must not tell it to write elsewhere.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "driver/dispatch.h"
#include "fuzz_state.h"
#include "helpfile/entry.h"

using namespace fuzzstate;

namespace {

constexpr std::size_t MAX_ARGS = 10;

void put(const char* name, const std::string& data) {
    std::FILE* f = std::fopen(name, "wb");
    if (!f) std::abort();
    std::fwrite(data.data(), 1, data.size(), f);
    std::fclose(f);
}

// A help file of stored entries, built by hand.
std::string help_file(bool short_layout) {
    std::string out = short_layout ? "" : "GUIDE.HLP 03/10/1990 12:00\r\n1\r\n0\r\n";
    const char* names[] = {"INTRO", "NOTES.TXT"};
    const char* texts[] = {"An introduction.\r\n", "Notes\r\nmore notes\r\n"};
    for (int i = 0; i < 2; ++i) {
        std::string text = texts[i];
        uint16_t crc = 0;
        for (unsigned char c : text) crc = crc16_update(crc, c);
        std::string header(short_layout ? SHORT_HEADER_SIZE : HEADER_SIZE, '\0');
        header.replace(0, std::string(names[i]).size(), names[i]);
        auto le = [&](int at, uint32_t v, int n) {
            for (int k = 0; k < n; ++k) header[at + k] = static_cast<char>(v >> (8 * k));
        };
        le(OFF_STORED_SIZE, static_cast<uint32_t>(text.size()), 4);
        le(OFF_DATE, (10 << 9) | (3 << 5) | 10, 2);
        le(OFF_CRC, crc, 2);
        le(OFF_LENGTH, static_cast<uint32_t>(text.size()), 4);
        if (!short_layout) le(OFF_PACKED_SIZE, static_cast<uint32_t>(text.size()), 4);
        out += "\x1A\x02" + header + text;
    }
    return out + std::string("\x1A\x00", 2);
}

// True when the argument stays inside the current directory. A path's
// leading blanks are skipped by the program, so " /X" names the root.
bool stays_here(const std::string& a) {
    if (a.find("..") != std::string::npos || a.find(':') != std::string::npos) return false;
    std::size_t start = a.find_first_not_of(" \t");
    return start == std::string::npos || (a[start] != '/' && a[start] != '\\');
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string dir = make_scratch_directory("cmdline");
    InScratch here(dir);
    static const std::string guide = help_file(false);
    static const std::string short_guide = help_file(true);

    std::vector<std::string> args{"yol"};
    std::string current;
    for (size_t i = 0; i <= size; ++i) {
        if (i == size || data[i] == 0) {
            args.push_back(current);
            current.clear();
            if (args.size() > MAX_ARGS) break;
        } else {
            current += static_cast<char>(data[i]);
        }
    }
    for (const std::string& a : args)
        if (!stays_here(a)) return 0;

    clear_directory(dir);
    put("GUIDE.HLP", guide);
    put("SHORT.HLP", short_guide);
    put("NEW.TXT", "A new topic.\r\n");
    put("RUNS.DAT", std::string(3000, 'r') + "tail");
    reset_run_state();

    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int status = yol_main(static_cast<int>(args.size()), argv.data());
    if (status < 0 || status > 255) std::abort();
    return 0;
}
