// The order of the rows of the groups: windows over interleaved groups and
// long empty stretches, the few rows of a wide set sorted as keys, and every
// type up to 1,500 in windows of a few positions.

#include <abelian/group.hpp>

#include "engine/engine_cases.hpp"
#include "group/engine.hpp"
#include "group/engine/bitmap.hpp"
#include "group/engine/limits.hpp"
#include "group/engine/plan.hpp"
#include "group/engine/row_groups.hpp"
#include "group/engine/row_order.hpp"
#include "group/engine/walks.hpp"
#include "group/engine/workspace.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace abelian {
namespace {

using testing::expect_every_set_through_limits;
using testing::PieceCollector;
using testing::plan_and_build_boxes;
using testing::reference_set;
using testing::Selection;
using testing::values_of;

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

} // namespace
} // namespace abelian
