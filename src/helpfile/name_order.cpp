#include "helpfile/name_order.h"

#include <algorithm>
#include <cstdint>
#include <numeric>

namespace yol {

// Why the order of equal names can be had without running the exchange.
//
// Pass i of the exchange leaves at position i the first occurrence of the
// smallest name of positions i.., and moves only the names that were the
// smallest so far during the pass: each goes to where the next one stood.
// Take one name K given c times. Once the passes reach K, they take its
// copies in the order they then stand in, so that order is the answer.
// Before that, names greater than K never change where the copies of K stand
// among themselves and the smaller names, and of the smaller names only
// whether a name is smaller counts. Watching the copies of K and the smaller
// names only, each pass removes the first smaller name still there, and when
// copies of K stand in front of it, the first of those copies goes behind the
// others in front of it. So the copies in front of the next smaller name
// form a queue: a copy joins it at the back when the smaller names before it
// are gone, and each smaller name that goes moves the queue's front to its
// back. The answer is the queue once all smaller names are gone.
//
// The queue is kept as a ring with a head: joining at the back puts a copy
// just before the head, and d moves are the head moving d places. Where each
// copy stands in the ring follows from the places the copies joined at, in
// reverse: the last copy to join took its place for good, the one before it
// the place of that number among those left, and so on.

namespace {

// Counts over positions 0 .. n-1 (a Fenwick tree).
struct Counts {
    std::vector<uint32_t> tree;
    explicit Counts(std::size_t n) : tree(n + 1, 0) {}
    void add(std::size_t at, uint32_t v) {
        for (std::size_t i = at + 1; i < tree.size(); i += i & (~i + 1)) tree[i] += v;
    }
    // The sum over positions 0 .. at-1.
    uint32_t before(std::size_t at) const {
        uint32_t sum = 0;
        for (std::size_t i = at; i > 0; i -= i & (~i + 1)) sum += tree[i];
        return sum;
    }
    // The position where the sum from 0 reaches k + 1 (the k-th counted, from 0).
    std::size_t find(uint32_t k) const {
        std::size_t at = 0;
        std::size_t step = 1;
        while (step * 2 < tree.size()) step *= 2;
        for (; step > 0; step /= 2) {
            if (at + step < tree.size() && tree[at + step] <= k) {
                at += step;
                k -= tree[at];
            }
        }
        return at;
    }
};

// The order the exchange gives the c copies of one name. `copies` holds
// their positions in the batch, ascending; `smaller_before[p]` how many
// smaller names stand before position p, `smaller` how many there are in all.
// `out` receives the copies in their order.
void order_copies(std::span<const std::size_t> copies, std::span<const uint32_t> smaller_before, uint32_t smaller,
                  std::vector<std::size_t>& out) {
    std::size_t c = copies.size();
    std::vector<std::size_t> joined_at(c);
    std::size_t size = 0, head = 0;
    for (std::size_t i = 0; i < c; ++i) {
        joined_at[i] = size == 0 ? 0 : head;
        head = size == 0 ? 0 : head + 1;
        ++size;
        uint32_t next = i + 1 < c ? smaller_before[copies[i + 1]] : smaller;
        head = (head + (next - smaller_before[copies[i]])) % size;
    }
    Counts free_places(c);
    for (std::size_t i = 0; i < c; ++i) free_places.add(i, 1);
    std::vector<std::size_t> ring(c);
    for (std::size_t i = c; i-- > 0;) {
        std::size_t place = free_places.find(static_cast<uint32_t>(joined_at[i]));
        ring[place] = copies[i];
        free_places.add(place, static_cast<uint32_t>(-1));
    }
    for (std::size_t k = 0; k < c; ++k) out.push_back(ring[(head + k) % c]);
}

} // namespace

std::vector<std::size_t> exchange_sort_order(std::span<const std::string> names) {
    std::size_t n = names.size();
    // The positions by name, and the copies of one name by position.
    std::vector<std::size_t> by_name(n);
    std::iota(by_name.begin(), by_name.end(), 0);
    std::stable_sort(by_name.begin(), by_name.end(),
                     [&](std::size_t a, std::size_t b) { return names[a] < names[b]; });
    std::vector<uint32_t> rank(n);
    for (std::size_t k = 0, r = 0; k < n; ++k) {
        if (k > 0 && names[by_name[k]] != names[by_name[k - 1]]) r = k;
        rank[by_name[k]] = static_cast<uint32_t>(r);   // the number of smaller names
    }
    // How many smaller names stand before each position.
    std::vector<uint32_t> smaller_before(n);
    Counts seen(n);
    for (std::size_t p = 0; p < n; ++p) {
        smaller_before[p] = seen.before(rank[p]);
        seen.add(rank[p], 1);
    }
    std::vector<std::size_t> out;
    out.reserve(n);
    for (std::size_t k = 0; k < n;) {
        std::size_t end = k + 1;
        while (end < n && rank[by_name[end]] == rank[by_name[k]]) ++end;
        std::span<const std::size_t> copies(by_name.data() + k, end - k);
        if (copies.size() == 1) out.push_back(copies[0]);
        else order_copies(copies, smaller_before, rank[by_name[k]], out);
        k = end;
    }
    return out;
}

} // namespace yol
