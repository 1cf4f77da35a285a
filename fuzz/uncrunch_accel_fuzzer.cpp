// The crunch decoder of unpacking (uncrunch, copying strings from its window
// of recent output) against the one that walks every string's chain of
// prefixes (uncrunch_chain): for any stored data, crunched or arbitrary, whole
// or damaged, cut short by the end of the file or not, both produce the same
// bytes and CRC, stop at the same place and leave the input, the garbling and
// the run decoder in the same state.
//
// The first input byte chooses: bit 0 the password, bit 1 crunched data made
// from the rest (else the rest is the data as stored), bit 2 a stored size
// beyond the end of the file, bit 3 damage to crunched data, bits 4-5 the
// alphabet. Crunched data come from the rest stretched as the crunch coder's
// fuzzer does, with a stretch of noise in the middle, so that the
// dictionary fills, the ratio falls and resets follow.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "codec/crunch.h"
#include "codec_fuzz.h"
#include "reference/reference.h"

using namespace codecfuzz;

namespace {

struct Outcome {
    std::string bytes;
    uint16_t crc = 0;
    int32_t bytes_left = 0;
    int64_t end = 0;
    std::size_t garble_at = 0;
    RunDecoder run;
};

Outcome decode(bool chain, std::string_view key, const std::string& stored, int32_t size, ScratchFile& in_file,
               ScratchFile& out_file) {
    std::vector<uint16_t> table(CRUNCH_TABLE_SLOTS);
    std::vector<unsigned char> suffix(UNCRUNCH_SUFFIX_BYTES);
    auto state = std::make_unique<UncrunchState>();
    auto sink = std::make_unique<UnpackSink>();
    DosFile& in = in_file.hold(stored);
    DosFile& out = out_file.fresh();
    StoredInput from{&in, size, Garble{key}};
    sink->file = &out;
    Outcome o;
    // The width byte, which unpack_entry reads before the decoder starts.
    expect(get_stored(from) == CRUNCH_MAX_BITS, "width byte");
    if (chain)
        reference::uncrunch_chain(*state, from, *sink, table.data(), suffix.data());
    else
        uncrunch(*state, from, *sink, table.data(), suffix.data());
    o.crc = sink->crc;
    o.bytes_left = from.bytes_left;
    o.end = dos_tell(in);
    o.garble_at = from.garble.at;
    o.run = sink->run;
    o.bytes = contents(out);
    return o;
}

std::string crunched(std::string_view key, const std::string& stream, ScratchFile& file) {
    std::vector<uint16_t> codes(CRUNCH_TABLE_SLOTS);
    CrunchCoder coder;
    expect(crunch_reserve(coder), "coder tables");
    DosFile& out = file.fresh();
    StoredOutput stored{&out, Garble{key}};
    crunch_start(coder, stored);
    crunch_block(coder, reinterpret_cast<const unsigned char*>(stream.data()), stream.size(), stored, codes.data());
    crunch_close(coder, stored);
    return contents(out);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    std::string_view key = password(data[0] & 1);
    bool make = data[0] & 2;
    bool beyond = data[0] & 4;
    bool damage = data[0] & 8;
    static const unsigned char ALPHABETS[] = {0xFF, 0x0F, 0x03, 0x91};
    unsigned char alphabet = ALPHABETS[(data[0] >> 4) & 3];
    uint32_t rng = (data[2] | (data[3] << 8)) * 2654435761u + 1;
    auto next = [&rng]() {
        rng = rng * 1103515245u + 12345u;
        return rng >> 8;
    };
    std::string body(reinterpret_cast<const char*>(data + 4), size - 4);

    static ScratchFile in_file("uncrunch_in");
    static ScratchFile plain_out("uncrunch_chain");
    static ScratchFile fast_out("uncrunch_window");
    std::string stored;
    if (make) {
        if (body.empty()) body = "A";
        std::string stream;
        int repeats = 1 + data[1] % 64;
        for (int r = 0; r < repeats; ++r) {
            if (r == repeats / 2 && (data[1] & 0x40)) {
                for (uint32_t k = 0, n = 20000 + next() % 30000; k < n; ++k)
                    stream += static_cast<char>(next() & alphabet);
            }
            for (char ch : body) {
                unsigned char c = static_cast<unsigned char>(ch);
                if (next() % 32 == 0) c = static_cast<unsigned char>(next());
                stream += static_cast<char>(c & alphabet);
            }
        }
        stored = crunched(key, stream, in_file);
        if (damage) {
            for (int k = 0, n = 1 + static_cast<int>(next() % 4); k < n && stored.size() > 1; ++k) {
                std::size_t at = 1 + next() % (stored.size() - 1);
                stored[at] = static_cast<char>(stored[at] ^ (1 + next() % 255));
            }
            if (next() % 4 == 0) stored.resize(1 + next() % stored.size());
        }
    } else {
        stored = garbled("\x0C" + body, key);
    }
    // The first stored byte is 12 when ungarbled, or decoding stops at once.
    Garble first{key};
    stored[0] = static_cast<char>(garble_byte(first, 12));
    int32_t stored_size = static_cast<int32_t>(stored.size()) + (beyond ? 1 + static_cast<int32_t>(next() % 9000) : 0);

    Outcome plain = decode(true, key, stored, stored_size, in_file, plain_out);
    Outcome fast = decode(false, key, stored, stored_size, in_file, fast_out);
    expect_same_bytes(plain.bytes, fast.bytes, "decoded");
    expect(plain.crc == fast.crc, "CRCs differ");
    expect(plain.bytes_left == fast.bytes_left, "stored counts differ");
    expect(plain.end == fast.end, "input positions differ");
    expect(plain.garble_at == fast.garble_at, "garbling positions differ");
    expect(plain.run.after_marker == fast.run.after_marker && plain.run.last == fast.run.last, "run decoders differ");
    return 0;
}
