// The unpacker over damaged entries: data packed by the whole packer (every
// method, with and without a password) and then damaged (bytes changed, the
// data cut short or run on) unpack without a fault, to a verdict, with the
// input standing after the stored data. The width byte of crunched data and
// the node count of squeezed data stay whole: damage there makes the fatal
// stop, as it must. The first byte chooses as for the round trip; the next
// two seed the damage.
#include <cstdint>
#include <string>

#include "fuzz_state.h"
#include "packer_fuzz.h"

using namespace packerfuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string dir = fuzzstate::make_scratch_directory("unpack_damaged");
    fuzzstate::InScratch here(dir);
    if (size < 3) return 0;
    Choice c = choice_of(data[0]);
    c.to_memory = true;
    use(c);
    uint32_t rng = (data[1] | data[2] << 8) * 2654435761u + 1;
    auto next = [&rng]() {
        rng = rng * 1103515245u + 12345u;
        return rng >> 8;
    };
    std::string input = data_of(data + 2, size - 2, c);

    static ScratchFile source("damaged_source");
    static ScratchFile help("damaged_help");
    static ScratchFile in_file("damaged_in");
    static ScratchFile out_file("damaged_out");
    DosFile& file = source.hold(input);
    PackedEntry e = pack(c, file, help);

    // What must stay for the decoder to start at all.
    std::size_t keep = e.method == 8 ? 1 : e.method == 4 ? 2 : 0;
    std::string stored = e.stored;
    if (stored.size() > keep) {
        for (uint32_t k = 0, n = 1 + next() % 8; k < n; ++k) {
            std::size_t at = keep + next() % (stored.size() - keep);
            stored[at] = static_cast<char>(stored[at] ^ (1 + next() % 255));
        }
    }
    switch (next() % 4) {
    case 0: stored.resize(keep + next() % (stored.size() - keep + 1)); break;   // cut short
    case 1: stored += std::string(1 + next() % 64, static_cast<char>(next())); break;   // runs on
    default: break;
    }
    std::string produced;
    unpack(e, stored, in_file, out_file, produced);
    return 0;
}
