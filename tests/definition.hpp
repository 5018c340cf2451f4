// Element sets straight from their definition, for orders too large for a
// co-order table: every element is visited, its order taken from the orders
// of its digits, and it belongs to the set when it is not the identity and
// its selector value equals n / ord(x).
#pragma once

#include <abelian/group.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <numeric>
#include <vector>

namespace abelian::testing {

inline ElementSet set_by_definition(const Factorization& factorization, const AbelianType& type,
                                    const SelectorVector& selector) {
    CyclicOrders orders;
    cyclic_orders(factorization, type, orders);
    const std::size_t k = orders.size();
    std::int64_t n = 1;
    for (const std::int32_t order : orders) {
        n *= order;
    }
    // Per factor: the prime it belongs to, its term n / orders[j] of the
    // selector value, and the order of each of its digit values.
    std::vector<std::size_t> prime_of;
    for (std::size_t i = 0; i < type.size(); ++i) {
        prime_of.insert(prime_of.end(), type[i].size(), i);
    }
    std::vector<std::int64_t> term(k);
    std::vector<std::vector<std::int32_t>> digit_order(k);
    for (std::size_t j = 0; j < k; ++j) {
        term[j] = n / orders[j] * selector[j];
        digit_order[j].resize(static_cast<std::size_t>(orders[j]));
        for (std::int32_t d = 0; d < orders[j]; ++d) {
            digit_order[j][static_cast<std::size_t>(d)] = orders[j] / std::gcd(d, orders[j]);
        }
    }
    ElementSet set;
    std::vector<std::int32_t> digits(k, 0);
    std::vector<std::int64_t> prime_order(type.size());
    for (std::int64_t code = 1; code < n; ++code) {
        for (std::size_t j = 0; ++digits[j] == orders[j]; ++j) {
            digits[j] = 0;
        }
        std::int64_t value = 0;
        std::fill(prime_order.begin(), prime_order.end(), 1);
        for (std::size_t j = 0; j < k; ++j) {
            value += term[j] * digits[j];
            const std::int64_t order = digit_order[j][static_cast<std::size_t>(digits[j])];
            prime_order[prime_of[j]] = std::max(prime_order[prime_of[j]], order);
        }
        // The p-parts of the order are coprime: its order is their product.
        const std::int64_t order = std::accumulate(prime_order.begin(), prime_order.end(), std::int64_t{1},
                                                   [](std::int64_t a, std::int64_t b) { return a * b; });
        if (value % n == n / order) {
            set.push_back(static_cast<std::int32_t>(code));
        }
    }
    return set;
}

/// Whether the element `code` belongs to the set of `selector` by the
/// definition, for orders too large even for a pass over every element: its
/// digits by division, its order from the orders of its digits, and its
/// selector value in wide arithmetic.
inline bool belongs_by_definition(const Factorization& factorization, const AbelianType& type,
                                  const SelectorVector& selector, std::int64_t code) {
    CyclicOrders orders;
    cyclic_orders(factorization, type, orders);
    std::int64_t n = 1;
    for (const std::int32_t order : orders) {
        n *= order;
    }
    if (code <= 0 || code >= n) {
        return false;
    }
    std::int64_t value = 0;
    std::int64_t order = 1;
    std::int64_t rest = code;
    std::size_t j = 0;
    for (const Partition& parts : type) {
        // The largest order among the digits of one prime is the order of
        // the element's component of that prime.
        std::int64_t prime_order = 1;
        for (std::size_t k = 0; k < parts.size(); ++k, ++j) {
            const std::int64_t digit = rest % orders[j];
            rest /= orders[j];
            value = (value + n / orders[j] * digit * selector[j]) % n;
            prime_order = std::max(prime_order, orders[j] / std::gcd(digit, std::int64_t{orders[j]}));
        }
        order *= prime_order;
    }
    return value == n / order;
}

} // namespace abelian::testing
