// The steps of the structured engine one by one: the plan of each exponent,
// the lower boxes split into lists and outer progressions, the row groups,
// and the emission in pieces under limits tight enough that small orders take
// every path that only huge sets take by default.

#include <abelian/enumerate.hpp>
#include <abelian/group.hpp>
#include <abelian/primes.hpp>

#include "group/engine.hpp"
#include "seed.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <numeric>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace abelian {
namespace {

struct Selection {
    Factorization factorization;
    AbelianType type;
    SelectorVector selector;
};

PlaceValues values_of(const Selection& s) {
    CyclicOrders orders;
    PlaceValues values;
    cyclic_orders(s.factorization, s.type, orders);
    place_values(orders, values);
    return values;
}

ElementSet reference_set(const Factorization& factorization, const AbelianType& type,
                         const SelectorVector& selector) {
    CyclicOrders orders;
    PlaceValues values;
    cyclic_orders(factorization, type, orders);
    place_values(orders, values);
    CoorderTable coorders;
    coorder_table(orders, values, coorders);
    ElementSet set;
    matching_elements(orders, values, coorders, selector, set);
    return set;
}

/// Plans a selection in `workspace` and builds its lower boxes.
SelectorPlan plan_and_build_boxes(const Selection& s, const EngineLimits& limits,
                                  ElementSetWorkspace& workspace) {
    ElementSetStorage& storage = workspace.storage();
    prepare_tables(s.factorization, storage);
    SelectorPlan plan;
    plan_selector(s.factorization, s.type, values_of(s), s.selector, storage, plan);
    build_lower_boxes(plan, limits, storage);
    return plan;
}

/// Collects the codes of pieces and checks that they keep increasing.
struct PieceCollector {
    std::vector<std::int32_t> codes;
    std::size_t pieces = 0;
    std::size_t largest = 0;

    void operator()(std::int64_t offset, const std::int32_t* lower_codes, std::size_t count) {
        ASSERT_GT(count, 0U);
        largest = std::max(largest, count);
        for (std::size_t k = 0; k < count; ++k) {
            const auto code = static_cast<std::int32_t>(offset + lower_codes[k]);
            ASSERT_TRUE(codes.empty() || codes.back() < code) << "code " << code << " after " << codes.back();
            codes.push_back(code);
        }
        ++pieces;
    }
};

/// Every set of every type of each of `orders`, through the visitor under
/// each of `limit_cases`, against the reference; one workspace for all, so
/// that what a call leaves behind must not disturb the next.
void expect_every_set_of_orders(const std::vector<std::int32_t>& orders,
                                const std::vector<EngineLimits>& limit_cases) {
    PrimeTable table;
    Factorization factorization;
    AbelianTypeList types;
    IntListList selectors;
    ElementSetWorkspace workspace;
    for (const std::int32_t n : orders) {
        factorize(n, table, factorization);
        enumerate_types(factorization, types);
        for (const AbelianType& type : types) {
            const PlaceValues values = values_of({factorization, type, {}});
            enumerate_selectors(type, selectors);
            for (const SelectorVector& selector : selectors) {
                const ElementSet expected = reference_set(factorization, type, selector);
                for (const EngineLimits& limits : limit_cases) {
                    PieceCollector pieces;
                    visit_selector_elements(factorization, type, values, selector, workspace, pieces, limits);
                    ASSERT_EQ(pieces.codes, expected)
                        << "n = " << n << ", type " << ::testing::PrintToString(type) << ", selector "
                        << ::testing::PrintToString(selector) << ", block " << limits.block_codes
                        << ", window " << limits.window;
                }
            }
        }
    }
}

/// The same for every order from 2 to `last`.
void expect_every_set_through_limits(std::int32_t last, const std::vector<EngineLimits>& limit_cases) {
    std::vector<std::int32_t> orders(static_cast<std::size_t>(last - 1));
    std::iota(orders.begin(), orders.end(), 2);
    expect_every_set_of_orders(orders, limit_cases);
}

TEST(EnginePlan, EachExponentBoxHoldsTheSetsElementsOfThatOrder) {
    // In a p-group the box of m holds the set's elements of order p^m; its
    // size is the product of its progression counts.
    const std::vector<Selection> cases = {
        {{2, 5}, {{3, 2}}, {1, 0}},       {{2, 5}, {{3, 2}}, {0, 1}}, {{2, 6}, {{3, 2, 1}}, {0, 0, 1}},
        {{3, 5}, {{2, 2, 1}}, {1, 0, 0}}, {{5, 3}, {{2, 1}}, {0, 1}}, {{2, 7}, {{4, 1, 1, 1}}, {1, 0, 0, 0}},
    };
    ElementSetWorkspace workspace;
    for (const Selection& s : cases) {
        const SelectorPlan plan = plan_and_build_boxes(s, EngineLimits{}, workspace);
        CyclicOrders orders;
        cyclic_orders(s.factorization, s.type, orders);
        const PlaceValues values = values_of(s);
        CoorderTable coorders;
        coorder_table(orders, values, coorders);
        const std::int32_t n = values.back();
        std::vector<std::int64_t> of_order(static_cast<std::size_t>(n) + 1, 0);
        for (const std::int32_t code : reference_set(s.factorization, s.type, s.selector)) {
            ++of_order[static_cast<std::size_t>(n / coorders[static_cast<std::size_t>(code)])];
        }
        std::int64_t power = 1;
        for (std::int32_t m = 1; power * s.factorization[0] <= n; ++m) {
            power *= s.factorization[0];
            const std::int64_t planned = m <= plan.primes[0].marked_part ? plan.exponent(0, m).size : 0;
            EXPECT_EQ(planned, of_order[static_cast<std::size_t>(power)])
                << ::testing::PrintToString(s.type) << " " << ::testing::PrintToString(s.selector)
                << ", m = " << m;
        }
    }
}

TEST(EngineLowerBoxes, SplitLargeBoxesIntoAListAndOuterProgressions) {
    struct Case {
        Selection selection;
        std::size_t block_codes;
    };
    const std::vector<Case> cases = {
        {{{2, 8}, {{4, 2, 1, 1}}, {1, 0, 0, 0}}, 4}, // whole digits, then a split one
        {{{2, 10}, {{5, 5}}, {1, 0}}, 8},            // one progression of 32: 8 inside, 4 outside
        {{{3, 6}, {{2, 2, 2}}, {1, 0, 0}}, 10},      // 9 * 9 for m = 2: the second digit stays outside
        {{{3, 5}, {{3, 2}}, {1, 0}}, 2},             // a list of at least one prime's worth
        {{{5, 4}, {{2, 2}}, {0, 1}}, 1},
        {{{2, 9}, {{3, 3, 3}}, {0, 0, 1}}, 16384}, // no split at all
    };
    ElementSetWorkspace workspace;
    std::size_t split_boxes = 0;
    for (const Case& c : cases) {
        const Selection& s = c.selection;
        const SelectorPlan plan = plan_and_build_boxes(s, {c.block_codes, 0, 64}, workspace);
        ElementSetStorage& storage = workspace.storage();
        LowerBoxReader reader(storage, plan, {c.block_codes, 0, 64});
        for (std::int32_t m0 = 1; m0 <= plan.primes[0].marked_part; ++m0) {
            const ExponentPlan& exponent = plan.exponent(0, m0);
            std::vector<std::int32_t> combinations;
            for_each_code(
                0, plan.progressions.data() + exponent.first, exponent.count,
                [&](std::int64_t code) { combinations.push_back(static_cast<std::int32_t>(code)); });
            PieceCollector box;
            reader.emit(static_cast<std::size_t>(m0), 0, box);
            EXPECT_EQ(box.codes, combinations) << ::testing::PrintToString(s.type) << ", m0 = " << m0;
            const LowerBox& lower = storage.lower_boxes[static_cast<std::size_t>(m0)];
            EXPECT_LE(lower.block_count,
                      std::max<std::size_t>(c.block_codes, static_cast<std::size_t>(plan.lower_prime)));
            split_boxes += lower.outer_count > 0 ? 1 : 0;
        }
        reader.release();
    }
    EXPECT_GE(split_boxes, 6U);
}

/// The number of codes of one lower box.
std::int64_t box_size(const ElementSetStorage& storage, std::size_t index) {
    const LowerBox& box = storage.lower_boxes[index];
    std::int64_t size = 0;
    for (std::size_t k = box.first_member; k < box.first_member + box.member_count; ++k) {
        size += box_size(storage, storage.members[k].box);
    }
    if (box.member_count != 0) {
        return size;
    }
    size = static_cast<std::int64_t>(box.block_count);
    for (std::size_t d = box.first_outer; d < box.first_outer + box.outer_count; ++d) {
        size *= storage.outer_progressions[d].count;
    }
    return size;
}

TEST(EngineRowGroups, CoverTheSetOnceForEveryTypeUpTo500) {
    // Rows times lower codes over all groups is the planned size; under
    // tight limits, with lists and merged boxes of every kind.
    PrimeTable table;
    Factorization factorization;
    AbelianTypeList types;
    IntListList selectors;
    ElementSetWorkspace workspace;
    const EngineLimits limits{2, 6, 64};
    for (std::int32_t n = 2; n <= 500; ++n) {
        factorize(n, table, factorization);
        enumerate_types(factorization, types);
        for (const AbelianType& type : types) {
            enumerate_selectors(type, selectors);
            for (const SelectorVector& selector : selectors) {
                const SelectorPlan plan =
                    plan_and_build_boxes({factorization, type, selector}, limits, workspace);
                ElementSetStorage& storage = workspace.storage();
                collect_row_groups(plan, limits, storage);
                std::int64_t covered = 0;
                for (const RowGroup& group : storage.groups) {
                    std::int64_t rows = 1;
                    for (std::size_t d = 0; d < group.progression_count; ++d) {
                        rows *= storage.row_progressions[group.first_progression + d].count;
                    }
                    covered += rows * box_size(storage, group.lower_box);
                }
                ASSERT_EQ(covered, planned_set_size(plan))
                    << "n = " << n << ", type " << ::testing::PrintToString(type) << ", selector "
                    << ::testing::PrintToString(selector);
            }
        }
    }
}

TEST(EngineEmission, TightLimitsGiveTheSameSetsInIncreasingPieces) {
    // Every lower box split, merged boxes read from the bitmap (all of them,
    // or those past a small budget), pieces of at most 64 codes.
    expect_every_set_through_limits(
        700, {{2, 0, 64, window_positions, 512, 0}, {8, 24, 64, window_positions, 512, 0}});
}

TEST(EngineEmission, KeepsItsListsWithinTheLimits) {
    // Z/4 x (Z/2)^15 with the Z/4 marked: 2^16 codes, in two lower boxes of
    // 2^15 that share the one row. The lists stay within a list per box and
    // the merged budget.
    Selection s = {{2, 17}, {{2}}, {1}};
    s.type[0].resize(16, 1);
    s.selector.resize(16, 0);
    const EngineLimits limits{64, 256, 64};
    ElementSetWorkspace workspace;
    std::int64_t emitted = 0;
    visit_selector_elements(
        s.factorization, s.type, values_of(s), s.selector, workspace,
        [&emitted](std::int64_t, const std::int32_t*, std::size_t count) {
            emitted += static_cast<std::int64_t>(count);
        },
        limits);
    EXPECT_EQ(emitted, 65'536);
    EXPECT_LE(workspace.storage().lower_used, 1 + 2 * limits.block_codes + limits.merged_codes);
}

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
    }
}

TEST(EngineEmission, AVisitorThatThrowsLeavesTheWorkspaceUsable) {
    // The visitor gives up after the first piece, with bitmaps marked and
    // walks stopped halfway; the next calls start afresh.
    struct Case {
        std::string what;
        Selection selection;
        EngineLimits limits;
    };
    const std::vector<Case> cases = {
        {"Z/8 x Z/2 x Z/3 x Z/3: rows in boxes of three, merged lower boxes read from the bitmap",
         {{2, 4, 3, 2}, {{3, 1}, {1, 1}}, {1, 0, 1, 0}},
         {2, 0, 64}},
        {"2^10: a merged lower box of 168 codes, cut short in its windows of 16 codes",
         {{2, 10}, {{4, 3, 2, 1}}, {1, 0, 0, 0}},
         {2, 0, 64, 16}},
        {"486 = 2 * 3^5: the rows of five groups, cut short in the first of their windows of 100 rows",
         {{2, 1, 3, 5}, {{1}, {2, 2, 1}}, {1, 1, 0, 0}},
         {2, 0, 64, 100, 0, 0}},
        {"486 = 2 * 3^5: the same rows sorted, cut short after the first",
         {{2, 1, 3, 5}, {{1}, {2, 2, 1}}, {1, 1, 0, 0}},
         {2, 0, 64, 100, 512, 0}},
        {"486 = 2 * 3^5: the same codes marked whole, cut short after the first piece of 64",
         {{2, 1, 3, 5}, {{1}, {2, 2, 1}}, {1, 1, 0, 0}},
         {2, 0, 64}},
        {"Z/4 x Z/3 with both factors marked: single rows, the row 0 shared, cut short after it",
         {{2, 2, 3, 1}, {{2}, {1}}, {1, 1}},
         {}},
    };
    for (const Case& c : cases) {
        const Selection& s = c.selection;
        ElementSetWorkspace workspace;
        std::size_t pieces = 0;
        EXPECT_THROW(visit_selector_elements(
                         s.factorization, s.type, values_of(s), s.selector, workspace,
                         [&pieces](std::int64_t, const std::int32_t*, std::size_t) {
                             if (++pieces == 2) {
                                 throw std::runtime_error("stop");
                             }
                         },
                         c.limits),
                     std::runtime_error)
            << c.what;
        ElementSet set;
        selector_elements(s.factorization, s.type, values_of(s), s.selector, set, workspace);
        EXPECT_EQ(set, reference_set(s.factorization, s.type, s.selector)) << c.what;
        PieceCollector again;
        visit_selector_elements(s.factorization, s.type, values_of(s), s.selector, workspace, again,
                                c.limits);
        EXPECT_EQ(again.codes, set) << c.what;
    }
}

struct WalkCase {
    std::string what;
    std::int64_t base;
    std::vector<std::int64_t> inner; // offsets of the innermost run, increasing
    std::vector<Progression> outer;  // ascending digits
};

/// The positions of a walk, straight from its digits: step t of the odometer
/// written in mixed radix, the first outer digit lowest.
std::vector<std::int64_t> walk_positions(const WalkCase& c) {
    std::int64_t steps = 1;
    for (const Progression& digit : c.outer) {
        steps *= digit.count;
    }
    std::vector<std::int64_t> positions;
    for (std::int64_t t = 0; t < steps; ++t) {
        std::int64_t start = c.base;
        std::int64_t rest = t;
        for (const Progression& digit : c.outer) {
            start += rest % digit.count * digit.stride;
            rest /= digit.count;
        }
        for (const std::int64_t offset : c.inner) {
            positions.push_back(start + offset);
        }
    }
    return positions;
}

TEST(EngineWalks, StopAtEveryEndAndGoOnWhereTheyStopped) {
    const std::vector<WalkCase> cases = {
        {"one progression", 5, {0, 3, 6, 9}, {}},
        {"one position", 10, {0}, {}},
        {"a progression with gaps between its steps", 1, {0, 1}, {{4, 3}, {24, 2}}},
        {"a list inside two progressions", 0, {0, 2, 3, 7}, {{8, 2}, {32, 3}}},
        {"digits that fill their range", 0, {0, 1, 2}, {{3, 3}, {9, 2}}},
    };
    for (const WalkCase& c : cases) {
        const std::vector<std::int64_t> expected = walk_positions(c);
        ASSERT_TRUE(std::is_sorted(expected.begin(), expected.end())) << c.what;
        // Ends a fixed step apart, some with nothing before them, and ends
        // that follow the walk, one step past where it stopped.
        for (const std::int64_t step : {1, 2, 5, 1000}) {
            for (const bool follow : {false, true}) {
                SCOPED_TRACE(c.what + ", step " + std::to_string(step) + (follow ? ", following" : ""));
                Walk walk{c.base, 0, 0};
                std::vector<std::int64_t> index(c.outer.size(), 0);
                std::vector<std::int64_t> visited;
                std::int64_t next = c.base;
                std::int64_t end = 0;
                while (next != walk_done) {
                    end = follow ? next + step : end + step;
                    next = resume_walk(
                        walk, static_cast<std::int64_t>(c.inner.size()),
                        [&c](std::int64_t k) { return c.inner[static_cast<std::size_t>(k)]; }, c.outer.data(),
                        index.data(), c.outer.size(), end,
                        [&](std::int64_t position) {
                            EXPECT_LT(position, end);
                            visited.push_back(position);
                        });
                    // It stops at the first position it has not visited.
                    const std::int64_t first_left =
                        visited.size() < expected.size() ? expected[visited.size()] : walk_done;
                    ASSERT_EQ(next, first_left);
                    ASSERT_LE(visited.size(), expected.size());
                }
                EXPECT_EQ(visited, expected);
                // A spent walk stays spent.
                EXPECT_EQ(resume_walk(
                              walk, 1, [](std::int64_t) { return std::int64_t{0}; }, nullptr, index.data(), 0,
                              walk_done, [](std::int64_t) { ADD_FAILURE() << "a spent walk visited"; }),
                          walk_done);
            }
        }
    }
}

/// The rows of every group as the windows give them, (row, group) in the
/// order read, and the groups of each window.
struct WindowedRows {
    std::vector<std::pair<std::int64_t, std::size_t>> rows;
    std::vector<std::int64_t> starts;
    std::vector<std::vector<std::size_t>> owners;
};

WindowedRows read_row_windows(std::int64_t window, const SelectorPlan& plan, ElementSetStorage& storage) {
    WindowedRows read;
    const std::size_t summary_words = start_row_walks(window, storage);
    // Every window holds a row: a walk that never ends stops here.
    while (!storage.row_keys.empty() && read.starts.size() <= static_cast<std::size_t>(plan.row_count)) {
        const std::int64_t first = next_window_row(storage);
        mark_row_window(first, window, storage);
        read.starts.push_back(first);
        read.owners.emplace_back();
        take_marked(storage.row_bitmap, summary_words, [&](std::int64_t position) {
            const std::size_t owner = storage.owners[static_cast<std::size_t>(position)];
            read.rows.emplace_back(first + position, owner);
            read.owners.back().push_back(owner);
        });
    }
    return read;
}

/// The rows of every group, straight from its progressions, sorted.
std::vector<std::pair<std::int64_t, std::size_t>> rows_of_groups(const ElementSetStorage& storage) {
    std::vector<std::pair<std::int64_t, std::size_t>> rows;
    for (std::size_t g = 0; g < storage.groups.size(); ++g) {
        const RowGroup& group = storage.groups[g];
        for_each_code(group.row_base, storage.row_progressions.data() + group.first_progression,
                      group.progression_count, [&](std::int64_t row) { rows.emplace_back(row, g); });
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

TEST(EngineWindows, PutTheRowsOfInterleavedGroupsInOrder) {
    // Windows of a few rows over sets whose groups take turns row by row,
    // or leave long stretches without rows.
    struct Case {
        std::string what;
        Selection selection;
        std::int64_t window;
    };
    const std::vector<Case> cases = {
        {"486 = 2 * 3^5: five groups, every next row another's",
         {{2, 1, 3, 5}, {{1}, {2, 2, 1}}, {1, 1, 0, 0}},
         4},
        {"the same in windows of one row", {{2, 1, 3, 5}, {{1}, {2, 2, 1}}, {1, 1, 0, 0}}, 1},
        {"342 = 2 * 3^2 * 19: gaps of 81 rows", {{2, 1, 3, 2, 19, 1}, {{1}, {1, 1}, {1}}, {1, 1, 0, 1}}, 4},
        {"540 = 2^2 * 3^3 * 5: fifteen groups", {{2, 2, 3, 3, 5, 1}, {{2}, {2, 1}, {1}}, {1, 1, 0, 1}}, 7},
    };
    bool crossed = false;
    bool interleaved = false;
    bool skipped = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const EngineLimits limits{16384, 1U << 20, 4096, static_cast<std::size_t>(c.window), 0, 0};
        ElementSetWorkspace workspace;
        const SelectorPlan plan = plan_and_build_boxes(c.selection, limits, workspace);
        ElementSetStorage& storage = workspace.storage();
        collect_row_groups(plan, limits, storage);
        ASSERT_GT(plan.row_count, c.window);
        const std::vector<std::pair<std::int64_t, std::size_t>> expected = rows_of_groups(storage);
        const WindowedRows read = read_row_windows(c.window, plan, storage);
        EXPECT_EQ(read.rows, expected);
        // No window is empty, and a window starts where the rows go on.
        std::vector<std::size_t> windows_of_group(storage.groups.size(), 0);
        for (std::size_t w = 0; w < read.starts.size(); ++w) {
            ASSERT_FALSE(read.owners[w].empty()) << "window " << w << " at row " << read.starts[w];
            std::vector<std::size_t> owners = read.owners[w];
            interleaved = interleaved || std::adjacent_find(owners.begin(), owners.end(),
                                                            std::not_equal_to<>()) != owners.end();
            std::sort(owners.begin(), owners.end());
            owners.erase(std::unique(owners.begin(), owners.end()), owners.end());
            for (const std::size_t g : owners) {
                crossed = crossed || ++windows_of_group[g] > 1;
            }
            skipped = skipped || (w > 0 && read.starts[w] - read.starts[w - 1] > 2 * c.window);
        }
        // The whole set, through the reader of every kind of lower box.
        PieceCollector pieces;
        visit_selector_elements(c.selection.factorization, c.selection.type, values_of(c.selection),
                                c.selection.selector, workspace, pieces, limits);
        EXPECT_EQ(pieces.codes,
                  reference_set(c.selection.factorization, c.selection.type, c.selection.selector));
    }
    EXPECT_TRUE(crossed) << "no group had rows in several windows";
    EXPECT_TRUE(interleaved) << "no window held the rows of several groups in turn";
    EXPECT_TRUE(skipped) << "no stretch of empty windows was passed over";
}

TEST(EngineWindows, MergeLowerBoxesAcrossWindows) {
    // Lower parts of 128 to 1024 codes in windows of 16 or 64, merged boxes
    // made lists at once or merged again for every row that needs them.
    const std::vector<Selection> cases = {
        {{2, 10}, {{4, 3, 2, 1}}, {1, 0, 0, 0}},        // one row, every m_0 in one box
        {{2, 10}, {{3, 3, 2, 1, 1}}, {0, 0, 1, 0, 0}},  //
        {{2, 7, 3, 2}, {{5, 2}, {1, 1}}, {1, 0, 1, 0}}, // 1152: three merged boxes on rows of three
        {{2, 7, 3, 1}, {{2, 1, 1, 1, 1, 1}, {1}}, {1, 0, 0, 0, 0, 0, 1}}, // 384
        {{3, 4, 5, 2}, {{3, 1}, {1, 1}}, {1, 0, 1, 0}},                   // 2025: 81 lower codes
    };
    for (const Selection& s : cases) {
        const ElementSet expected = reference_set(s.factorization, s.type, s.selector);
        for (const std::size_t window : {std::size_t{16}, std::size_t{64}}) {
            for (const std::size_t merged_codes : {std::size_t{0}, std::size_t{1} << 20}) {
                SCOPED_TRACE(::testing::PrintToString(s.type) + " " + ::testing::PrintToString(s.selector) +
                             ", window " + std::to_string(window) + ", merged codes " +
                             std::to_string(merged_codes));
                const EngineLimits limits{4, merged_codes, 64, window};
                ElementSetWorkspace workspace;
                const SelectorPlan plan = plan_and_build_boxes(s, limits, workspace);
                collect_row_groups(plan, limits, workspace.storage());
                ASSERT_GT(plan.lower_size, static_cast<std::int64_t>(window));
                ASSERT_GT(workspace.storage().lower_boxes.size(),
                          static_cast<std::size_t>(plan.primes[0].marked_part) + 1)
                    << "no merged lower box";
                PieceCollector pieces;
                visit_selector_elements(s.factorization, s.type, values_of(s), s.selector, workspace, pieces,
                                        limits);
                EXPECT_EQ(pieces.codes, expected);
                // Without lists of merged boxes, every piece is a short list
                // or read from the lower bitmap, across windows.
                if (merged_codes == 0) {
                    EXPECT_LE(pieces.largest, limits.piece_codes);
                }
            }
        }
    }
}

TEST(EngineWindows, EveryTypeUpTo1500InWindowsOfFewPositions) {
    // Rows and lower codes in windows of one, three or 64 positions, with
    // split lower boxes and merged ones past a small budget; the rows of a
    // set wider than a window always through the windows, or sorted when
    // they are few, or always sorted.
    expect_every_set_through_limits(1500, {{2, 0, 64, 1, 0, 0},
                                           {8, 24, 64, 3, 0, 0},
                                           {16384, 1U << 20, 4096, 64, 512, 0},
                                           {2, 0, 64, 3, std::size_t{1} << 20, 0}});
}

TEST(EngineCodeMarking, MarksTheCodesOfANarrowLowerPartWithinTheCodeWindow) {
    // Where the lower part fits a word and the group the code window, rows
    // are marked whole as masks in a bitmap over the codes; otherwise the
    // rows go out as before. The set is the same either way.
    struct Case {
        std::string what;
        Selection selection;
        EngineLimits limits;
        bool marked;
    };
    const Selection z486 = {{2, 1, 3, 5}, {{1}, {2, 2, 1}}, {1, 1, 0, 0}};
    const std::size_t rows = window_positions;
    const std::vector<Case> cases = {
        {"486 = 2 * 3^5: five groups of rows of one code each", z486, {}, true},
        {"the same in a code window of 486", z486, {16384, 1U << 20, 4096, rows, 512, 486}, true},
        {"the same in a code window of 485", z486, {16384, 1U << 20, 4096, rows, 512, 485}, false},
        {"675 = 3^3 * 5^2: rows of 27 codes, which cross words",
         {{3, 3, 5, 2}, {{2, 1}, {1, 1}}, {1, 0, 1, 0}},
         {},
         true},
        {"576 = 2^6 * 3^2: rows of a whole word", {{2, 6, 3, 2}, {{6}, {1, 1}}, {1, 1, 0}}, {}, true},
        {"the same with lower boxes split at lists of 2",
         {{2, 6, 3, 2}, {{3, 2, 1}, {1, 1}}, {0, 1, 0, 1, 0}},
         {2, 1U << 20, 4096},
         false},
        {"1152 = 2^7 * 3^2: rows of 128 codes, wider than a word",
         {{2, 7, 3, 2}, {{7}, {1, 1}}, {1, 1, 0}},
         {},
         false},
        {"3150 = 2 * 3^2 * 5^2 * 7: single rows, sorted instead",
         {{2, 1, 3, 2, 5, 2, 7, 1}, {{1}, {2}, {2}, {1}}, {0, 1, 1, 1}},
         {},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Selection& s = c.selection;
        ElementSetWorkspace workspace;
        const SelectorPlan plan = plan_and_build_boxes(s, c.limits, workspace);
        EXPECT_EQ(marks_whole_codes(plan, c.limits, workspace.storage()), c.marked);
        PieceCollector pieces;
        visit_selector_elements(s.factorization, s.type, values_of(s), s.selector, workspace, pieces,
                                c.limits);
        const ElementSet expected = reference_set(s.factorization, s.type, s.selector);
        EXPECT_EQ(pieces.codes, expected);
        if (c.marked) {
            // Marked codes are not handed out row by row: sets this short go
            // out in one piece.
            ASSERT_LT(expected.size(), c.limits.piece_codes - word_bits);
            EXPECT_EQ(pieces.pieces, 1U);
        }
    }
}

TEST(EngineCodeMarking, RowsThatCrossWordsAndSummaryWordsOfLargerOrders) {
    // Lower parts of 3, 13 and 27 codes in orders past one summary word of
    // 4,096 codes: rows that cross a word, some of them into the next
    // summary word, which must be named in the summary too.
    expect_every_set_of_orders({5'145, 6'877, 27 * 25 * 11}, {{}, {16384, 1U << 20, 64}});
}

TEST(EngineCodeMarking, EveryTypeUpTo1500InPiecesOfAWord) {
    // Pieces of 64 codes, so that most sets cross pieces; and a code window
    // that only the orders up to 700 fit, so that both ways meet in one
    // workspace.
    expect_every_set_through_limits(
        1500, {{16384, 1U << 20, 64}, {16384, 1U << 20, 4096, window_positions, 512, 700}});
}

TEST(EngineWindows, SortTheRowsOfAWideSetWhenTheyAreFew) {
    // Sets wider than their window: their rows sorted as keys, or left to
    // the windows when there are more than the limit. Fifteen groups take
    // an even number of passes of merging, five an odd one.
    struct Case {
        std::string what;
        Selection selection;
        std::size_t window;
    };
    const std::vector<Case> cases = {
        {"540 = 2^2 * 3^3 * 5: fifteen groups over 135 rows",
         {{2, 2, 3, 3, 5, 1}, {{2}, {2, 1}, {1}}, {1, 1, 0, 1}},
         7},
        {"486 = 2 * 3^5: five groups over 243 rows", {{2, 1, 3, 5}, {{1}, {2, 2, 1}}, {1, 1, 0, 0}}, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const EngineLimits limits{16384, 1U << 20, 4096, c.window};
        ElementSetWorkspace workspace;
        const SelectorPlan plan = plan_and_build_boxes(c.selection, limits, workspace);
        ElementSetStorage& storage = workspace.storage();
        collect_row_groups(plan, limits, storage);
        ASSERT_GT(plan.row_count, static_cast<std::int64_t>(c.window));
        const std::vector<std::pair<std::int64_t, std::size_t>> expected = rows_of_groups(storage);
        ASSERT_GT(expected.size(), 2U);

        EXPECT_FALSE(sort_group_rows(expected.size() - 1, storage));
        ASSERT_TRUE(sort_group_rows(expected.size(), storage));
        std::vector<std::pair<std::int64_t, std::size_t>> sorted;
        for (const std::uint64_t key : storage.row_keys) {
            sorted.emplace_back(static_cast<std::int64_t>(key >> 16), static_cast<std::size_t>(key & 0xFFFF));
        }
        EXPECT_EQ(sorted, expected);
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
