// The prime table at the largest 32-bit limit: 2^31 flags and about 400 MiB of
// primes. Slow, so it carries its own label.

#include <abelian/primes.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace abelian {
namespace {

TEST(PrimeTableLimit, ListsEveryPrimeUpToTheLargest32BitValue) {
    PrimeTable table;
    extend_prime_table(std::numeric_limits<std::int32_t>::max(), table);
    ASSERT_EQ(table.size(), 105'097'565U);
    EXPECT_EQ(table.front(), 2);
    EXPECT_EQ(table[1], 3);
    // The prime just below 2^31 - 1 is 2,147,483,629.
    EXPECT_EQ(table[table.size() - 2], 2'147'483'629);
    EXPECT_EQ(table.back(), 2'147'483'647);

    // A full table answers every later request without change, and a
    // factorization that needs no rebuild leaves it alone.
    const std::size_t size = table.size();
    extend_prime_table(std::numeric_limits<std::int32_t>::max(), table);
    Factorization result;
    factorize(std::numeric_limits<std::int32_t>::max() - 1, table, result);
    EXPECT_EQ(result, (Factorization{2, 1, 3, 2, 7, 1, 11, 1, 31, 1, 151, 1, 331, 1}));
    EXPECT_EQ(table.size(), size);
}

} // namespace
} // namespace abelian
