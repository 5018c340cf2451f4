// The steps of the structured engine one by one: the plan of each exponent,
// the lower boxes split into lists and outer progressions, the row groups,
// and the emission in pieces under limits tight enough that small orders take
// every path that only huge sets take by default.

#include <abelian/enumerate.hpp>
#include <abelian/group.hpp>
#include <abelian/primes.hpp>

#include "group/engine.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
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

    void operator()(std::int64_t offset, const std::int32_t* lower_codes, std::size_t count) {
        ASSERT_GT(count, 0U);
        for (std::size_t k = 0; k < count; ++k) {
            const auto code = static_cast<std::int32_t>(offset + lower_codes[k]);
            ASSERT_TRUE(codes.empty() || codes.back() < code) << "code " << code << " after " << codes.back();
            codes.push_back(code);
        }
        ++pieces;
    }
};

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
    const std::vector<EngineLimits> limit_cases = {{2, 0, 64}, {8, 24, 64}};
    PrimeTable table;
    Factorization factorization;
    AbelianTypeList types;
    IntListList selectors;
    ElementSetWorkspace workspace;
    for (std::int32_t n = 2; n <= 700; ++n) {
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
                        << ::testing::PrintToString(selector) << ", block " << limits.block_codes;
                }
            }
        }
    }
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

TEST(EngineEmission, AVisitorThatThrowsLeavesTheWorkspaceUsable) {
    // Z/8 x Z/2 x Z/3 x Z/3: rows in boxes of three, merged lower boxes read
    // from the bitmap; the visitor gives up after the first piece, with both
    // bitmaps marked.
    const Selection s = {{2, 4, 3, 2}, {{3, 1}, {1, 1}}, {1, 0, 1, 0}};
    const EngineLimits limits{2, 0, 64};
    ElementSetWorkspace workspace;
    std::size_t pieces = 0;
    EXPECT_THROW(visit_selector_elements(
                     s.factorization, s.type, values_of(s), s.selector, workspace,
                     [&pieces](std::int64_t, const std::int32_t*, std::size_t) {
                         if (++pieces == 2) {
                             throw std::runtime_error("stop");
                         }
                     },
                     limits),
                 std::runtime_error);
    ElementSet set;
    selector_elements(s.factorization, s.type, values_of(s), s.selector, set, workspace);
    EXPECT_EQ(set, reference_set(s.factorization, s.type, s.selector));
    PieceCollector again;
    visit_selector_elements(s.factorization, s.type, values_of(s), s.selector, workspace, again, limits);
    EXPECT_EQ(again.codes, set);
}

} // namespace
} // namespace abelian
