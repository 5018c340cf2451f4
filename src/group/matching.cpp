/// @file matching.cpp
/// @brief Co-orders and matching element sets by visiting every element:
///        the direct reading of the definitions.

#include <abelian/group.hpp>

#include "group/checks.hpp"
#include "group/unchecked.hpp"

#include <cstddef>
#include <cstdint>

namespace abelian {
namespace {

/// The selector value of one element, for arguments already checked.
std::int32_t unchecked_selector_value(std::int32_t n, const CyclicOrders& orders,
                                      const SelectorVector& selector, const IntList& digits) {
    // Each term is below n, so a 64-bit sum reduced after every term cannot
    // overflow for any 32-bit n.
    std::int64_t sum = 0;
    for (std::size_t j = 0; j < orders.size(); ++j) {
        const std::int64_t term = static_cast<std::int64_t>(n / orders[j]) * digits[j] * selector[j];
        sum = (sum + term) % n;
    }
    return static_cast<std::int32_t>(sum);
}

} // namespace

void coorder_table(const CyclicOrders& orders, const PlaceValues& values, CoorderTable& table) {
    check_place_values("coorder_table", orders, values);
    // Orders of at least 1 give a group order of at least 1.
    const std::int32_t n = values.back();
    table.assign(static_cast<std::size_t>(n), 0);
    IntList digits;
    for (std::int32_t code = 0; code < n; ++code) {
        write_digits(values, code, digits);
        // gcd(n, (n / orders[j]) * digits[j]) is n over the order of digit j
        // in its factor; the gcd over all factors is n over the least common
        // multiple of those orders, which is the element's order.
        std::int32_t a = n;
        for (std::size_t j = 0; j < digits.size(); ++j) {
            std::int32_t t = (n / orders[j]) * digits[j];
            while (t != 0) {
                const std::int32_t r = a % t;
                a = t;
                t = r;
            }
        }
        table[static_cast<std::size_t>(code)] = a;
    }
}

std::int32_t selector_value(std::int32_t n, const CyclicOrders& orders, const SelectorVector& selector,
                            const IntList& digits) {
    check_selector_value(n, orders, selector, digits);
    return unchecked_selector_value(n, orders, selector, digits);
}

void matching_elements(const CyclicOrders& orders, const PlaceValues& values, const CoorderTable& coorders,
                       const SelectorVector& selector, ElementSet& set) {
    constexpr const char* function = "matching_elements";
    check_place_values(function, orders, values);
    check_selector(function, orders.size(), selector);
    const std::int32_t n = values.back();
    check_coorder_count(function, n, coorders);
    set.clear();
    IntList digits;
    for (std::int32_t code = 1; code < n; ++code) {
        write_digits(values, code, digits);
        if (unchecked_selector_value(n, orders, selector, digits) ==
            coorders[static_cast<std::size_t>(code)]) {
            set.push_back(code);
        }
    }
}

} // namespace abelian
