// How a range is cut into jobs: the shapes of orders by the sieve against
// their factorizations, and the estimates that cut the large orders.

#include <abelian/primes.hpp>

#include "pipeline/job_planner.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <limits>

namespace abelian {
namespace {

constexpr std::int32_t int_max = std::numeric_limits<std::int32_t>::max();

/// The powerful part of n from its factorization: its prime powers with
/// an exponent of 2 or more.
std::int64_t powerful_part(const Factorization& factorization) {
    std::int64_t part = 1;
    for (std::size_t i = 0; i < factorization.size(); i += 2) {
        for (std::int32_t e = 0; factorization[i + 1] >= 2 && e < factorization[i + 1]; ++e) {
            part *= factorization[i];
        }
    }
    return part;
}

TEST(OrderShapes, AgreeWithTheFactorizationOfEveryOrder) {
    // Ranges that cross blocks, start inside one, and reach the largest
    // order, where the sieve's primes go up to the root of 2^31.
    struct Range {
        std::int32_t first;
        std::int32_t last;
    };
    constexpr std::int32_t largest = std::numeric_limits<std::int32_t>::max();
    for (const Range range : {Range{2, 3 * OrderShapes::block_orders + 17}, Range{123'457, 140'000},
                              Range{largest - 2'000, largest}}) {
        SCOPED_TRACE(::testing::Message() << range.first << " to " << range.last);
        OrderShapes shapes(range.last);
        PrimeTable table;
        Factorization factorization;
        for (std::int32_t n = range.first;; ++n) {
            factorize(n, table, factorization);
            ASSERT_EQ(shapes.types(n), type_count(factorization)) << n;
            ASSERT_EQ(shapes.powerful_part(n), powerful_part(factorization)) << n;
            if (n == range.last) {
                break;
            }
        }
    }
}

TEST(OrderShapes, OfHighPrimePowers) {
    struct Case {
        std::int32_t n;
        std::uint64_t types;
        std::int64_t powerful_part;
    };
    // p(19) = 490, p(6)^2 = 121, p(30) = 5604, p(2) p(2) p(1) = 4; below
    // 2 the shape of the trivial group.
    for (const Case c :
         {Case{1 << 19, 490, 1 << 19}, Case{1'000'000, 121, 1'000'000}, Case{1 << 30, 5604, 1 << 30},
          Case{2 * 9 * 25 * 7, 4, 225}, Case{2'147'483'647, 1, 1}, Case{1, 1, 1}, Case{0, 1, 1}}) {
        OrderShapes shapes(std::numeric_limits<std::int32_t>::max());
        EXPECT_EQ(shapes.types(c.n), c.types) << c.n;
        EXPECT_EQ(shapes.powerful_part(c.n), c.powerful_part) << c.n;
    }
}

TEST(EstimateOrder, CutsTheOrdersWithMoreTextThanAJobIntoJobsOfAJobsText) {
    constexpr double job_bytes = 256.0 * 1024;
    OrderShapes shapes(int_max);
    struct Case {
        std::int32_t n;
        bool cut;
    };
    // 2^15 and 2^16 have 176 and 231 types of several KiB; 2^19 has 490
    // types of hundreds of KiB, a few to a job. A squarefree order has one
    // type and 5 * 7^2 * 11 = 2,695 has 2 types of little text.
    for (const Case c : {Case{1 << 15, true}, Case{1 << 16, true}, Case{1 << 19, true},
                         Case{2 * 3 * 5 * 7 * 11, false}, Case{2'695, false}, Case{999'999, false}}) {
        SCOPED_TRACE(c.n);
        const OrderEstimate estimate = estimate_order(c.n, shapes, job_bytes);
        EXPECT_GT(estimate.bytes, 0.0);
        EXPECT_EQ(estimate.types > 0, c.cut);
        if (c.cut) {
            EXPECT_EQ(estimate.types, shapes.types(c.n));
            EXPECT_GE(estimate.types_per_job, 1U);
            EXPECT_LT(estimate.types_per_job, estimate.types);
            // No job of more than a job's text, unless it holds one type.
            const double per_type = estimate.bytes / estimate.types;
            EXPECT_TRUE(estimate.types_per_job == 1 || estimate.types_per_job * per_type <= job_bytes);
        }
    }
}

} // namespace
} // namespace abelian
