// The crunch coder of the packer (crunch_block, with its index of the strings
// held, looked up with or without a branch as the stretch before ran, the
// codes of each stretch packed into groups after its look-ups, the 5003-slot
// table made only once it can matter, the memo of where
// the table's probe from each first slot may start and, in blocks that follow
// one of long strings, the last pair of steps taken from each code one after
// the other and the count of strings continuing each code) against the
// byte-at-a-time coder that probes the 5003-slot table: for any packed stream,
// fed in blocks of any sizes, both write the same bytes, leave the same tables
// (once settled) and report the same size. The input is stretched into a
// stream long enough to fill the table and reach the ratio tests: the body
// repeated with a few bytes changed, over a chosen alphabet (a small one makes
// many strings of 0 bytes, whose slot a later string may take; 0x91 makes
// marker-like pairs). The stream reversed is then crunched as the next entry
// by the same block coder.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "codec/crunch.h"
#include "codec_fuzz.h"

using namespace codecfuzz;

namespace {

struct Result {
    std::string bytes;
    std::vector<uint16_t> codes;
    std::vector<int32_t> hash;
    CrunchState state;
    int32_t size = 0;
};

Result crunch_with(CrunchCoder& coder, std::string_view key, const std::string& stream,
                   const std::vector<std::size_t>& blocks, ScratchFile& file) {
    Result r;
    r.codes.assign(CRUNCH_TABLE_SLOTS, 0);
    DosFile& out = file.fresh();
    StoredOutput stored{&out, Garble{key}};
    crunch_start(coder, stored);
    if (blocks.empty()) {
        for (unsigned char c : stream) crunch_byte(coder, c, stored, r.codes.data());
    } else {
        const auto* p = reinterpret_cast<const unsigned char*>(stream.data());
        std::size_t at = 0;
        for (std::size_t k = 0; at < stream.size(); ++k) {
            std::size_t n = std::min(blocks[k % blocks.size()], stream.size() - at);
            crunch_block(coder, p + at, n, stored, r.codes.data());
            at += n;
        }
    }
    r.size = crunch_close(coder, stored);
    if (!blocks.empty()) crunch_settle(coder, r.codes.data());
    r.state = coder.state;
    int32_t* hash = crunch_hash_table(coder);
    r.hash.assign(hash, hash + CRUNCH_TABLE_SLOTS);
    r.bytes = contents(out);
    return r;
}

void compare(const Result& plain, const Result& fast) {
    expect_same_bytes(plain.bytes, fast.bytes, "crunched");
    expect(plain.size == fast.size, "crunched sizes differ");
    expect(plain.size == static_cast<int32_t>(plain.bytes.size()), "size differs from the bytes written");
    expect(plain.hash == fast.hash, "hash tables differ");
    // The codes of the strings held; a free slot keeps whatever code it had.
    for (int i = 0; i < CRUNCH_TABLE_SLOTS; ++i) {
        expect(plain.hash[i] < 0 || plain.codes[i] == fast.codes[i], "code tables differ");
    }
    expect(plain.state.next_code == fast.state.next_code && plain.state.code_width == fast.state.code_width &&
               plain.state.input_count == fast.state.input_count &&
               plain.state.best_ratio == fast.state.best_ratio && plain.state.next_check == fast.state.next_check,
           "coder states differ");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    std::string_view key = password(data[0] & 1);
    static const unsigned char ALPHABETS[] = {0xFF, 0x0F, 0x03, 0x01, 0x91, 0x90};
    unsigned char alphabet = ALPHABETS[(data[0] >> 1) % 6];
    int repeats = 1 + data[1] % 64;
    uint32_t seed = data[2] | (data[3] << 8);
    std::string body(reinterpret_cast<const char*>(data + 4), size - 4);
    if (body.empty()) body = "A";

    std::string stream;
    uint32_t rng = seed * 2654435761u + 1;
    for (int r = 0; r < repeats; ++r) {
        for (char ch : body) {
            rng = rng * 1103515245u + 12345u;
            unsigned char c = static_cast<unsigned char>(ch);
            if ((rng >> 24) < 8) c = static_cast<unsigned char>(rng >> 16);
            stream += static_cast<char>(c & alphabet);
        }
    }

    // Block sizes from the seed: single bytes, small odd sizes, whole runs.
    std::vector<std::size_t> blocks;
    for (int k = 0; k < 8; ++k) {
        rng = rng * 1103515245u + 12345u;
        std::size_t choice = (rng >> 16) % 4;
        blocks.push_back(choice == 0 ? 1 + (rng >> 20) % 2 : choice == 1 ? 1 + (rng >> 20) % 17 : choice == 2 ? 4096 : stream.size());
    }

    static ScratchFile plain_file("crunch_plain");
    static ScratchFile fast_file("crunch_fast");
    // A fresh coder for each form: nothing of an earlier input is in either.
    CrunchCoder plain_coder, fast_coder;
    expect(crunch_reserve(plain_coder) && crunch_reserve(fast_coder), "coder tables");
    Result plain = crunch_with(plain_coder, key, stream, {}, plain_file);
    Result fast = crunch_with(fast_coder, key, stream, blocks, fast_file);
    compare(plain, fast);
    // The next entry, through the block coder that crunched this one (its
    // tables and its choices of how to look strings up carried over), as a
    // fresh plain coder crunches it.
    std::string next(stream.rbegin(), stream.rend());
    CrunchCoder next_plain_coder;
    expect(crunch_reserve(next_plain_coder), "coder tables");
    std::rotate(blocks.begin(), blocks.begin() + 1, blocks.end());
    compare(crunch_with(next_plain_coder, key, next, {}, plain_file), crunch_with(fast_coder, key, next, blocks, fast_file));
    return 0;
}
