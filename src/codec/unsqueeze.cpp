// The squeeze decoder: reads the stored tree, then walks it bit by bit, or
// twelve bits at a time through a table made from it.
#include "codec/squeeze.h"

#include "codec/stages.h"

namespace yol {

bool unsqueeze_start(UnsqueezeState& u, StoredInput& in) {
    int n = get_stored_word(in);
    if (n < 0 || n > SQUEEZE_MAX_STORED_NODES) return false;
    u.node_count = static_cast<int16_t>(n);
    // An empty tree decodes the end symbol at once.
    u.child[0][0] = u.child[0][1] = -(SQUEEZE_END + 1);
    for (int i = 0; i < n; ++i) {
        u.child[i][0] = static_cast<int16_t>(get_stored_word(in));
        u.child[i][1] = static_cast<int16_t>(get_stored_word(in));
    }
    u.bits_used = 8;
    return true;
}

namespace {

// A damaged tree (a child index at or beyond the node count, or a leaf below
// the end symbol's -257) ends the data as the end symbol would: the walk
// never leaves the table, and every step takes a bit, so a tree that loops
// ends with the stored data. The CRC check then reports the entry.
inline bool ends_data(int child, int limit) {
    return child >= limit ||            // no such node
           child < -SQUEEZE_END;        // the end symbol, or no such leaf
}

} // namespace

int unsqueeze_next(UnsqueezeState& u, StoredInput& in) {
    int limit = u.node_count > 0 ? u.node_count : 1;
    int index = 0;
    while (index >= 0) {
        if (u.bits_used > 7) {
            u.data_byte = get_stored(in);
            if (u.data_byte < 0) return -1;
            u.bits_used = 0;
        }
        index = u.child[index][(u.data_byte >> u.bits_used++) & 1];
        if (ends_data(index, limit)) return -1;
    }
    return -(index + 1);
}

int unsqueeze_walk_bits(const UnsqueezeState& u, uint64_t bits, int have, int& used) {
    int limit = u.node_count > 0 ? u.node_count : 1;
    int index = 0;
    for (used = 0; index >= 0; ++used) {
        if (used == have) return -2;
        index = u.child[index][(bits >> used) & 1];
        if (ends_data(index, limit)) {
            ++used;
            return -1;
        }
    }
    return -(index + 1);
}

void unsqueeze_make_steps(UnsqueezeState& u) {
    for (uint32_t pattern = 0; pattern < (1u << UNSQUEEZE_ROOT_BITS); ++pattern) {
        RootStep s{};
        int used = 0;
        while (s.count < 4) {
            int took = 0;
            int symbol = unsqueeze_walk_bits(u, pattern >> used, UNSQUEEZE_ROOT_BITS - used, took);
            if (symbol == -2) break;
            used += took;
            if (symbol == -1) {
                s.stop = 1;
                break;
            }
            s.symbols[s.count++] = static_cast<uint8_t>(symbol);
        }
        s.bits = static_cast<uint8_t>(used);
        u.step[pattern] = s;
    }
}

} // namespace yol
