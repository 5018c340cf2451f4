// Partition stepper, type enumerator and selector enumerator against their
// worked sequences, and the counting properties they must have.

#include <abelian/enumerate.hpp>

#include "bounded_walks.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <vector>

namespace abelian {
namespace {

using testing::all_partitions;
using testing::enumerate_selectors_bounded;
using testing::enumerate_types_bounded;
using testing::walk_selectors;
using testing::walk_types;

// Each inner list holds every partition of e = 1 to 6 in visiting order, starting from the single
// part {e} and ending at e ones.
TEST(NextPartition, VisitsThePartitionsInReverseLexicographicOrder) {
    const std::vector<std::vector<Partition>> expected = {
        {{1}},
        {{2}, {1, 1}},
        {{3}, {2, 1}, {1, 1, 1}},
        {{4}, {3, 1}, {2, 2}, {2, 1, 1}, {1, 1, 1, 1}},
        {{5}, {4, 1}, {3, 2}, {3, 1, 1}, {2, 2, 1}, {2, 1, 1, 1}, {1, 1, 1, 1, 1}},
        {{6},
         {5, 1},
         {4, 2},
         {4, 1, 1},
         {3, 3},
         {3, 2, 1},
         {3, 1, 1, 1},
         {2, 2, 2},
         {2, 2, 1, 1},
         {2, 1, 1, 1, 1},
         {1, 1, 1, 1, 1, 1}},
    };
    // Entry i holds the partitions of e = i + 1, so the loop covers e = 1 to 6.
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const auto e = static_cast<std::int32_t>(i + 1);
        EXPECT_EQ(all_partitions(e), expected[i]) << "e = " << e;
    }
}

TEST(NextPartition, CountsArePartitionNumbersAndEveryStepDescends) {
    // These are the partition numbers p(1) to p(10), so e runs from 1 to 10 here.
    const std::vector<std::size_t> partition_numbers = {1, 2, 3, 5, 7, 11, 15, 22, 30, 42};
    for (std::size_t i = 0; i < partition_numbers.size(); ++i) {
        const auto e = static_cast<std::int32_t>(i + 1);
        const std::vector<Partition> visited = all_partitions(e);
        EXPECT_EQ(visited.size(), partition_numbers[i]) << "e = " << e;
        for (std::size_t k = 0; k < visited.size(); ++k) {
            const Partition& p = visited[k];
            EXPECT_EQ(std::accumulate(p.begin(), p.end(), 0), e);
            // Reading the parts backwards in non-decreasing order means each partition keeps its
            // parts in non-increasing order, so back() is its smallest part.
            EXPECT_TRUE(std::is_sorted(p.rbegin(), p.rend()));
            EXPECT_GE(p.back(), 1);
            // Each partition must compare strictly less than the one before it, which also rules
            // out any partition appearing twice.
            if (k > 0) {
                EXPECT_TRUE(std::lexicographical_compare(p.begin(), p.end(), visited[k - 1].begin(),
                                                         visited[k - 1].end()));
            }
        }
    }
}

// next_partition returns true only when it cannot step further, and then it leaves the partition
// as it was: the all-ones partition and the empty partition both wrap.
TEST(NextPartition, SingleSteps) {
    struct Case {
        Partition before;
        bool wrapped;
        Partition after;
    };
    // Trace of {5, 1, 1, 1}: the rightmost part above 1 is the 5, which becomes 4, and the
    // remaining sum of 4 is refilled with parts of at most 4, giving {4, 4}. Likewise {3, 1, 1}
    // becomes {2} plus 3 split into parts of at most 2, which is {2, 2, 1}.
    const std::vector<Case> cases = {
        {{1}, true, {1}},
        {{1, 1, 1, 1}, true, {1, 1, 1, 1}},
        {{}, true, {}},
        {{4}, false, {3, 1}},
        {{2, 2}, false, {2, 1, 1}},
        {{3, 3}, false, {3, 2, 1}},
        {{3, 1, 1}, false, {2, 2, 1}},
        {{2, 1, 1}, false, {1, 1, 1, 1}},
        {{5, 1, 1, 1}, false, {4, 4}},
    };
    for (const Case& c : cases) {
        Partition partition = c.before;
        EXPECT_EQ(next_partition(partition), c.wrapped) << ::testing::PrintToString(c.before);
        EXPECT_EQ(partition, c.after) << ::testing::PrintToString(c.before);
    }
}

// A factorization is a flat list of prime and exponent pairs, and a type holds one partition of
// each exponent. The first prime's partition changes fastest: for {2, 3, 3, 2} it runs through all
// 3 partitions of 3 before the partition of 2 steps. An empty factorization yields no types.
TEST(EnumerateTypes, ListsEveryTypeOnceInOdometerOrder) {
    struct Case {
        Factorization factorization;
        AbelianTypeList expected;
    };
    const std::vector<Case> cases = {
        {{2, 1}, {{{1}}}},
        {{2, 1, 3, 1}, {{{1}, {1}}}},
        {{2, 1, 3, 1, 5, 1}, {{{1}, {1}, {1}}}},
        {{2, 4}, {{{4}}, {{3, 1}}, {{2, 2}}, {{2, 1, 1}}, {{1, 1, 1, 1}}}},
        {{2, 3, 3, 2},
         {{{3}, {2}}, {{2, 1}, {2}}, {{1, 1, 1}, {2}}, {{3}, {1, 1}}, {{2, 1}, {1, 1}}, {{1, 1, 1}, {1, 1}}}},
        {{2, 3, 3, 1, 5, 1}, {{{3}, {1}, {1}}, {{2, 1}, {1}, {1}}, {{1, 1, 1}, {1}, {1}}}},
        {{3, 2, 5, 2}, {{{2}, {2}}, {{1, 1}, {2}}, {{2}, {1, 1}}, {{1, 1}, {1, 1}}}},
        {{}, {}},
    };
    for (const Case& c : cases) {
        AbelianTypeList types = {{{9, 9}}, {{1}}}; // stale content to be replaced
        // The test requires the bounded helper to report success before it compares the list.
        ASSERT_TRUE(enumerate_types_bounded(c.factorization, types));
        EXPECT_EQ(types, c.expected) << ::testing::PrintToString(c.factorization);
    }
}

TEST(EnumerateTypes, CountIsTheProductOfPartitionNumbers) {
    // 2^5 * 3^4 * 5^3 * 7^2 * 11: 7 * 5 * 3 * 2 * 1 types, all distinct.
    const Factorization factorization = {2, 5, 3, 4, 5, 3, 7, 2, 11, 1};
    AbelianTypeList types;
    ASSERT_TRUE(enumerate_types_bounded(factorization, types));
    EXPECT_EQ(types.size(), 210U);
    // Sorting a copy brings equal types next to each other, so adjacent_find finding nothing
    // proves all 210 types are distinct.
    AbelianTypeList sorted = types;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
}

TEST(TypeEnumerator, StartsAtTheCyclicTypeAndStopsAfterTheLast) {
    // The enumerator splits {2, 2, 3, 1} into its exponents and starts each prime at its
    // single-part partition. It goes on to exhaust the first prime's partitions before giving up,
    // and it signals the end by dropping prime_count to 0.
    TypeEnumerator enumerator({2, 2, 3, 1});
    EXPECT_EQ(enumerator.prime_count, 2);
    EXPECT_EQ(enumerator.exponents, (IntList{2, 1}));
    EXPECT_EQ(enumerator.partitions, (AbelianType{{2}, {1}}));
    enumerator.advance();
    EXPECT_EQ(enumerator.partitions, (AbelianType{{1, 1}, {1}}));
    EXPECT_EQ(enumerator.prime_count, 2);
    enumerator.advance();
    EXPECT_EQ(enumerator.prime_count, 0);
    EXPECT_EQ(walk_types({2, 2, 3, 1}), (AbelianTypeList{{{2}, {1}}, {{1, 1}, {1}}}));
}

TEST(TypeEnumerator, RestartWalksAnotherFactorizationFromItsFirstType) {
    // From a finished walk and from one stopped half way, with fewer and
    // with more primes than before.
    TypeEnumerator enumerator({2, 3, 3, 1, 5, 1});
    // One advance leaves the walk half done, so the first restart begins mid-walk. Each later
    // restart follows a walk the loop ran to its end.
    enumerator.advance();
    struct Case {
        Factorization factorization;
        AbelianTypeList expected;
    };
    const std::vector<Case> cases = {
        {{2, 2, 3, 1}, {{{2}, {1}}, {{1, 1}, {1}}}},
        {{3, 2}, {{{2}}, {{1, 1}}}},
        {{2, 1, 3, 2, 5, 1}, {{{1}, {2}, {1}}, {{1}, {1, 1}, {1}}}},
    };
    for (const Case& c : cases) {
        enumerator.restart(c.factorization);
        AbelianTypeList types;
        // The size guard stops collecting one type past the expected count, so an enumerator that
        // never finishes fails the comparison instead of looping forever.
        for (; enumerator.prime_count > 0 && types.size() <= c.expected.size(); enumerator.advance()) {
            types.push_back(enumerator.partitions);
        }
        EXPECT_EQ(types, c.expected) << ::testing::PrintToString(c.factorization);
    }
}

// A selector joins one flag per part across all primes. Each prime has exactly one 1, placed on
// the first part of a run of equal parts. For {3, 3, 2, 1, 1} the runs start at 0, 2 and 3, giving
// three selectors. As with types, the first prime's choice changes fastest.
TEST(EnumerateSelectors, ListsOneSelectorPerChoiceOfBlocks) {
    struct Case {
        AbelianType type;
        IntListList expected;
    };
    const std::vector<Case> cases = {
        {{{2, 1, 1}, {1}}, {{1, 0, 0, 1}, {0, 1, 0, 1}}},
        {{{3}, {2}}, {{1, 1}}},
        {{{2, 1}, {2}}, {{1, 0, 1}, {0, 1, 1}}},
        {{{1, 1, 1}, {2}}, {{1, 0, 0, 1}}},
        {{{3}, {1, 1}}, {{1, 1, 0}}},
        {{{2, 1}, {1, 1}}, {{1, 0, 1, 0}, {0, 1, 1, 0}}},
        {{{1, 1, 1}, {1, 1}}, {{1, 0, 0, 1, 0}}},
        {{{2, 1}, {2, 1}}, {{1, 0, 1, 0}, {0, 1, 1, 0}, {1, 0, 0, 1}, {0, 1, 0, 1}}},
        {{{3, 3, 2, 1, 1}}, {{1, 0, 0, 0, 0}, {0, 0, 1, 0, 0}, {0, 0, 0, 1, 0}}},
        {{{4, 2, 2, 1}, {3, 3}, {1}}, {{1, 0, 0, 0, 1, 0, 1}, {0, 1, 0, 0, 1, 0, 1}, {0, 0, 0, 1, 1, 0, 1}}},
        {{{2, 2}, {1, 1, 1}}, {{1, 0, 1, 0, 0}}},
        {{{1}}, {{1}}},
        {{}, {}},
    };
    for (const Case& c : cases) {
        IntListList selectors = {{7, 7, 7, 7, 7, 7, 7, 7}, {1}, {0}}; // stale content
        ASSERT_TRUE(enumerate_selectors_bounded(c.type, selectors));
        EXPECT_EQ(selectors, c.expected) << ::testing::PrintToString(c.type);
    }
}

TEST(SelectorEnumerator, FindsTheBlocksOfEveryPrime) {
    // For the first prime, the parts 2, 1, 1 form two runs starting at indices 0 and 1, and the
    // single part of the second prime forms one run at index 0. Every choice starts at 0, so the
    // first selector marks the first run of each prime.
    SelectorEnumerator enumerator(AbelianType{{2, 1, 1}, {1}});
    EXPECT_EQ(enumerator.part_counts, (IntList{3, 1}));
    EXPECT_EQ(enumerator.block_counts, (IntList{2, 1}));
    EXPECT_EQ(enumerator.block_starts, (IntListList{{0, 1}, {0}}));
    EXPECT_EQ(enumerator.choices, (IntList{0, 0}));
    EXPECT_EQ(enumerator.prime_count, 2);
    EXPECT_EQ(enumerator.build_selector(), (SelectorVector{1, 0, 0, 1}));
    enumerator.advance();
    EXPECT_EQ(enumerator.build_selector(), (SelectorVector{0, 1, 0, 1}));
    enumerator.advance();
    EXPECT_EQ(enumerator.prime_count, 0);
    EXPECT_EQ(walk_selectors({{2, 1, 1}, {1}}), (IntListList{{1, 0, 0, 1}, {0, 1, 0, 1}}));
}

// 2^6 * 3^4 * 5^2 gives 11 * 5 * 2 types. Each type's selectors are checked against the count, the
// one-mark-per-prime rule and distinctness.
TEST(EnumerateSelectors, CountIsTheProductOfBlockCountsWithOneMarkPerPrime) {
    AbelianTypeList types;
    ASSERT_TRUE(enumerate_types_bounded({2, 6, 3, 4, 5, 2}, types));
    IntListList selectors;
    for (const AbelianType& type : types) {
        ASSERT_TRUE(enumerate_selectors_bounded(type, selectors));
        std::size_t expected_count = 1;
        for (const Partition& partition : type) {
            IntList distinct = partition;
            // The parts are in non-increasing order, so equal values sit next to each other and
            // unique leaves one value per run; its size is that prime's number of choices.
            distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
            expected_count *= distinct.size();
        }
        ASSERT_EQ(selectors.size(), expected_count) << ::testing::PrintToString(type);
        for (const SelectorVector& selector : selectors) {
            // offset tracks where the current prime's flags begin inside the joined selector.
            std::size_t offset = 0;
            for (const Partition& partition : type) {
                const auto begin = selector.begin() + static_cast<std::ptrdiff_t>(offset);
                const auto end = begin + static_cast<std::ptrdiff_t>(partition.size());
                ASSERT_EQ(std::count(begin, end, 1), 1);
                const auto mark = static_cast<std::size_t>(std::find(begin, end, 1) - begin);
                // The mark must sit at a run start, either the first part or a part that differs
                // from the one before it.
                ASSERT_TRUE(mark == 0 || partition[mark] != partition[mark - 1]);
                offset += partition.size();
            }
        }
        IntListList sorted = selectors;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
    }
}

} // namespace
} // namespace abelian
