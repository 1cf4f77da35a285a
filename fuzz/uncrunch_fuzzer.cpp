// The crunch decoder over arbitrary codes (the first byte is kept at 12, so
// that the run goes on past "<8> Fails"), and the crunch round trip: any
// packed stream crunches and decodes to what the stream itself expands to.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "codec/crunch.h"
#include "codec_fuzz.h"

using namespace codecfuzz;

namespace {

// The CRC of what `stored` (crunched data, their width byte included)
// decodes to, and where the input stands after them.
uint16_t decoded_crc(std::string_view key, DosFile& stored, int32_t size) {
    std::vector<uint16_t> table(CRUNCH_TABLE_SLOTS);
    std::vector<unsigned char> suffix(UNCRUNCH_SUFFIX_BYTES);
    auto state = std::make_unique<UncrunchState>();
    auto sink = std::make_unique<UnpackSink>();
    StoredInput from{&stored, size, Garble{key}};
    expect(get_stored(from) == CRUNCH_MAX_BITS, "width byte");
    uncrunch(*state, from, *sink, table.data(), suffix.data());
    return sink->crc;
}

// The CRC of what a packed stream expands to.
uint16_t expanded_crc(const std::string& stream) {
    auto sink = std::make_unique<UnpackSink>();
    unpack_span(*sink, reinterpret_cast<const unsigned char*>(stream.data()), stream.size());
    unpack_flush(*sink);
    return sink->crc;
}

void decode_arbitrary(std::string_view key, const std::string& body) {
    static ScratchFile stored("uncrunch");
    std::string plain = "\x0C" + body;
    DosFile& in = stored.hold(garbled(plain, key));
    decoded_crc(key, in, static_cast<int32_t>(plain.size()));
    expect(dos_tell(in) == static_cast<int64_t>(plain.size()), "stored data not consumed");
}

void round_trip(std::string_view key, const std::string& stream) {
    static ScratchFile stored("crunch");
    std::vector<uint16_t> codes(CRUNCH_TABLE_SLOTS);
    CrunchCoder coder;
    expect(crunch_reserve(coder), "coder tables");
    DosFile& out = stored.fresh();
    StoredOutput to{&out, Garble{key}};
    crunch_start(coder, to);
    for (unsigned char c : stream) crunch_byte(coder, c, to, codes.data());
    int32_t size = crunch_close(coder, to);
    expect(dos_tell(out) == size, "crunch_close differs from the bytes written");
    dos_seek(out, 0, 0);
    expect(decoded_crc(key, out, size) == expanded_crc(stream), "crunch round trip");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    std::string_view key = password(data[0] & 1);
    std::string body(reinterpret_cast<const char*>(data + 1), size - 1);
    if (data[0] & 2)
        round_trip(key, body);
    else
        decode_arbitrary(key, body);
    return 0;
}
