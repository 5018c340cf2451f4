// Sets of single rows: rows sorted as keys and shared rows merged, the cases
// left to the groups, and every way of sorting keys against std::sort.

#include <abelian/group.hpp>

#include "common/vector_instructions.hpp"
#include "engine/engine_cases.hpp"
#include "group/engine.hpp"
#include "group/engine/limits.hpp"
#include "group/engine/plan.hpp"
#include "group/engine/single_rows.hpp"
#include "group/engine/workspace.hpp"
#include "seed.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace abelian {
namespace {

using testing::PieceCollector;
using testing::plan_and_build_boxes;
using testing::reference_set;
using testing::Selection;
using testing::values_of;

TEST(EngineSingleRows, SortTheRowsAndMergeTheLowerBoxesOfASharedRow) {
    // Z/4 x Z/3 with both factors marked, codes x_2 + 4 * x_3: every row box
    // is a single row. The row 0 holds 1 and 2 (m_2 = 2 and 1, no 3 in the
    // order), the row 1 holds 4 and 7 (m_2 = 0 and 2), the row 2 holds 10.
    const Selection s = {{2, 2, 3, 1}, {{2}, {1}}, {1, 1}};
    ElementSetWorkspace workspace;
    const SelectorPlan plan = plan_and_build_boxes(s, EngineLimits{}, workspace);
    ASSERT_TRUE(plan.single_rows());
    ElementSetStorage& storage = workspace.storage();
    const std::size_t count = sort_single_rows(plan, EngineLimits{}, storage);
    ASSERT_EQ(count, 5U);
    std::vector<std::uint64_t> rows;
    for (std::size_t k = 0; k < count; ++k) {
        rows.push_back(storage.row_keys[k] >> 16);
    }
    EXPECT_EQ(rows, (std::vector<std::uint64_t>{0, 0, 1, 1, 2}));

    std::vector<std::vector<std::int32_t>> pieces;
    auto collect = [&pieces](std::int64_t offset, const std::int32_t* codes, std::size_t size) {
        pieces.emplace_back();
        for (std::size_t k = 0; k < size; ++k) {
            pieces.back().push_back(static_cast<std::int32_t>(offset + codes[k]));
        }
    };
    ASSERT_TRUE(emit_sorted_single_rows(plan, EngineLimits{}, storage, collect));
    EXPECT_EQ(pieces, (std::vector<std::vector<std::int32_t>>{{1, 2}, {4, 7}, {10}}));
}

TEST(EngineSingleRows, SortEveryRowWhereverItComesFrom) {
    // Sets of single rows that stay without groups: rows in any order of
    // their making, more than 64 of them, and a lower part wider than the
    // window, which matters only where rows are shared.
    struct Case {
        std::string what;
        Selection selection;
        EngineLimits limits;
        std::size_t rows;
    };
    const std::vector<Case> cases = {
        {"3150 = 2 * 3^2 * 5^2 * 7 with the 2 unmarked: 17 rows, the first made not the smallest",
         {{2, 1, 3, 2, 5, 2, 7, 1}, {{1}, {2}, {2}, {1}}, {0, 1, 1, 1}},
         {},
         17},
        {"242550 = 2 * 3^2 * 5^2 * 7^2 * 11: 107 rows",
         {{2, 1, 3, 2, 5, 2, 7, 2, 11, 1}, {{1}, {2}, {2}, {2}, {1}}, {1, 1, 1, 1, 1}},
         {},
         107},
        {"30 in windows of one position: a lower part of two codes, no row shared",
         {{2, 1, 3, 1, 5, 1}, {{1}, {1}, {1}}, {1, 1, 1}},
         {16384, 1U << 20, 4096, 1},
         7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Selection& s = c.selection;
        ElementSetWorkspace workspace;
        const SelectorPlan plan = plan_and_build_boxes(s, c.limits, workspace);
        ASSERT_TRUE(plan.single_rows());
        EXPECT_EQ(sort_single_rows(plan, c.limits, workspace.storage()), c.rows);
        PieceCollector pieces;
        visit_selector_elements(s.factorization, s.type, values_of(s), s.selector, workspace, pieces,
                                c.limits);
        EXPECT_EQ(pieces.codes, reference_set(s.factorization, s.type, s.selector));
        EXPECT_EQ(pieces.pieces, c.rows);
    }
}

TEST(EngineSingleRows, LeaveToTheGroupsWhatTheyCannotHoldWithinTheLimits) {
    // Each case stays with the groups, which give the set all the same.
    struct Case {
        std::string what;
        Selection selection;
        EngineLimits limits;
    };
    const std::vector<Case> cases = {
        {"shared rows, a lower part of 4 codes wider than a window of 2",
         {{2, 2, 3, 1}, {{2}, {1}}, {1, 1}},
         {64, 1024, 64, 2}},
        {"shared rows, a lower part of 4 codes beyond a merged budget of 2",
         {{2, 2, 3, 1}, {{2}, {1}}, {1, 1}},
         {64, 2, 64}},
        {"Z/4 x Z/5: only the first two sorted rows share a row, wider than a window of 2",
         {{2, 2, 5, 1}, {{2}, {1}}, {1, 1}},
         {64, 1024, 64, 2}},
        {"Z/121 x Z/13: the same with a lower part of two words, wider than a window of one",
         {{11, 2, 13, 1}, {{2}, {1}}, {1, 1}},
         {64, 1024, 64, 64}},
        {"Z/4 x Z/5: the same beyond a merged budget of 2", {{2, 2, 5, 1}, {{2}, {1}}, {1, 1}}, {64, 2, 64}},
        {"Z/8 x (Z/2)^3 x Z/3: a lower box of 8 codes split at lists of 2",
         {{2, 6, 3, 1}, {{3, 1, 1, 1}, {1}}, {1, 0, 0, 0, 1}},
         {2, 1024, 64}},
    };
    for (const Case& c : cases) {
        const Selection& s = c.selection;
        ElementSetWorkspace workspace;
        const SelectorPlan plan = plan_and_build_boxes(s, c.limits, workspace);
        ASSERT_TRUE(plan.single_rows()) << c.what;
        EXPECT_EQ(sort_single_rows(plan, c.limits, workspace.storage()), rows_left_to_groups) << c.what;
        PieceCollector pieces;
        visit_selector_elements(s.factorization, s.type, values_of(s), s.selector, workspace, pieces,
                                c.limits);
        EXPECT_EQ(pieces.codes, reference_set(s.factorization, s.type, s.selector)) << c.what;
        // The lower bitmap covers a window of lower codes, never the whole
        // lower part.
        const auto window_words = (window_over(plan.lower_size, c.limits) + 63) / 64;
        EXPECT_LE(workspace.storage().lower_bitmap.bits.size(), static_cast<std::size_t>(window_words))
            << c.what;
    }
}

TEST(EngineKeys, EveryWayOfSortingPutsKeysInOrder) {
    // Keys (row, index) as the rows make them: rows drawn from a range
    // narrow enough for repeats, distinct by their indexes, for every count
    // around the bounds where the ways change, and past the vector's limit.
    using Sort = void (*)(std::uint64_t*, std::size_t);
    std::vector<std::pair<std::string, Sort>> ways = {{"sort_keys", &sort_keys},
                                                      {"portable", &sort_keys_portable}};
#if ABELIAN_VECTOR_KERNELS
    if (vector_instructions_available()) {
        ways.emplace_back("vector ranks", &rank_keys_vector);
    }
#endif
    const std::uint32_t seed = testing::sample_seed();
    std::mt19937_64 random(seed);
    for (const auto& [way, sort] : ways) {
        for (const std::size_t count :
             {0U, 1U, 2U, 3U, 7U, 8U, 9U, 15U, 16U, 17U, 31U, 33U, 63U, 64U, 65U, 300U}) {
            if (way == "vector ranks" && count > max_single_rows) {
                continue;
            }
            for (const std::uint64_t rows : {std::uint64_t{1}, std::uint64_t{5}, std::uint64_t{1} << 40}) {
                std::vector<std::uint64_t> keys(count);
                for (std::size_t k = 0; k < count; ++k) {
                    keys[k] = (random() % rows) << 16 | k;
                }
                std::vector<std::uint64_t> expected = keys;
                std::sort(expected.begin(), expected.end());
                sort(keys.data(), keys.size());
                EXPECT_EQ(keys, expected) << way << ", " << count << " keys over " << rows << " rows, "
                                          << testing::replay_note(seed);
            }
        }
    }
}

} // namespace
} // namespace abelian
