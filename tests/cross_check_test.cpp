// An independent check of the group arithmetic: for every type of every order
// up to a few hundred, element orders found by brute force (the smallest t
// with t * x = 0, digit by digit) and selector values summed straight from
// their definition, against the co-order table and the matching sets.

#include <abelian/enumerate.hpp>
#include <abelian/group.hpp>
#include <abelian/primes.hpp>

#include "bounded_walks.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace abelian {
namespace {

// Decodes a code into mixed-radix digits, lowest first, so digits[j] runs over 0 to orders[j] - 1.
// For example, with orders {4, 2} and code 6, the digits are 6 % 4 = 2 and then 1 % 2 = 1, giving
// {2, 1}.
IntList digits_of(std::int32_t code, const CyclicOrders& orders) {
    IntList digits;
    for (const std::int32_t order : orders) {
        digits.push_back(code % order);
        code /= order;
    }
    return digits;
}

// Tries t = 1, 2, … until every digit times t is a multiple of its order, so the loop ends by the
// lcm of the orders at the latest. The product is widened to 64 bits before the remainder. Digits
// {2, 1} with orders {4, 2} fail at t = 1 and pass at t = 2; all-zero digits return 1.
std::int32_t order_by_brute_force(const IntList& digits, const CyclicOrders& orders) {
    for (std::int32_t t = 1;; ++t) {
        bool identity = true;
        for (std::size_t j = 0; j < orders.size(); ++j) {
            identity = identity && (static_cast<std::int64_t>(t) * digits[j]) % orders[j] == 0;
        }
        if (identity) {
            return t;
        }
    }
}

TEST(CrossCheck, CoordersAndMatchingSetsAgreeWithTheDefinitions) {
    PrimeTable table;
    extend_prime_table(400, table);
    Factorization factorization;
    AbelianTypeList types;
    IntListList selectors;
    CyclicOrders orders;
    PlaceValues values;
    CoorderTable coorders;
    ElementSet set;
    for (std::int32_t n = 2; n <= 400; ++n) {
        factorize(n, table, factorization);
        ASSERT_TRUE(testing::enumerate_types_bounded(factorization, types));
        for (const AbelianType& type : types) {
            cyclic_orders(factorization, type, orders);
            place_values(orders, values);
            // The place values must end with the product of the cyclic orders, which is n.
            ASSERT_EQ(values.back(), n);
            coorder_table(orders, values, coorders);
            ASSERT_EQ(coorders.size(), static_cast<std::size_t>(n));

            // Keeps the digits of every code, indexed by the code itself, so that the selector
            // loop below can reuse them.
            std::vector<IntList> all_digits;
            for (std::int32_t code = 0; code < n; ++code) {
                all_digits.push_back(digits_of(code, orders));
                const std::int32_t order = order_by_brute_force(all_digits.back(), orders);
                // The co-order is n / ord(x). For example, with n = 8, type [4, 2] and code 6
                // (digits {2, 1}, order 2), the co-order is 4.
                ASSERT_EQ(coorders[static_cast<std::size_t>(code)], n / order)
                    << "n = " << n << ", type " << ::testing::PrintToString(type) << ", code " << code;
            }

            ASSERT_TRUE(testing::enumerate_selectors_bounded(type, selectors));
            for (const SelectorVector& selector : selectors) {
                ElementSet expected;
                // Starts at 1 because code 0 is the identity and is never a member.
                for (std::int32_t code = 1; code < n; ++code) {
                    const IntList& digits = all_digits[static_cast<std::size_t>(code)];
                    std::int64_t sum = 0;
                    for (std::size_t j = 0; j < orders.size(); ++j) {
                        // The selector value is the sum of (n / orders[j]) * digit * selector[j],
                        // summed in 64 bits since the terms can pass the int32 range.
                        sum += static_cast<std::int64_t>(n / orders[j]) * digits[j] * selector[j];
                    }
                    const std::int64_t coorder = n / order_by_brute_force(digits, orders);
                    // A code is a member exactly when its selector value mod n equals its
                    // co-order.
                    if (sum % n == coorder) {
                        expected.push_back(code);
                    }
                }
                matching_elements(orders, values, coorders, selector, set);
                ASSERT_EQ(set, expected) << "n = " << n << ", type " << ::testing::PrintToString(type)
                                         << ", selector " << ::testing::PrintToString(selector);
                // Every enumerated selector is expected to have at least one element for these
                // orders.
                ASSERT_FALSE(set.empty());
            }
        }
    }
}

} // namespace
} // namespace abelian
