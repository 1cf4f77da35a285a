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

// What the walk of the tree does from the root over the next ROOT_BITS bits
// of the code (the first lowest), starting again at the root after each
// symbol: the symbols it completes (up to four), the bits they take, and
// whether the data end there (the end symbol, or a child that is no node or
// no symbol), at the last of those bits. No symbol and no end: the code is
// longer, and is walked bit by bit.
inline constexpr int UNSQUEEZE_ROOT_BITS = 12;
struct RootStep {
    uint8_t symbols[4];
    uint8_t count;
    uint8_t bits;
    uint8_t stop;
    uint8_t unused;
};

// The decoder's tree and its table of steps, owned by the unpacker.
struct UnsqueezeState {
    int16_t node_count;
    int16_t child[SQUEEZE_MAX_STORED_NODES][2];
    int data_byte;
    int bits_used;      // bits of data_byte already taken; above 7 reads a new byte
    RootStep step[1 << UNSQUEEZE_ROOT_BITS];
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

// The code bits of a stretch of the packed stream, gathered low bit first:
// those of a last byte not yet whole. A stretch may start `bits` bits into
// its first byte (those bits left 0, for the stretch before to fill).
struct SqueezeBits {
    uint64_t acc = 0;
    int bits = 0;
};

// The room squeeze_code_span needs for n packed bytes: a code takes up to
// 16 bits, and eight bytes are stored at a time.
inline constexpr std::size_t squeeze_code_room(std::size_t n) { return 2 * n + 16; }
// Codes n packed-stream bytes into `out`; returns the whole bytes written,
// the bits of a last partial byte left in `b`.
std::size_t squeeze_code_span(const SqueezeState& s, SqueezeBits& b, const unsigned char* p, std::size_t n,
                              unsigned char* out);
// The end symbol's code and the last partial byte (its high bits 0); returns
// the bytes written (at most 3).
std::size_t squeeze_code_end(const SqueezeState& s, SqueezeBits& b, unsigned char* out);
// The bits that n packed-stream bytes take.
uint64_t squeeze_span_bits(const SqueezeState& s, const unsigned char* p, std::size_t n);

// Decoder. unsqueeze_start reads the tree; false for a node count below 0 or
// above 256, which no walk can take.
bool unsqueeze_start(UnsqueezeState& u, StoredInput& in);
int unsqueeze_next(UnsqueezeState& u, StoredInput& in);   // 0..255, or -1 at the end

// The same walk a table step at a time, through a table made from the tree:
// the same symbols, with the stored data left as the walk bit by bit leaves
// them (the bytes read ahead are given back). unsqueeze_make_steps makes the
// table for the tree read. The symbols go to `emit` a step at a time, as
// emit(symbols, count): the four bytes at `symbols` may always be read, and
// the first `count` (0 to 4) are the step's symbols.
void unsqueeze_make_steps(UnsqueezeState& u);

// The walk bit by bit of one symbol from the root, over the bits of `bits`
// (the first lowest): the symbol, with `used` the bits it took; -1 where the
// data end at bit `used`, and -2 where more than `have` bits would be needed.
int unsqueeze_walk_bits(const UnsqueezeState& u, uint64_t bits, int have, int& used);

template <class Emit>
void unsqueeze_stepped(UnsqueezeState& u, StoredInput& in, Emit&& emit) {
    constexpr uint64_t ROOT_MASK = (1u << UNSQUEEZE_ROOT_BITS) - 1;
    uint64_t bits = 0;      // bits read and not yet walked, the next lowest
    int have = 0;
    bool ended = false;     // a read found no more stored data
    bool end_took_count = false;
    bool stopped = false;   // the walk ended the data
    for (;;) {
        // Three bytes ahead at most: a sound code (16 bits at most) is there.
        while (have < 24) {
            int32_t before = in.bytes_left;
            int c = get_stored(in);
            if (c < 0) {
                ended = true;
                end_took_count = in.bytes_left != before;
                break;
            }
            bits |= static_cast<uint64_t>(c) << have;
            have += 8;
        }
        if (ended) break;
        const RootStep& st = u.step[bits & ROOT_MASK];
        if (st.count != 0 || st.stop) {
            emit(st.symbols, st.count);
            bits >>= st.bits;
            have -= st.bits;
            if (st.stop) {
                stopped = true;
                break;
            }
            continue;
        }
        int used = 0;
        int symbol = unsqueeze_walk_bits(u, bits, have, used);
        if (symbol == -2) break;    // a damaged tree deeper than the bits read
        bits >>= used;
        have -= used;
        if (symbol == -1) {
            stopped = true;
            break;
        }
        const uint8_t one[4] = {static_cast<uint8_t>(symbol), 0, 0, 0};
        emit(one, 1);
    }
    // The whole bytes not walked go back (and the count a read at the end of
    // the file took). Unless the data ended, the walk bit by bit goes on from
    // the bits left of the last byte read, as it would have.
    unget_stored(in, have / 8, ended && end_took_count);
    if (stopped) return;
    int left = have % 8;
    u.bits_used = 8 - left;
    u.data_byte = static_cast<int>((bits << (8 - left)) & 0xFF);
    for (int c; (c = unsqueeze_next(u, in)) >= 0;) {
        const uint8_t one[4] = {static_cast<uint8_t>(c), 0, 0, 0};
        emit(one, 1);
    }
}

// Every symbol of the squeezed data after the tree, to `emit` as above. The
// table costs about what a few kilobytes decoded bit by bit cost, so short
// data go bit by bit.
template <class Emit>
void unsqueeze_each(UnsqueezeState& u, StoredInput& in, Emit&& emit) {
    if (in.bytes_left >= 4096) {
        unsqueeze_make_steps(u);
        unsqueeze_stepped(u, in, emit);
    } else {
        for (int c; (c = unsqueeze_next(u, in)) >= 0;) {
            const uint8_t one[4] = {static_cast<uint8_t>(c), 0, 0, 0};
            emit(one, 1);
        }
    }
}

} // namespace yol
