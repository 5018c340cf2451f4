// The analysis of single orders above one million against the direct
// pipeline, the element sets of a large power of two, and of a 2-part of
// 2^21 next to two other primes.

#include <abelian/analysis.hpp>
#include <abelian/enumerate.hpp>
#include <abelian/group.hpp>
#include <abelian/primes.hpp>

#include "bounded_walks.hpp"
#include "definition.hpp"
#include "driver/reference.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>

namespace abelian {
namespace {

// Each order is analysed twice with one shared prime table, by analyse_order and by
// analyse_order_reference, each into a printer of its own, and the two texts must match byte for
// byte.
TEST(LargeOrders, AnalysisMatchesTheDirectPipeline) {
    struct Case {
        std::int32_t n;
        const char* what;
    };
    const Case cases[] = {
        {1'000'003, "a prime"},
        {1'022'117, "1009 * 1013"},
        {1'030'301, "101^3"},
        {1'021'020, "2^2 * 3 * 5 * 7 * 11 * 13 * 17"},
        {1'081'080, "2^3 * 3^3 * 5 * 7 * 11 * 13"},
    };
    PrimeTable table;
    // The table is extended to 1,100,000 once, above the largest case of 1,081,080, before any
    // case is analysed.
    extend_prime_table(1'100'000, table);
    for (const Case& c : cases) {
        std::ostringstream structured;
        std::ostringstream reference;
        ReportPrinter structured_printer{structured};
        ReportPrinter reference_printer{reference};
        analyse_order(c.n, table, structured_printer);
        analyse_order_reference(c.n, table, reference_printer);
        EXPECT_EQ(structured.str(), reference.str()) << c.n << " = " << c.what;
    }
}

TEST(LargeOrders, PowerOfTwoSetsMatchTheDefinition) {
    // 2^20 has 627 types; every 40th, with all its selectors.
    const Factorization factorization = {2, 20};
    AbelianTypeList types;
    ASSERT_TRUE(testing::enumerate_types_bounded(factorization, types));
    // Here each type is a partition of the exponent 20, and 627 is the count of those partitions.
    ASSERT_EQ(types.size(), 627U);
    ElementSetWorkspace workspace;
    IntListList selectors;
    CyclicOrders orders;
    PlaceValues values;
    CoorderTable coorders;
    ElementSet expected;
    ElementSet set;
    // Stepping by 40 checks types 0, 40, ..., 600, so 16 of the 627.
    for (std::size_t t = 0; t < types.size(); t += 40) {
        const AbelianType& type = types[t];
        // These three steps must run in this order, since each reads what the step before it
        // wrote: orders from the type, place values from the orders, coorders from both.
        cyclic_orders(factorization, type, orders);
        place_values(orders, values);
        coorder_table(orders, values, coorders);
        ASSERT_TRUE(testing::enumerate_selectors_bounded(type, selectors));
        for (const SelectorVector& selector : selectors) {
            // The expected set is built by matching_elements, from the coorder table;
            // selector_elements builds the set under test from the factorization, type and place
            // values, with one workspace reused across every selector.
            matching_elements(orders, values, coorders, selector, expected);
            selector_elements(factorization, type, values, selector, set, workspace);
            ASSERT_EQ(set, expected) << "type " << ::testing::PrintToString(type) << ", selector "
                                     << ::testing::PrintToString(selector);
        }
    }
}

TEST(LargeOrders, TwoToThe21NextToTwoPrimesMatchesTheDefinition) {
    // 2^21 * 5 * 7 = 73,400,320: units modulo 2^21 need every Newton step
    // of the inverse, and the rows of 5 and 7 put the lower boxes in order.
    const Factorization factorization = {2, 21, 5, 1, 7, 1};
    // A selector has one entry per cyclic factor of the type: 3 for {21}, {1}, {1} and 4 for {16,
    // 5}, {1}, {1}, whose 2-part exponents add up to 21.
    struct Case {
        AbelianType type;
        SelectorVector selector;
    };
    const Case cases[] = {
        {{{21}, {1}, {1}}, {1, 1, 1}},
        {{{16, 5}, {1}, {1}}, {1, 0, 1, 1}},
        {{{16, 5}, {1}, {1}}, {0, 1, 1, 1}},
    };
    ElementSetWorkspace workspace;
    CyclicOrders orders;
    PlaceValues values;
    ElementSet set;
    for (const Case& c : cases) {
        cyclic_orders(factorization, c.type, orders);
        place_values(orders, values);
        // Unlike the test above, no coorder table is built; the expected set comes from
        // set_by_definition, given only the factorization, type and selector.
        selector_elements(factorization, c.type, values, c.selector, set, workspace);
        EXPECT_EQ(set, testing::set_by_definition(factorization, c.type, c.selector))
            << "type " << ::testing::PrintToString(c.type) << ", selector "
            << ::testing::PrintToString(c.selector);
    }
}

} // namespace
} // namespace abelian
