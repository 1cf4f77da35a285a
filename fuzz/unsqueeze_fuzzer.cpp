// The squeeze decoder over arbitrary trees and code bits (the node count is
// kept from 0 to 256, so that the run goes on past "Error 47"), bit by bit
// and twelve bits at a time, which must give the same symbols and leave the
// stored data, their position and their garbling the same; and the squeeze round trip: any packed stream squeezes (a
// block at a time as the packer does, the same bytes as the plain writer's)
// and decodes back to itself.
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "codec/squeeze.h"
#include "codec_fuzz.h"
#include "reference/reference.h"

using namespace codecfuzz;

namespace {

void decode_arbitrary(std::string_view key, const std::string& body) {
    static ScratchFile stored("unsqueeze");
    std::string plain = body.size() < 2 ? body + std::string(2 - body.size(), '\0') : body;
    unsigned count = (static_cast<unsigned char>(plain[0]) | static_cast<unsigned char>(plain[1]) << 8) % 257;
    plain[0] = static_cast<char>(count & 0xFF);
    plain[1] = static_cast<char>(count >> 8);
    DosFile& in = stored.hold(garbled(plain, key));
    auto u = std::make_unique<UnsqueezeState>();
    StoredInput bits{&in, static_cast<int32_t>(plain.size()), Garble{key}};
    expect(unsqueeze_start(*u, bits), "node count");
    std::string by_bits;
    for (int c; (c = unsqueeze_next(*u, bits)) >= 0;) by_bits += static_cast<char>(c);
    // Every symbol takes at least one bit, so the walk is bounded by the data.
    expect(by_bits.size() <= plain.size() * 8, "more symbols than bits");
    int64_t at = dos_tell(in);

    dos_seek(in, 0, 0);
    StoredInput steps{&in, static_cast<int32_t>(plain.size()), Garble{key}};
    expect(unsqueeze_start(*u, steps), "node count");
    unsqueeze_make_steps(*u);
    std::string by_steps;
    unsqueeze_stepped(*u, steps, [&](const uint8_t* symbols, int count) {
        by_steps.append(reinterpret_cast<const char*>(symbols), static_cast<std::size_t>(count));
    });
    expect_same_bytes(by_bits, by_steps, "symbols twelve bits at a time");
    expect(steps.bytes_left == bits.bytes_left && dos_tell(in) == at && steps.garble.at == bits.garble.at,
           "twelve bits at a time left other stored bytes");
}

void round_trip(std::string_view key, const std::string& file) {
    static ScratchFile source("squeeze_source");
    static ScratchFile stored("squeeze_stored");
    DosFile& src = source.hold(file);
    std::string packed;
    SqueezeState squeeze;
    squeeze_clear(squeeze);
    reference::RunEncoder encoder;
    for (int c; (c = reference::run_encode_next(encoder, src)) >= 0;) {
        packed += static_cast<char>(c);
        squeeze_count(squeeze, c);
    }
    int32_t size = squeeze_build(squeeze);
    DosFile& out = stored.fresh();
    // The program's writer, a block at a time, against the plain one.
    dos_seek(src, 0, 0);
    StoredOutput to{&out, Garble{key}};
    expect(squeeze_write_blocks(squeeze, src, to) == size, "squeeze_write_blocks differs from squeeze_build");
    expect(dos_tell(out) == size, "size differs from the bytes written");
    std::string blocks(static_cast<std::size_t>(size), '\0');
    dos_seek(out, 0, 0);
    dos_read(out, blocks.data(), blocks.size());
    static ScratchFile plain_stored("squeeze_plain");
    DosFile& plain_out = plain_stored.fresh();
    dos_seek(src, 0, 0);
    StoredOutput plain_to{&plain_out, Garble{key}};
    expect(reference::squeeze_write(squeeze, src, plain_to) == size, "the plain writer's size");
    std::string plain(static_cast<std::size_t>(size), '\0');
    dos_seek(plain_out, 0, 0);
    dos_read(plain_out, plain.data(), plain.size());
    expect_same_bytes(plain, blocks, "squeezed a block at a time");

    dos_seek(out, 0, 0);
    auto u = std::make_unique<UnsqueezeState>();
    StoredInput from{&out, size, Garble{key}};
    expect(unsqueeze_start(*u, from), "node count");
    std::string decoded;
    unsqueeze_each(*u, from, [&](const uint8_t* symbols, int count) {
        decoded.append(reinterpret_cast<const char*>(symbols), static_cast<std::size_t>(count));
    });
    expect(decoded == packed, "squeeze round trip");
    expect(from.bytes_left == 0, "end symbol before the last byte");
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
