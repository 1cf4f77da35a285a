#include <gtest/gtest.h>

#include <numeric>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "helpfile/name_order.h"

using namespace yol;

namespace {

// The exchange sort whose order the batch of an add keeps: each element
// compared with each later one, the two exchanged when the earlier is
// greater. Gives the positions of the names in the order it leaves.
std::vector<std::size_t> by_exchange(const std::vector<std::string>& names) {
    std::vector<std::size_t> at(names.size());
    std::iota(at.begin(), at.end(), 0);
    for (std::size_t i = 0; i < at.size(); ++i)
        for (std::size_t j = i + 1; j < at.size(); ++j)
            if (names[at[i]] > names[at[j]]) std::swap(at[i], at[j]);
    return at;
}

TEST(ExchangeSortOrder, SmallCasesWhereRepeatedNamesChangePlaces) {
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"A"},
        {"B", "A", "B"},        // the copies of B keep their order
        {"B", "B", "A"},        // a smaller name behind both turns them round
        {"C", "B", "C", "A", "C", "B", "A"},
        {"\xE9", "Z", "\xE9", "a"},   // bytes compare unsigned
        {"X", "X", "X", "X"},
    };
    for (const auto& names : cases) EXPECT_EQ(exchange_sort_order(names), by_exchange(names));
    EXPECT_EQ(exchange_sort_order(std::vector<std::string>{"B", "B", "A"}), (std::vector<std::size_t>{2, 1, 0}));
}

TEST(ExchangeSortOrder, EqualsTheExchangeOnRandomBatchesWithRepeatedNames) {
    std::mt19937 rng(2024);
    for (int round = 0; round < 2000; ++round) {
        // Few distinct names, so that most repeat; now and then a long batch.
        std::size_t n = round % 100 == 0 ? 600 : rng() % 24;
        std::size_t distinct = 1 + rng() % (round % 3 == 0 ? 3 : 12);
        std::vector<std::string> names(n);
        for (std::string& name : names) name = "F" + std::to_string(rng() % distinct) + ".TXT";
        ASSERT_EQ(exchange_sort_order(names), by_exchange(names)) << "round " << round;
    }
}

} // namespace
