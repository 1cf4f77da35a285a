// The commands L, V, T and E over arbitrary help files, in-process, with the
// extracted files written into a scratch directory. The first byte picks the
// command and its modifiers; the rest is the help file. Damaged squeezed and
// crunched data are kept off the decoders' fatal stops (fuzz_state.h); every
// other input must end the command normally.
#include <cstdint>
#include <cstdio>
#include <string>

#include "commands/commands.h"
#include "fuzz_state.h"

using namespace fuzzstate;

namespace {
constexpr const char* HELP_FILE = "FUZZ.HLP";
constexpr const char* PASSWORD = "FUZZ";
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string dir = make_scratch_directory("commands");
    InScratch here(dir);
    if (size == 0) return 0;
    const uint8_t flags = data[0];
    std::string file(reinterpret_cast<const char*>(data + 1), size - 1);

    reset_run_state();
    settings.full_mode = true;
    settings.short_headers = flags & 4;
    settings.has_password = flags & 8;
    settings.password = settings.has_password ? PASSWORD : "";
    settings.show_warnings = !(flags & 32);
    settings.show_progress = !(flags & 64);
    settings.help_path = HELP_FILE;
    settings.temp_path = "FUZZ.$$$";
    // The file's first byte tells its layout, whatever modifier C says.
    bool short_layout = !file.empty() && file[0] == '\x1A';
    if (!guard_decoders(file, short_layout, settings.password)) return 0;

    std::FILE* f = std::fopen(HELP_FILE, "wb");
    if (!f) std::abort();
    std::fwrite(file.data(), 1, file.size(), f);
    std::fclose(f);

    std::filesystem::create_directory("SUB");
    Names names;
    if (flags & 16) {
        names.push_back("*.T?T");
        names.push_back("SUB\\*.*");
        names.push_back("NOSUCH");
    }
    switch (flags & 3) {
    case 0: settings.command = 'L'; list_entries(names); break;
    case 1: settings.command = 'V'; settings.verbose_listing = true; list_entries(names); break;
    case 2: settings.command = 'T'; test_entries(); break;
    default: settings.command = 'E'; extract_entries(names, 0); break;
    }
    con_flush();
    // Only the help file may have been written, and the extracted entries
    // beside it; nothing may stand outside the scratch directory.
    clear_directory(dir, HELP_FILE);
    return 0;
}
