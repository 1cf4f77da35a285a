// The squeeze decoder over arbitrary trees and code bits (the node count is
// kept from 0 to 256, so that the run goes on past "Error 47"), bit by bit
// and four bits at a time, which must give the same symbols from the same
// stored bytes; and the squeeze round trip: any packed stream squeezes and
// decodes back to itself.
#include <cstdio>
#include <cstdlib>

#include "codec/squeeze.h"
#include "codec_fuzz.h"

using namespace codecfuzz;

namespace {

void decode_arbitrary(const std::string& body) {
    static ScratchFile stored("unsqueeze");
    std::string plain = body.size() < 2 ? body + std::string(2 - body.size(), '\0') : body;
    unsigned count = (static_cast<unsigned char>(plain[0]) | static_cast<unsigned char>(plain[1]) << 8) % 257;
    plain[0] = static_cast<char>(count & 0xFF);
    plain[1] = static_cast<char>(count >> 8);
    DosFile& in = stored.hold(garbled(plain));
    unpack_tally.bytes_left = static_cast<int32_t>(plain.size());
    garble_reset();
    unsqueeze_start(in);
    std::string by_bits;
    for (int c; (c = unsqueeze_next(in)) >= 0;) by_bits += static_cast<char>(c);
    // Every symbol takes at least one bit, so the walk is bounded by the data.
    expect(by_bits.size() <= plain.size() * 8, "more symbols than bits");
    int32_t left = unpack_tally.bytes_left;
    int64_t at = dos_tell(in);
    std::size_t garbled_to = garble_position;

    dos_seek(in, 0, 0);
    unpack_tally.bytes_left = static_cast<int32_t>(plain.size());
    garble_reset();
    unsqueeze_start(in);
    unsqueeze_make_steps();
    std::string by_steps;
    unsqueeze_stepped(in, [&](int c) { by_steps += static_cast<char>(c); });
    expect_same_bytes(by_bits, by_steps, "symbols four bits at a time");
    expect(unpack_tally.bytes_left == left && dos_tell(in) == at && garble_position == garbled_to,
           "four bits at a time read other stored bytes");
}

void round_trip(const std::string& file) {
    static ScratchFile source("squeeze_source");
    static ScratchFile stored("squeeze_stored");
    DosFile& src = source.hold(file);
    std::string packed;
    squeeze_clear();
    run_encoder.state = 0;
    for (int c; (c = run_encode_next(src)) >= 0;) {
        packed += static_cast<char>(c);
        squeeze_count(c);
    }
    int32_t size = squeeze_build();
    dos_seek(src, 0, 0);
    run_encoder.state = 0;
    garble_reset();
    DosFile& out = stored.fresh();
    expect(squeeze_write(src, &out) == size, "squeeze_write differs from squeeze_build");
    expect(dos_tell(out) == size, "size differs from the bytes written");
    dos_seek(out, 0, 0);
    unpack_tally.bytes_left = size;
    garble_reset();
    unsqueeze_start(out);
    std::string decoded;
    unsqueeze_each(out, [&](int c) { decoded += static_cast<char>(c); });
    expect(decoded == packed, "squeeze round trip");
    expect(unpack_tally.bytes_left == 0, "end symbol before the last byte");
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
