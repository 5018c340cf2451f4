// Prime table and factorization: the worked cases, how the table grows, and a
// comparison with plain trial division over a range.

#include <abelian/primes.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace abelian {
namespace {

bool is_prime_by_division(std::int64_t value) {
    if (value < 2) {
        return false;
    }
    for (std::int64_t d = 2; d * d <= value; ++d) {
        if (value % d == 0) {
            return false;
        }
    }
    return true;
}

PrimeTable primes_by_division(std::int32_t limit) {
    PrimeTable primes;
    for (std::int32_t i = 2; i <= limit; ++i) {
        if (is_prime_by_division(i)) {
            primes.push_back(i);
        }
    }
    return primes;
}

PrimeTable table_for(std::int32_t limit) {
    PrimeTable table;
    extend_prime_table(limit, table);
    return table;
}

struct SieveCase {
    std::int32_t limit;
    PrimeTable expected;
};

TEST(PrimeTable, BuildsEveryPrimeUpToTheLimitFromAnEmptyTable) {
    const std::vector<SieveCase> cases = {
        {10, {2, 3, 5, 7}},
        {2, {2}},
        {3, {2, 3}},
        {8, {2, 3, 5, 7}},
        {30, {2, 3, 5, 7, 11, 13, 17, 19, 23, 29}},
        {1, {}},
        {0, {}},
        {-1, {}},
        {std::numeric_limits<std::int32_t>::min(), {}},
    };
    for (const SieveCase& c : cases) {
        EXPECT_EQ(table_for(c.limit), c.expected) << "limit " << c.limit;
    }
}

TEST(PrimeTable, MatchesTrialDivisionAcrossWordAndSegmentBoundaries) {
    // Every limit up to 300 covers the small cases and the first word
    // boundaries; the others sit on both sides of a sieve segment.
    std::vector<std::int32_t> limits;
    for (std::int32_t limit = 0; limit <= 300; ++limit) {
        limits.push_back(limit);
    }
    for (const std::int32_t edge : {1 << 18, 1 << 19}) {
        limits.push_back(edge - 1);
        limits.push_back(edge);
        limits.push_back(edge + 1);
    }
    for (const std::int32_t limit : limits) {
        EXPECT_EQ(table_for(limit), primes_by_division(limit)) << "limit " << limit;
    }
}

TEST(PrimeTable, CountsKnownPrimeNumbers) {
    const PrimeTable million = table_for(1'000'000);
    EXPECT_EQ(million.size(), 78'498U);
    EXPECT_EQ(million.back(), 999'983);
    const PrimeTable fifty_thousand = table_for(50'000);
    EXPECT_EQ(fifty_thousand.size(), 5'133U);
    EXPECT_EQ(fifty_thousand.back(), 49'999);
}

TEST(PrimeTable, GrowsOnlyWhenAskedBeyondItsLastPrime) {
    struct Case {
        std::int32_t limit;
        PrimeTable expected;
    };
    const std::vector<Case> cases = {
        {7, {2, 3, 5, 7}},      {3, {2, 3, 5, 7}}, {8, {2, 3, 5, 7}}, {10, {2, 3, 5, 7}},
        {11, {2, 3, 5, 7, 11}}, {1, {2, 3, 5, 7}}, {0, {2, 3, 5, 7}}, {-9, {2, 3, 5, 7}},
    };
    for (const Case& c : cases) {
        PrimeTable table = {2, 3, 5, 7};
        extend_prime_table(c.limit, table);
        EXPECT_EQ(table, c.expected) << "limit " << c.limit;
    }
}

TEST(PrimeTable, ALimitAtItsLastPrimeKeepsTheTableAndItsStorage) {
    // Built for 100, whose last prime is 97, with room to spare.
    for (const std::int32_t limit : {97, 96, 2, 1, -5}) {
        PrimeTable table = table_for(100);
        table.reserve(table.size() + 10);
        const PrimeTable before = table;
        const std::int32_t* data = table.data();
        const std::size_t capacity = table.capacity();
        extend_prime_table(limit, table);
        EXPECT_EQ(table, before) << "limit " << limit;
        EXPECT_EQ(table.data(), data) << "limit " << limit;
        EXPECT_EQ(table.capacity(), capacity) << "limit " << limit;
    }
}

TEST(PrimeTable, RebuildKeepsThePrimesAlreadyListed) {
    PrimeTable table = table_for(100);
    const PrimeTable before = table;
    extend_prime_table(1000, table);
    ASSERT_GT(table.size(), before.size());
    EXPECT_EQ(PrimeTable(table.begin(), table.begin() + static_cast<std::ptrdiff_t>(before.size())), before);
    EXPECT_EQ(table.back(), 997);
}

/// What factorizing may do to the table: leave it as it is, or extend it,
/// keeping the primes it lists at their positions. How far an extension
/// reaches is the library's choice.
enum class TableAfter { unchanged, extended };

struct FactorCase {
    std::string table_name;
    PrimeTable table;
    std::int32_t n;
    Factorization expected;
    TableAfter table_after;
};

TEST(Factorize, WorkedCasesAndWhetherTheyExtendTheTable) {
    const PrimeTable small = {2, 3, 5, 7};
    const std::int32_t max = std::numeric_limits<std::int32_t>::max();
    constexpr TableAfter unchanged = TableAfter::unchanged;
    constexpr TableAfter extended = TableAfter::extended;
    const std::vector<FactorCase> cases = {
        {"[2,3,5,7]", small, 12, {2, 2, 3, 1}, unchanged},
        {"[2,3,5,7]", small, 360, {2, 3, 3, 2, 5, 1}, unchanged},
        {"[2,3,5,7]", small, 1024, {2, 10}, unchanged},
        {"[2,3,5,7]", small, 2, {2, 1}, unchanged},
        {"[2,3,5,7]", small, 49, {7, 2}, unchanged},
        {"[2,3,5,7]", small, 1, {}, unchanged},
        {"[2,3,5,7]", small, 0, {}, unchanged},
        {"[2,3,5,7]", small, -12, {}, unchanged},
        {"[2,3,5,7]", small, std::numeric_limits<std::int32_t>::min(), {}, unchanged},
        // Below 7 * 7 the leftover cofactor is known to be prime.
        {"[2,3,5,7]", small, 13, {13, 1}, unchanged},
        {"[2,3,5,7]", small, 47, {47, 1}, unchanged},
        {"[2,3,5,7]", small, 2310, {2, 1, 3, 1, 5, 1, 7, 1, 11, 1}, unchanged},
        // At or above 49 the table is too short to finish the division.
        {"[2,3,5,7]", small, 53, {53, 1}, extended},
        {"[2,3,5,7]", small, 106, {2, 1, 53, 1}, extended},
        {"[2,3,5,7]", small, 121, {11, 2}, extended},
        {"[2,3,5,7]", small, 143, {11, 1, 13, 1}, extended},
        {"empty", {}, 12, {2, 2, 3, 1}, extended},
        {"empty", {}, 1, {}, unchanged},
        {"empty", {}, -3, {}, unchanged},
        {"limit 20", table_for(20), 19, {19, 1}, unchanged},
        {"limit 50000", table_for(50'000), max, {max, 1}, unchanged},
    };
    for (const FactorCase& c : cases) {
        PrimeTable table = c.table;
        Factorization result;
        factorize(c.n, table, result);
        EXPECT_EQ(result, c.expected) << c.n << " with table " << c.table_name;
        if (c.table_after == TableAfter::unchanged) {
            EXPECT_EQ(table, c.table) << c.n << " with table " << c.table_name;
            continue;
        }
        ASSERT_GT(table.size(), c.table.size()) << c.n << " with table " << c.table_name;
        EXPECT_TRUE(std::equal(c.table.begin(), c.table.end(), table.begin()))
            << c.n << " with table " << c.table_name;
        EXPECT_EQ(table, primes_by_division(table.back())) << c.n << " with table " << c.table_name;
    }
}

TEST(Factorize, ReusedOutputHoldsOnlyTheNewResult) {
    PrimeTable table = {2, 3, 5, 7};
    Factorization result = {2, 3, 3, 2, 5, 1};
    factorize(2, table, result);
    EXPECT_EQ(result, (Factorization{2, 1}));
    factorize(1, table, result);
    EXPECT_TRUE(result.empty());
}

/// The prime powers of n by division by every integer in turn.
Factorization factors_by_division(std::int32_t n) {
    Factorization expected;
    std::int32_t rest = n;
    for (std::int32_t d = 2; d <= rest; ++d) {
        std::int32_t exponent = 0;
        while (rest % d == 0) {
            rest /= d;
            ++exponent;
        }
        if (exponent > 0) {
            expected.push_back(d);
            expected.push_back(exponent);
        }
    }
    return expected;
}

TEST(Factorize, AgreesWithTrialDivisionOverARange) {
    // One table shared by every call, starting short, as a caller would keep it.
    PrimeTable table = {2, 3, 5, 7};
    Factorization result;
    for (std::int32_t n = 2; n <= 20'000; ++n) {
        factorize(n, table, result);
        ASSERT_EQ(result, factors_by_division(n)) << "n = " << n;
    }
}

TEST(Factorize, AgreesWithTrialDivisionAcrossTheTablesOfSmallestFactors) {
    // Orders below 2^20 are read from tables of smallest factors, one for
    // every power of two from 2^12 on; at and past each bound the next one,
    // or trial division, takes over. The table of primes reaches past every
    // root here, so it must come back unchanged.
    const PrimeTable primes = table_for(2'000);
    PrimeTable table = primes;
    Factorization result;
    for (std::int32_t bound = 1 << 12; bound <= 1 << 20; bound *= 2) {
        for (std::int32_t n = bound - 300; n <= bound + 300; ++n) {
            factorize(n, table, result);
            ASSERT_EQ(result, factors_by_division(n)) << "n = " << n;
        }
    }
    // Every prime below 2^10 as the smallest factor, once and with
    // multiplicity, after a power of two and before a larger prime: each
    // is divided out by its own inverse modulo 2^32.
    for (const std::int32_t p : primes) {
        if (p >= 1'024) {
            break;
        }
        for (const std::int64_t n : {std::int64_t{p} * p, std::int64_t{p} * p * p, std::int64_t{12} * p * p,
                                     std::int64_t{p} * 1'031, std::int64_t{p} * p * p * 1'031}) {
            if (n < (1 << 20)) {
                factorize(static_cast<std::int32_t>(n), table, result);
                ASSERT_EQ(result, factors_by_division(static_cast<std::int32_t>(n))) << "n = " << n;
            }
        }
    }
    // A prime, a square of a prime and a power of two just below 2^20.
    for (const std::int32_t n : {1'048'573, 1'021 * 1'021, 1 << 19}) {
        factorize(n, table, result);
        EXPECT_EQ(result, factors_by_division(n)) << "n = " << n;
    }
    EXPECT_EQ(table, primes);
}

} // namespace
} // namespace abelian
