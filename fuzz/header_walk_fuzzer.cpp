// The preamble reader and the header walk over arbitrary help files, as L
// and V walk them: every byte sequence must end in the walk's messages.
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

#include "commands/commands.h"
#include "driver/dispatch.h"
#include "run/settings.h"
#include "helpfile/entry.h"
#include "platform/console.h"
#include "platform/dosfile.h"
#include "workfiles/workfiles.h"

using namespace yol;

namespace {
std::string scratch_file() {
    static std::string path = "/tmp/yol_fuzz_walk_" + std::to_string(getpid()) + ".HLP";
    return path;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Messages go to the standard output; keep them out of the fuzzer's log.
    std::FILE* null = std::fopen("/dev/null", "w");
    if (null) dup2(fileno(null), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    std::FILE* f = std::fopen(scratch_file().c_str(), "wb");
    if (!f) return 0;
    // The first byte picks modifier C (which the file's own layout
    // overrides) and the listing form.
    begin_run();
    settings.short_headers = data[0] & 1;
    settings.verbose_listing = data[0] & 2;
    settings.help_path = scratch_file();
    std::fwrite(data + 1, 1, size - 1, f);
    std::fclose(f);
    Names names;
    if (data[0] & 4) names.push_back("*.T?T");
    list_entries(names);
    con_flush();
    return 0;
}
