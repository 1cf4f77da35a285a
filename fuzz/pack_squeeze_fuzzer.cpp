// The packer's squeeze pass over helper threads against the plain squeeze
// writer (a symbol at a time over the plain run encoder): for a file made
// from the input, stretched over several of the pass's stretches so that
// runs, markers and codes of every length meet their marks, marked as the
// analysis marks it (and then grown, or not), both write the same bytes.
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "codec/squeeze.h"
#include "codec_fuzz.h"
#include "packer/squeeze_pass.h"
#include "reference/reference.h"

using namespace codecfuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    setenv("YOL_THREADS", "3", 1);
    std::string_view key = password(data[0] & 1);
    bool grow = data[0] & 2;
    std::size_t stretches = 4 + data[1] % 4;
    std::string body(reinterpret_cast<const char*>(data + 2), size - 2);

    // The body over and over, every copy a little changed, to the length.
    std::size_t length = stretches * static_cast<std::size_t>(SQUEEZE_STRETCH) + (data[0] >> 2) * 997;
    std::string file;
    file.reserve(length);
    for (uint32_t copy = 0; file.size() < length; ++copy) {
        for (char c : body) file += static_cast<char>(c ^ ((copy * 2654435761u >> 29) == 0 ? copy : 0));
    }
    file.resize(length);

    // Counted and marked as the analysis does, over blocks of 32 KiB.
    auto s = std::make_unique<SqueezeState>();
    squeeze_clear(*s);
    std::vector<StretchStart> marks;
    RunPacker packer;
    std::vector<unsigned char> packed(run_pack_room(32 * 1024));
    const auto* p = reinterpret_cast<const unsigned char*>(file.data());
    for (std::size_t at = 0;; at += 32 * 1024) {
        if (at % SQUEEZE_STRETCH == 0) marks.push_back(StretchStart{static_cast<int64_t>(at), packer});
        std::size_t n = at < file.size() ? std::min<std::size_t>(32 * 1024, file.size() - at) : 0;
        std::size_t m = n > 0 ? run_pack_block(packer, p + at, n, packed.data()) : run_pack_end(packer, packed.data());
        for (std::size_t i = 0; i < m; ++i) squeeze_count(*s, packed[i]);
        if (n == 0) break;
    }
    int64_t squeezed_size = squeeze_build(*s);
    if (grow) file += body + body;

    static ScratchFile source("pass_source");
    static ScratchFile plain_out("pass_plain");
    static ScratchFile pass_out("pass_threads");
    DosFile& src = source.hold(file);
    DosFile& plain = plain_out.fresh();
    StoredOutput plain_to{&plain, Garble{key}};
    int64_t plain_size = reference::squeeze_write(*s, src, plain_to);
    expect(grow || plain_size == squeezed_size, "the plain writer's size");

    dos_seek(src, 0, 0);
    DosFile& threads = pass_out.fresh();
    StoredOutput threads_to{&threads, Garble{key}};
    int64_t written = 0;
    expect(squeeze_write_stretches(*s, src, marks, threads_to, written), "the pass was not taken");
    expect(written == plain_size, "sizes differ");
    expect_same_bytes(contents(plain), contents(threads), "squeezed over threads");
    return 0;
}
