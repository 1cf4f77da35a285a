// The whole packer round trip: any data, packed by pack_entry with every
// method measured or one forced, with and without a password, into a file or
// a stream in memory, unpack to themselves with their CRC, and the entry's
// header says what was stored. The first byte chooses (see packer_fuzz.h).
#include <cstdint>
#include <string>

#include "fuzz_state.h"
#include "packer_fuzz.h"

using namespace packerfuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string dir = fuzzstate::make_scratch_directory("pack_round_trip");
    fuzzstate::InScratch here(dir);
    if (size == 0) return 0;
    Choice c = choice_of(data[0]);
    use(c);
    std::string input = data_of(data, size, c);

    static ScratchFile source("pack_source");
    static ScratchFile help("pack_help");
    static ScratchFile in_file("pack_in");
    static ScratchFile out_file("pack_out");
    DosFile& file = source.hold(input);
    PackedEntry e = pack(c, file, help);
    expect(c.forced == 0 || e.method == c.forced, "forced method not taken");
    expect(e.header.length == static_cast<int32_t>(input.size()), "length in the header");
    expect(c.forced != 0 || e.header.stored_size <= e.header.length, "stored larger than the file");

    std::string produced;
    expect(unpack(e, e.stored, in_file, out_file, produced) == 0, "round trip: CRC");
    codecfuzz::expect_same_bytes(input, produced, "round trip");
    return 0;
}
