// The lower boxes: large boxes split into a list and outer progressions, and
// merged boxes read across windows of lower codes, as lists or from the bitmap.

#include <abelian/group.hpp>

#include "engine/engine_cases.hpp"
#include "group/engine.hpp"
#include "group/engine/limits.hpp"
#include "group/engine/lower_boxes.hpp"
#include "group/engine/plan.hpp"
#include "group/engine/row_groups.hpp"
#include "group/engine/walks.hpp"
#include "group/engine/workspace.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace abelian {
namespace {

using testing::PieceCollector;
using testing::plan_and_build_boxes;
using testing::reference_set;
using testing::Selection;
using testing::values_of;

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

} // namespace
} // namespace abelian
