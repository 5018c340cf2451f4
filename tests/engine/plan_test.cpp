// The plan of a selector: the box of each exponent of a prime against the
// elements of that order in the reference set.

#include <abelian/group.hpp>

#include "engine/engine_cases.hpp"
#include "group/engine/limits.hpp"
#include "group/engine/plan.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace abelian {
namespace {

using testing::plan_and_build_boxes;
using testing::reference_set;
using testing::Selection;
using testing::values_of;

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

} // namespace
} // namespace abelian
