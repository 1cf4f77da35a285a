// A build tool, not part of the program: crunches a few megabytes of made-up
// data of the kinds help files hold (text, program-like binary, data full of
// run markers, long runs, noise) through the block coder, as the packer does,
// so that a build with the compiler's profile feedback lays the coder's
// branches out for them. Its counts steer only the compiler's choices: the
// coder writes the same bytes however it is laid out.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>
#include <vector>

#include "codec/crunch.h"
#include "codec/stages.h"

namespace {

using yol::CodeTable;

struct Noise {
    uint64_t s = 0x2545F4914F6CDD1Dull;
    uint32_t next() {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return static_cast<uint32_t>(s >> 16);
    }
    uint32_t below(uint32_t n) { return next() % n; }
};

constexpr std::string_view WORDS[] = {
    "the", "of", "and", "to", "a", "in", "help", "file", "entry", "is", "that", "for", "it", "with",
    "as", "topic", "press", "key", "screen", "command", "name", "data", "page", "line", "Esc",
    "diskette", "directory", "print", "install", "backup", "restore", "password", "method"};

void text(Noise& r, std::vector<unsigned char>& out, std::size_t size) {
    constexpr std::size_t n = std::size(WORDS);
    while (out.size() < size) {
        if (r.below(10) < 3) out.insert(out.end(), r.below(12), ' ');
        for (uint32_t k = 3 + r.below(12); k > 0; --k) {
            // Earlier words come more often.
            std::string_view w = WORDS[std::min(r.below(n), r.below(n))];
            out.insert(out.end(), w.begin(), w.end());
            out.push_back(k > 1 ? ' ' : '.');
        }
        out.push_back('\r');
        out.push_back('\n');
    }
    out.resize(size);
}

void binary(Noise& r, std::vector<unsigned char>& out, std::size_t size) {
    uint32_t counter = 0;
    while (out.size() < size) {
        uint32_t n = 16 + r.below(2000);
        switch (r.below(8)) {
        case 4: out.insert(out.end(), n, 0); break;
        case 5: out.insert(out.end(), n, 0xFF); break;
        case 6:
            for (uint32_t i = 0; i < n / 4; ++i, counter += 3) {
                for (int b = 0; b < 4; ++b) out.push_back(static_cast<unsigned char>(counter >> (8 * b)));
            }
            break;
        case 7:
            for (uint32_t i = 0; i < n; ++i) out.push_back(i % 3 == 0 ? static_cast<unsigned char>(r.next()) : 0x90);
            break;
        default:
            for (uint32_t i = 0; i < n; ++i) out.push_back(static_cast<unsigned char>(r.next()));
        }
    }
    out.resize(size);
}

void markers(Noise& r, std::vector<unsigned char>& out, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
        uint32_t x = r.below(256);
        out.push_back(x < 224 ? 0x90 : static_cast<unsigned char>(x));
    }
}

void runs(Noise& r, std::vector<unsigned char>& out, std::size_t size) {
    while (out.size() < size) out.insert(out.end(), 200 + r.below(4800), static_cast<unsigned char>(r.next()));
    out.resize(size);
}

void noise(Noise& r, std::vector<unsigned char>& out, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) out.push_back(static_cast<unsigned char>(r.next()));
}

// Packs and crunches `data` block by block, as the packer's analysis does.
void crunch_file(yol::CrunchCoder& coder, const std::vector<unsigned char>& data, uint16_t* code_table) {
    constexpr std::size_t BLOCK = 16 * 1024;
    std::vector<unsigned char> packed(yol::run_pack_room(BLOCK));
    yol::RunPacker packer;
    yol::StoredOutput nowhere;
    yol::crunch_start(coder, nowhere);
    for (std::size_t at = 0; at < data.size(); at += BLOCK) {
        std::size_t n = std::min(BLOCK, data.size() - at);
        std::size_t k = yol::run_pack_block(packer, data.data() + at, n, packed.data());
        yol::crunch_block(coder, packed.data(), k, nowhere, code_table);
    }
    std::size_t k = yol::run_pack_end(packer, packed.data());
    yol::crunch_block(coder, packed.data(), k, nowhere, code_table);
    yol::crunch_settle(coder, code_table);
    yol::crunch_close(coder, nowhere);
}

enum class Kind { text, binary, markers, runs, noise };

void make(Kind kind, Noise& r, std::vector<unsigned char>& out, std::size_t size) {
    out.clear();
    switch (kind) {
    case Kind::text: text(r, out, size); break;
    case Kind::binary: binary(r, out, size); break;
    case Kind::markers: markers(r, out, size); break;
    case Kind::runs: runs(r, out, size); break;
    case Kind::noise: noise(r, out, size); break;
    }
}

} // namespace

int main() {
    CodeTable table = yol::make_code_table();
    yol::CrunchCoder coder;
    if (!table || !yol::crunch_reserve(coder)) return 1;
    Noise r;
    std::vector<unsigned char> data;
    constexpr std::size_t MIB = 1 << 20;
    for (Kind kind : {Kind::text, Kind::binary, Kind::markers}) {
        make(kind, r, data, 6 * MIB);
        crunch_file(coder, data, table.get());
        // Small files too, where the coder's start counts.
        for (int i = 0; i < 64; ++i) {
            make(kind, r, data, 1024 + r.below(7168));
            crunch_file(coder, data, table.get());
        }
    }
    for (Kind kind : {Kind::runs, Kind::noise}) {
        make(kind, r, data, MIB);
        crunch_file(coder, data, table.get());
    }
    return 0;
}
