// The routes of a planned set: every route, reader and row order of the table
// in routes.hpp taken where its condition holds, and the emission along them
// in increasing pieces under tight limits, within its lists, and after a visitor
// that throws.

#include <abelian/group.hpp>

#include "engine/engine_cases.hpp"
#include "group/engine.hpp"
#include "group/engine/limits.hpp"
#include "group/engine/plan.hpp"
#include "group/engine/routes.hpp"
#include "group/engine/row_groups.hpp"
#include "group/engine/single_rows.hpp"
#include "group/engine/workspace.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace abelian {
namespace {

using testing::expect_every_set_through_limits;
using testing::PieceCollector;
using testing::plan_and_build_boxes;
using testing::reference_set;
using testing::Selection;
using testing::values_of;

TEST(EngineRoutes, EverySetTakesTheRouteThatTheTableNames) {
    // A set for every route, reader and row order of the table, and for the
    // fallback of the sorted single rows, each picked by the condition that
    // the table gives it; whatever the route, the set is the reference set.
    struct Case {
        std::string what;
        Selection selection;
        EngineLimits limits;
        Route route;
        bool falls_back; // from the sorted single rows to the row groups
        RowRoute rows;   // wherever the set goes through the row groups
    };
    const Selection z12 = {{2, 2, 3, 1}, {{2}, {1}}, {1, 1}};
    const Selection z486 = {{2, 1, 3, 5}, {{1}, {2, 2, 1}}, {1, 1, 0, 0}};
    const Selection z1152 = {{2, 7, 3, 2}, {{5, 2}, {1, 1}}, {1, 0, 1, 0}};
    const std::size_t rows = window_positions;
    const std::vector<Case> cases = {
        {"Z/4 x Z/3, both marked: single rows, lower boxes of one code",
         z12,
         {},
         Route::sorted_single_rows,
         false,
         {}},
        {"the same in windows of 2: a shared row wider than a window, merged boxes made lists",
         z12,
         {64, 1024, 64, 2},
         Route::sorted_single_rows,
         true,
         {RowReader::plain_lists, RowOrder::single_rows_by_key}},
        {"the same beyond a merged budget of 2: the second merged box kept as members",
         z12,
         {64, 2, 64},
         Route::sorted_single_rows,
         true,
         {RowReader::lower_boxes, RowOrder::single_rows_by_key}},
        {"Z/8 x (Z/2)^3 x Z/3: single rows, but lower boxes of 8 codes split at lists of 2; every row "
         "shared, so that the groups carry merged boxes made lists",
         {{2, 6, 3, 1}, {{3, 1, 1, 1}, {1}}, {1, 0, 0, 0, 1}},
         {2, 1024, 64},
         Route::row_groups,
         false,
         {RowReader::plain_lists, RowOrder::single_rows_by_key}},
        {"486 = 2 * 3^5: a lower part of 2 codes, the group within the code window",
         z486,
         {},
         Route::marks_over_codes,
         false,
         {}},
        {"1152 = 2^7 * 3^2 with 2^7 marked: rows of 128 codes, one window of 9 rows",
         {{2, 7, 3, 2}, {{7}, {1, 1}}, {1, 1, 0}},
         {},
         Route::row_groups,
         false,
         {RowReader::plain_lists, RowOrder::one_window}},
        {"1152 with 2^5 marked: merged boxes of members on rows of three, one window",
         z1152,
         {4, 0, 64, rows},
         Route::row_groups,
         false,
         {RowReader::lower_boxes, RowOrder::one_window}},
        {"486 without the code window, in windows of 4 rows: its 243 rows sorted",
         z486,
         {16384, 1U << 20, 4096, 4, 512, 0},
         Route::row_groups,
         false,
         {RowReader::plain_lists, RowOrder::sorted_group_rows}},
        {"the same with no rows sorted: windows that move",
         z486,
         {16384, 1U << 20, 4096, 4, 0, 0},
         Route::row_groups,
         false,
         {RowReader::plain_lists, RowOrder::moving_windows}},
        {"1152 with 2^5 marked in windows of 4: its 9 rows sorted",
         z1152,
         {4, 0, 64, 4, 512, 0},
         Route::row_groups,
         false,
         {RowReader::lower_boxes, RowOrder::sorted_group_rows}},
        {"the same with no rows sorted: windows that move",
         z1152,
         {4, 0, 64, 4, 0, 0},
         Route::row_groups,
         false,
         {RowReader::lower_boxes, RowOrder::moving_windows}},
    };
    std::set<Route> routes;
    std::set<RowReader> readers;
    std::set<RowOrder> orders;
    bool fell_back = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Selection& s = c.selection;
        ElementSetWorkspace workspace;
        const SelectorPlan plan = plan_and_build_boxes(s, c.limits, workspace);
        ElementSetStorage& storage = workspace.storage();
        const Route route = choose_route(plan, c.limits, storage);
        EXPECT_EQ(route, c.route);
        routes.insert(route);
        bool through_groups = route == Route::row_groups;
        if (route == Route::sorted_single_rows) {
            through_groups = sort_single_rows(plan, c.limits, storage) == rows_left_to_groups;
            EXPECT_EQ(through_groups, c.falls_back);
            fell_back = fell_back || through_groups;
        }
        if (through_groups) {
            collect_row_groups(plan, c.limits, storage);
            const RowRoute row_route = choose_row_route(plan, c.limits, storage);
            EXPECT_EQ(row_route.reader, c.rows.reader);
            EXPECT_EQ(row_route.order, c.rows.order);
            readers.insert(row_route.reader);
            orders.insert(row_route.order);
        }
        PieceCollector pieces;
        visit_selector_elements(s.factorization, s.type, values_of(s), s.selector, workspace, pieces,
                                c.limits);
        EXPECT_EQ(pieces.codes, reference_set(s.factorization, s.type, s.selector));
    }
    EXPECT_EQ(routes.size(), 3U) << "a route without a case";
    EXPECT_EQ(readers.size(), 2U) << "a reader without a case";
    EXPECT_EQ(orders.size(), 4U) << "a row order without a case";
    EXPECT_TRUE(fell_back) << "no case of the fallback";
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

} // namespace
} // namespace abelian
