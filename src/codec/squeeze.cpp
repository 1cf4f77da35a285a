// The squeeze encoder: symbol counts, the Huffman tree built over a heap, the
// codes limited to 16 bits, and the writer of the tree and the code bits.
#include "codec/squeeze.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "codec/stages.h"

namespace yol {

namespace {

// The heap holds each node as its weight, its depth and its index, in that
// order from the top bit down. Node a ranks above node b when it is heavier,
// or as heavy and deeper: when its entry without the index is the greater.
// The heap keeps the lowest-ranked node first, so the tree joins the two
// lightest nodes and, among equal weights, the shallower ones first.
inline uint64_t heap_entry(const HuffNode& n, int index) {
    return static_cast<uint64_t>(n.weight) << 32 | static_cast<uint64_t>(static_cast<uint16_t>(n.depth)) << 16 |
           static_cast<uint64_t>(index);
}

inline bool ranks_above(uint64_t a, uint64_t b) { return (a >> 16) > (b >> 16); }

inline int16_t heap_index(uint64_t e) { return static_cast<int16_t>(e & 0xFFFF); }

void sift_down(uint64_t* list, int t, int e) {
    for (;;) {
        int k = 2 * t + 1;
        if (k > e) return;
        if (k < e && ranks_above(list[k], list[k + 1])) ++k;   // on a tie the left child stays
        if (!ranks_above(list[t], list[k])) return;
        std::swap(list[t], list[k]);
        t = k;
    }
}

// Scales the leaf weights so that their sum fits under the ceiling `c`. All
// arithmetic is on wrapping 16-bit values: the overflow count is the number of
// leaves at which the running sum passes the ceiling.
void scale_weights(SqueezeState& s, uint16_t c) {
    HuffNode* node = s.node;
    uint16_t divisor;
    bool raised;
    do {
        uint16_t overflow = 0;
        uint16_t sum = 0;
        for (int i = 0; i < SQUEEZE_SYMBOLS; ++i) {
            if (node[i].weight > static_cast<uint16_t>(c - sum)) ++overflow;
            sum = static_cast<uint16_t>(sum + node[i].weight);
        }
        divisor = static_cast<uint16_t>(overflow + 1);
        raised = false;
        for (int i = 0; i < SQUEEZE_SYMBOLS; ++i) {
            if (node[i].weight != 0 && node[i].weight < divisor) {
                node[i].weight = divisor;
                raised = true;
            }
        }
    } while (raised);
    if (divisor > 1)
        for (int i = 0; i < SQUEEZE_SYMBOLS; ++i) node[i].weight = static_cast<uint16_t>(node[i].weight / divisor);
}

// Joins the listed leaves into a tree; returns its root.
int16_t build_tree(SqueezeState& s) {
    HuffNode* node = s.node;
    uint64_t list[SQUEEZE_SYMBOLS];
    int n = 0;
    for (int i = 0; i < SQUEEZE_SYMBOLS; ++i) {
        if (node[i].weight == 0) continue;
        node[i].depth = 0;
        list[n++] = heap_entry(node[i], i);
    }
    for (int t = (n - 2) / 2; t >= 0; --t) sift_down(list, t, n - 1);
    int16_t next_free = SQUEEZE_SYMBOLS;
    while (n > 1) {
        int16_t l = heap_index(list[0]);
        --n;
        list[0] = list[n];
        sift_down(list, 0, n - 1);
        int16_t r = heap_index(list[0]);
        HuffNode& joined = node[next_free];
        joined.left = l;
        joined.right = r;
        joined.weight = static_cast<uint16_t>(node[l].weight + node[r].weight);
        joined.depth = static_cast<int16_t>(std::max(node[l].depth, node[r].depth) + 1);
        list[0] = heap_entry(joined, next_free);
        ++next_free;
        sift_down(list, 0, n - 1);
    }
    return heap_index(list[0]);
}

// Gives each leaf below `index` its code; `reg` is the code register shared
// by the whole walk. False as soon as a leaf lies deeper than 16.
bool assign_codes(SqueezeState& s, int index, int level, uint16_t& reg) {
    const HuffNode& nd = s.node[index];
    if (nd.left < 0 && nd.right < 0) {
        if (level > SQUEEZE_MAX_CODE) return false;
        s.code_length[index] = static_cast<uint16_t>(level);
        s.code_bits[index] = static_cast<uint16_t>(reg & ((1u << level) - 1));
        return true;
    }
    // Bits at 16 and above do not exist in the register.
    uint16_t bit = level < 16 ? static_cast<uint16_t>(1u << level) : 0;
    if (nd.left >= 0) {
        reg = static_cast<uint16_t>(reg & ~bit);
        if (!assign_codes(s, nd.left, level + 1, reg)) return false;
    }
    if (nd.right >= 0) {
        reg = static_cast<uint16_t>(reg | bit);
        if (!assign_codes(s, nd.right, level + 1, reg)) return false;
    }
    return true;
}

// Number of node records stored: the inner nodes 257..root.
int stored_node_count(const SqueezeState& s) { return s.root >= SQUEEZE_SYMBOLS ? s.root - 256 : 0; }

// The stored form of child x: a leaf as -(x + 1), an inner node as the
// position of its record (records run from the root downwards).
int16_t child_code(const SqueezeState& s, int x) {
    return static_cast<int16_t>(x < SQUEEZE_SYMBOLS ? -(x + 1) : s.root - x);
}

void put_word(int v, StoredOutput& out) {
    put_stored(out, v & 0xFF);
    put_stored(out, (v >> 8) & 0xFF);
}

} // namespace

void squeeze_clear(SqueezeState& s) {
    for (HuffNode& nd : s.node) nd = HuffNode{0, 0, -1, -1};
    for (uint32_t& count : s.symbol_count) count = 0;
}

int64_t squeeze_build(SqueezeState& s) {
    squeeze_count(s, -1);
    uint16_t ceiling = 0xFFFF;
    for (;;) {
        scale_weights(s, ceiling);
        ceiling = static_cast<uint16_t>(ceiling >> 1);
        s.root = build_tree(s);
        for (uint16_t& length : s.code_length) length = 0;
        uint16_t reg = 0;
        if (assign_codes(s, s.root, 0, reg)) break;
    }
    // The bits are summed in 64 bits: in 32 they wrap past 512 MB of codes,
    // and a file of that size would be squeezed for a size it does not have.
    // The size may be more than an entry's header holds: the packer then
    // leaves squeezing out.
    uint64_t bits = 0;
    for (int i = 0; i < SQUEEZE_SYMBOLS; ++i) bits += static_cast<uint64_t>(s.symbol_count[i]) * s.code_length[i];
    uint64_t size = (bits + 7) / 8 + 4 * static_cast<uint64_t>(stored_node_count(s)) + 2;
    return static_cast<int64_t>(size);
}

int32_t squeeze_write_tree(const SqueezeState& s, StoredOutput& out) {
    int n = stored_node_count(s);
    put_word(n, out);
    for (int i = 0; i < n; ++i) {
        const HuffNode& nd = s.node[s.root - i];
        put_word(child_code(s, nd.left), out);
        put_word(child_code(s, nd.right), out);
    }
    return 2 + 4 * n;
}

std::size_t squeeze_code_span(const SqueezeState& s, SqueezeBits& b, const unsigned char* p, std::size_t n,
                              unsigned char* out) {
    uint64_t acc = b.acc;
    int acc_bits = b.bits;
    std::size_t k = 0;
    for (std::size_t i = 0; i < n; ++i) {
        // Fewer than 8 bits wait and a code has at most 16, so the whole
        // bytes are at most 2: all eight bytes of the accumulator are
        // stored (low byte first) and the whole ones kept.
        acc |= static_cast<uint64_t>(s.code_bits[p[i]]) << acc_bits;
        acc_bits += s.code_length[p[i]];
        unsigned char low_first[8];
        for (int j = 0; j < 8; ++j) low_first[j] = static_cast<unsigned char>(acc >> (8 * j));
        std::memcpy(out + k, low_first, 8);
        k += static_cast<std::size_t>(acc_bits >> 3);
        acc >>= acc_bits & ~7;
        acc_bits &= 7;
    }
    b.acc = acc;
    b.bits = acc_bits;
    return k;
}

std::size_t squeeze_code_end(const SqueezeState& s, SqueezeBits& b, unsigned char* out) {
    uint64_t acc = b.acc | static_cast<uint64_t>(s.code_bits[SQUEEZE_END]) << b.bits;
    int acc_bits = b.bits + s.code_length[SQUEEZE_END];
    std::size_t k = 0;
    while (acc_bits > 0) {
        out[k++] = static_cast<unsigned char>(acc);   // the high bits of the last are 0
        acc >>= 8;
        acc_bits -= 8;
    }
    b = SqueezeBits{};
    return k;
}

uint64_t squeeze_span_bits(const SqueezeState& s, const unsigned char* p, std::size_t n) {
    uint64_t bits = 0;
    for (std::size_t i = 0; i < n; ++i) bits += s.code_length[p[i]];
    return bits;
}

int64_t squeeze_write_blocks(const SqueezeState& s, DosFile& file, StoredOutput& out) {
    int64_t written = squeeze_write_tree(s, out);

    // The file is read and run-length packed a block at a time; the codes of
    // a packed block leave the accumulator as whole bytes into an output
    // block.
    constexpr std::size_t BLOCK = 16 * 1024;
    std::unique_ptr<unsigned char[]> source_bytes(new unsigned char[BLOCK]);
    std::unique_ptr<unsigned char[]> packed_bytes(new unsigned char[run_pack_room(BLOCK)]);
    unsigned char* source = source_bytes.get();
    unsigned char* packed = packed_bytes.get();
    std::unique_ptr<unsigned char[]> coded_bytes(new unsigned char[squeeze_code_room(run_pack_room(BLOCK))]);
    unsigned char* coded = coded_bytes.get();
    RunPacker packer;
    SqueezeBits bits;
    for (bool more = true; more;) {
        std::size_t got = dos_read(file, source, BLOCK);
        std::size_t m = got > 0 ? run_pack_block(packer, source, got, packed) : run_pack_end(packer, packed);
        more = got > 0;
        std::size_t k = squeeze_code_span(s, bits, packed, m, coded);
        if (!more) k += squeeze_code_end(s, bits, coded + k);
        put_stored_block(out, coded, k);
        written += static_cast<int64_t>(k);
    }
    return written;
}

} // namespace yol
