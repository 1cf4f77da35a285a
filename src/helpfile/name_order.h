// The order in which an add places the files of a batch.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

namespace yol {

// The order of `names` by byte value (unsigned), given as the positions of
// the names in `names`: exactly the order that this exchange sort leaves,
//
//     for i in 0 .. n-1:  for j in i+1 .. n-1:  if name[i] > name[j]: swap(i, j)
//
// in O(n log n) instead of its n*n/2 comparisons. Names that differ come out
// sorted whatever the way; the exchange decides only the order among equal
// names, which the clean-up and the duplicates report of an add depend on.
std::vector<std::size_t> exchange_sort_order(std::span<const std::string> names);

} // namespace yol
