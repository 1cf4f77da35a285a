// Feeds the pager arbitrary topic files and key scripts on the cell buffer.
// Input: one byte n, then n bytes of keys (0 and a scan code for an extended
// key), then the topic file. Large topics are grown from their bytes so that
// the window slides.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "platform/keyboard.h"
#include "platform/video.h"
#include "screen/viewer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::string path = [] {
        yol::video_detach_terminal();
        char tmpl[] = "/tmp/yol_pager_fuzz_XXXXXX";
        int fd = mkstemp(tmpl);
        if (fd < 0) std::abort();
        ::close(fd);
        return std::string(tmpl);
    }();
    if (size == 0) return 0;
    std::size_t nkeys = std::min<std::size_t>(data[0], size - 1);
    std::string keys(reinterpret_cast<const char*>(data + 1), nkeys);
    std::string topic(reinterpret_cast<const char*>(data + 1 + nkeys), size - 1 - nkeys);
    // A topic whose first byte is odd is repeated past two windows.
    if (!topic.empty() && (topic[0] & 1)) {
        std::string big;
        while (big.size() < 60000) big += topic;
        topic = big;
    }
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    std::fwrite(topic.data(), 1, topic.size(), f);
    std::fclose(f);
    yol::keyboard_script(keys);
    yol::show_topic_file(path.c_str(), "FUZZ", yol::work_area);
    if (yol::get_cursor_row() < 0 || yol::get_cursor_row() > 24) std::abort();
    return 0;
}
