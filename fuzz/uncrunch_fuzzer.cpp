// The crunch decoder over arbitrary codes (the first byte is kept at 12, so
// that the run goes on past "<8> Fails"), and the crunch round trip: any
// packed stream crunches and decodes to what the stream itself expands to.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "codec/crunch.h"
#include "codec_fuzz.h"

using namespace codecfuzz;

namespace {

std::vector<uint16_t> table(CRUNCH_TABLE_SLOTS);

// The CRC of the bytes that the stored data expand to, or of the stream.
uint16_t expanded_crc(DosFile* stored, const std::string* stream) {
    unpack_tally.crc = 0;
    run_decoder = RunDecoder{};
    if (stream) {
        for (unsigned char c : *stream) run_decode_byte(c, nullptr);
    } else {
        garble_reset();
        uncrunch(*stored, nullptr, table.data());
    }
    return unpack_tally.crc;
}

void decode_arbitrary(const std::string& body) {
    static ScratchFile stored("uncrunch");
    std::string plain = "\x0C" + body;
    DosFile& in = stored.hold(garbled(plain));
    unpack_tally.bytes_left = static_cast<int32_t>(plain.size());
    expanded_crc(&in, nullptr);
    expect(dos_tell(in) == static_cast<int64_t>(plain.size()), "stored data not consumed");
}

void round_trip(const std::string& stream) {
    static ScratchFile stored("crunch");
    DosFile& out = stored.fresh();
    garble_reset();
    crunch_start(&out);
    for (unsigned char c : stream) crunch_byte(c, &out, table.data());
    int32_t size = crunch_close(&out);
    expect(dos_tell(out) == size, "crunch_close differs from the bytes written");
    dos_seek(out, 0, 0);
    unpack_tally.bytes_left = size;
    uint16_t decoded = expanded_crc(&out, nullptr);
    expect(decoded == expanded_crc(nullptr, &stream), "crunch round trip");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    use_password(data[0] & 1);
    std::string body(reinterpret_cast<const char*>(data + 1), size - 1);
    if (data[0] & 2)
        round_trip(body);
    else
        decode_arbitrary(body);
    return 0;
}
