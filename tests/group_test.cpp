// Cyclic decomposition, element coding, co-order tables and matching sets
// against their worked tables.

#include <abelian/group.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace abelian {
namespace {

TEST(CyclicDecomposition, OrdersPlaceValuesAndDigits) {
    struct Case {
        Factorization factorization;
        AbelianType type;
        CyclicOrders orders;
        PlaceValues values;
        std::vector<std::pair<std::int32_t, IntList>> digits;
    };
    const std::vector<Case> cases = {
        {{2, 2}, {{2}}, {4}, {1, 4}, {{3, {3}}, {0, {0}}}},
        {{2, 2}, {{1, 1}}, {2, 2}, {1, 2, 4}, {{1, {1, 0}}, {2, {0, 1}}, {3, {1, 1}}}},
        {{2, 3}, {{2, 1}}, {4, 2}, {1, 4, 8}, {{5, {1, 1}}, {6, {2, 1}}, {7, {3, 1}}}},
        {{2, 2, 3, 1}, {{1, 1}, {1}}, {2, 2, 3}, {1, 2, 4, 12}, {{7, {1, 1, 1}}, {11, {1, 1, 2}}}},
        {{2, 2, 3, 1}, {{2}, {1}}, {4, 3}, {1, 4, 12}, {{7, {3, 1}}, {10, {2, 2}}}},
        {{2, 3, 3, 2},
         {{2, 1}, {1, 1}},
         {4, 2, 3, 3},
         {1, 4, 8, 24, 72},
         {{71, {3, 1, 2, 2}}, {0, {0, 0, 0, 0}}}},
        {{2, 3, 3, 2}, {{1, 1, 1}, {2}}, {2, 2, 2, 9}, {1, 2, 4, 8, 72}, {{70, {0, 1, 1, 8}}}},
        {{2, 4}, {{1, 1, 1, 1}}, {2, 2, 2, 2}, {1, 2, 4, 8, 16}, {{15, {1, 1, 1, 1}}}},
        {{3, 4}, {{4}}, {81}, {1, 81}, {{80, {80}}, {41, {41}}}},
        // Large powers, up to the exponent 30 and near 2^31, and parts of
        // one prime that differ.
        {{2, 30}, {{30}}, {1 << 30}, {1, 1 << 30}, {{12345, {12345}}}},
        {{3, 19}, {{19}}, {1'162'261'467}, {1, 1'162'261'467}, {}},
        {{2, 13, 5, 6}, {{13}, {6}}, {8192, 15625}, {1, 8192, 128'000'000}, {}},
        {{7, 11}, {{6, 5}}, {117'649, 16'807}, {1, 117'649, 1'977'326'743}, {}},
    };
    for (const Case& c : cases) {
        CyclicOrders orders = {99, 99, 99, 99, 99, 99}; // stale content
        cyclic_orders(c.factorization, c.type, orders);
        EXPECT_EQ(orders, c.orders) << ::testing::PrintToString(c.type);
        PlaceValues values = {5, 5, 5, 5, 5, 5, 5};
        place_values(orders, values);
        EXPECT_EQ(values, c.values) << ::testing::PrintToString(c.type);
        for (const auto& [code, expected] : c.digits) {
            IntList digits = {9, 9, 9, 9, 9, 9, 9, 9};
            element_digits(values, code, digits);
            EXPECT_EQ(digits, expected) << "code " << code;
        }
    }
}

TEST(CyclicDecomposition, EmptyOrdersGiveThePlaceValueOneAndNoDigits) {
    PlaceValues values;
    place_values({}, values);
    EXPECT_EQ(values, (PlaceValues{1}));
    IntList digits = {4, 4};
    element_digits(values, 0, digits);
    EXPECT_TRUE(digits.empty());
}

TEST(CoorderTable, WorkedTables) {
    struct Case {
        CyclicOrders orders;
        CoorderTable expected;
    };
    const std::vector<Case> cases = {
        {{2, 2}, {4, 2, 2, 2}},
        {{4, 2}, {8, 2, 4, 2, 4, 2, 4, 2}},
        {{2, 2, 2}, {8, 4, 4, 4, 4, 4, 4, 4}},
        {{4, 3}, {12, 3, 6, 3, 4, 1, 2, 1, 4, 1, 2, 1}},
        {{2, 2, 3}, {12, 6, 6, 6, 4, 2, 2, 2, 4, 2, 2, 2}},
        {{8}, {8, 1, 2, 1, 4, 1, 2, 1}},
        {{3, 3}, {9, 3, 3, 3, 3, 3, 3, 3, 3}},
        {{2}, {2, 1}},
    };
    for (const Case& c : cases) {
        PlaceValues values;
        place_values(c.orders, values);
        CoorderTable table(40, 77); // a longer stale table
        coorder_table(c.orders, values, table);
        EXPECT_EQ(table, c.expected) << ::testing::PrintToString(c.orders);
    }
}

TEST(MatchingElements, WorkedSets) {
    struct Case {
        CyclicOrders orders;
        SelectorVector selector;
        IntList values_of_codes; // selector values of the codes 1 ... n - 1
        ElementSet expected;
    };
    const std::vector<Case> cases = {
        {{2, 2}, {1, 0}, {2, 0, 2}, {1, 3}},
        {{4, 2}, {1, 0}, {2, 4, 6, 0, 2, 4, 6}, {1, 2, 5, 6}},
        {{4, 2}, {0, 1}, {0, 0, 0, 4, 4, 4, 4}, {4, 6}},
        {{2, 2, 2}, {1, 0, 0}, {4, 0, 4, 0, 4, 0, 4}, {1, 3, 5, 7}},
        {{4, 3}, {1, 1}, {3, 6, 9, 4, 7, 10, 1, 8, 11, 2, 5}, {1, 2, 4, 7, 10}},
        {{2, 2, 3}, {1, 0, 1}, {6, 0, 6, 4, 10, 4, 10, 8, 2, 8, 2}, {1, 3, 4, 9, 11}},
        // One cyclic factor: the divisors of n below n.
        {{8}, {1}, {1, 2, 3, 4, 5, 6, 7}, {1, 2, 4}},
        {{9}, {1}, {1, 2, 3, 4, 5, 6, 7, 8}, {1, 3}},
        // A selector of zeros maps everything to 0, which is never a co-order.
        {{4, 2}, {0, 0}, {0, 0, 0, 0, 0, 0, 0}, {}},
    };
    for (const Case& c : cases) {
        PlaceValues values;
        place_values(c.orders, values);
        const std::int32_t n = values.back();
        CoorderTable coorders;
        coorder_table(c.orders, values, coorders);
        IntList digits;
        for (std::int32_t code = 1; code < n; ++code) {
            element_digits(values, code, digits);
            EXPECT_EQ(selector_value(n, c.orders, c.selector, digits),
                      c.values_of_codes[static_cast<std::size_t>(code - 1)])
                << ::testing::PrintToString(c.orders) << " code " << code;
        }
        ElementSet set(50, 3); // a longer stale set
        matching_elements(c.orders, values, coorders, c.selector, set);
        EXPECT_EQ(set, c.expected) << ::testing::PrintToString(c.orders)
                                   << ::testing::PrintToString(c.selector);
    }
}

TEST(MatchingElements, DivisorsOfSixteenForTheCyclicGroup) {
    const CyclicOrders orders = {16};
    PlaceValues values;
    place_values(orders, values);
    CoorderTable coorders;
    coorder_table(orders, values, coorders);
    ElementSet set;
    matching_elements(orders, values, coorders, {1}, set);
    EXPECT_EQ(set, (ElementSet{1, 2, 4, 8}));
}

TEST(MatchingElements, TrivialGroupHasAnEmptySet) {
    const PlaceValues values = {1};
    CoorderTable coorders;
    coorder_table({}, values, coorders);
    EXPECT_EQ(coorders, (CoorderTable{1}));
    ElementSet set = {1, 2};
    matching_elements({}, values, coorders, {}, set);
    EXPECT_TRUE(set.empty());
}

} // namespace
} // namespace abelian
