// Method 4: a static Huffman code over the packed stream, tree stored first.
//
// Squeezed data: a node count N (16 bits, low byte first, 0 to 256), then N
// node records of two signed 16-bit children (for bit 0, then bit 1; node 0 is
// the root), then the code bits, filling each byte from bit 0 up and ending
// with the end symbol's code. A child of 0 or more is a node index; a negative
// child v is the leaf of the symbol -(v + 1), -257 being the end symbol.
#pragma once

#include <cstdint>

#include "codec/stages.h"
#include "platform/dosfile.h"

namespace yol {

inline constexpr int SQUEEZE_END = 256;     // the end symbol
inline constexpr int SQUEEZE_SYMBOLS = 257;
inline constexpr int SQUEEZE_NODES = 513;   // 257 leaves, then the inner nodes
inline constexpr int SQUEEZE_MAX_STORED_NODES = 256;
inline constexpr int SQUEEZE_MAX_CODE = 16; // longest code in bits

struct HuffNode {
    uint16_t weight;
    int16_t depth;      // height of the subtree below; 0 for a leaf
    int16_t left;       // child indices, -1 for none
    int16_t right;
};

// The encoder's tables; each thread that packs owns one.
struct SqueezeState {
    HuffNode node[SQUEEZE_NODES];
    uint32_t symbol_count[SQUEEZE_SYMBOLS];     // exact, for the size
    uint16_t code_bits[SQUEEZE_SYMBOLS];        // bit 0 is the first branch
    uint16_t code_length[SQUEEZE_SYMBOLS];
    int16_t root;
};

// What the walk of the tree does from one node over four bits of the code
// (the first lowest): the symbols it reaches (up to four), the node it stands
// on after them, and whether the data end there (the end symbol, or a child
// that is no node or no symbol), after the symbols before.
struct NibbleStep {
    uint8_t symbols[4];
    uint16_t node;
    uint8_t count;
    uint8_t stop;
};

// The decoder's tree and its table of steps, owned by the unpacker.
struct UnsqueezeState {
    int16_t node_count;
    int16_t child[SQUEEZE_MAX_STORED_NODES][2];
    int data_byte;
    int bits_used;      // bits of data_byte already taken; above 7 reads a new byte
    NibbleStep step[SQUEEZE_MAX_STORED_NODES][16];
};

// Encoder, in calling order.
void squeeze_clear(SqueezeState& s);

// Counts one packed-stream byte; -1 counts the end symbol. The weight
// saturates at 65535, the count is exact.
inline void squeeze_count(SqueezeState& s, int symbol) {
    int k = symbol < 0 ? SQUEEZE_END : symbol;
    HuffNode& leaf = s.node[k];
    if (leaf.weight != 0xFFFF) ++leaf.weight;
    ++s.symbol_count[k];
}

// Counts `n` more of a symbol at once, as n calls of squeeze_count would.
inline void squeeze_count_many(SqueezeState& s, int symbol, uint64_t n) {
    HuffNode& leaf = s.node[symbol];
    uint64_t w = leaf.weight + n;
    leaf.weight = static_cast<uint16_t>(w < 0xFFFF ? w : 0xFFFF);
    s.symbol_count[symbol] = static_cast<uint32_t>(s.symbol_count[symbol] + n);
}

// Counts the end symbol, builds the code (again with the weights scaled down
// while a code would exceed 16 bits) and returns the exact size of the
// squeezed data.
int64_t squeeze_build(SqueezeState& s);
// Writes the node count and the node records; returns the bytes written.
int32_t squeeze_write_tree(const SqueezeState& s, StoredOutput& out);
// Writes the tree and the codes of the file's packed stream, the file read
// and packed a block at a time; returns the bytes written.
int64_t squeeze_write_blocks(const SqueezeState& s, DosFile& file, StoredOutput& out);

// Decoder. unsqueeze_start reads the tree; false for a node count below 0 or
// above 256, which no walk can take.
bool unsqueeze_start(UnsqueezeState& u, StoredInput& in);
int unsqueeze_next(UnsqueezeState& u, StoredInput& in);   // 0..255, or -1 at the end

// The same walk four bits at a time, through a table made from the tree:
// the same symbols from the same stored bytes, none read past the one that
// ends the data. unsqueeze_make_steps makes the table for the tree read.
void unsqueeze_make_steps(UnsqueezeState& u);
template <class Emit>
void unsqueeze_stepped(const UnsqueezeState& u, StoredInput& in, Emit&& emit) {
    int node = 0;
    for (;;) {
        int c = get_stored(in);
        if (c < 0) return;
        const NibbleStep& low = u.step[node][c & 15];
        for (int k = 0; k < low.count; ++k) emit(low.symbols[k]);
        if (low.stop) return;
        const NibbleStep& high = u.step[low.node][c >> 4];
        for (int k = 0; k < high.count; ++k) emit(high.symbols[k]);
        if (high.stop) return;
        node = high.node;
    }
}

// Every symbol of the squeezed data after the tree, to `emit`. The table
// costs about what four bytes decoded bit by bit cost for each node, so
// short data go bit by bit.
template <class Emit>
void unsqueeze_each(UnsqueezeState& u, StoredInput& in, Emit&& emit) {
    int nodes = u.node_count > 0 ? u.node_count : 1;
    if (in.bytes_left >= 4 * nodes) {
        unsqueeze_make_steps(u);
        unsqueeze_stepped(u, in, emit);
    } else {
        for (int c; (c = unsqueeze_next(u, in)) >= 0;) emit(c);
    }
}

} // namespace yol
