// Marks over whole codes: which sets take them, rows that cross words and
// summary words, and every type up to 1,500 with both ways in one workspace.

#include <abelian/group.hpp>

#include "engine/engine_cases.hpp"
#include "group/engine.hpp"
#include "group/engine/bitmap.hpp"
#include "group/engine/code_marks.hpp"
#include "group/engine/limits.hpp"
#include "group/engine/plan.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace abelian {
namespace {

using testing::expect_every_set_of_orders;
using testing::expect_every_set_through_limits;
using testing::PieceCollector;
using testing::plan_and_build_boxes;
using testing::reference_set;
using testing::Selection;
using testing::values_of;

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
        {"22050 = 2 * 3^2 * 5^2 * 7^2: three primes with free digits, whose row offsets are summed",
         {{2, 1, 3, 2, 5, 2, 7, 2}, {{1}, {1, 1}, {1, 1}, {1, 1}}, {1, 1, 0, 1, 0, 1, 0}},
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

} // namespace
} // namespace abelian
