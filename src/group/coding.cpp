/// @file coding.cpp
/// @brief Cyclic decomposition of a type and the mixed-radix element code.

#include <abelian/group.hpp>

#include "group/checks.hpp"
#include "group/unchecked.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>

namespace abelian {
namespace {

/// base^exponent by square-and-multiply; every intermediate value is a power
/// of base no larger than the result, which divides the group order.
std::int32_t power(std::int32_t base, std::int32_t exponent) {
    if (exponent == 0) {
        return 1;
    }
    while (exponent % 2 == 0) {
        exponent /= 2;
        base *= base;
    }
    std::int32_t result = base;
    exponent /= 2;
    while (exponent != 0) {
        base *= base;
        if (exponent % 2 == 1) {
            result *= base;
        }
        exponent /= 2;
    }
    return result;
}

} // namespace

void cyclic_orders(const Factorization& factorization, const AbelianType& type, CyclicOrders& orders) {
    check_type("cyclic_orders", factorization, type);
    unchecked_cyclic_orders(factorization, type, orders);
}

void unchecked_cyclic_orders(const Factorization& factorization, const AbelianType& type,
                             CyclicOrders& orders) {
    orders.clear();
    for (std::size_t i = 0; i < type.size(); ++i) {
        const std::int32_t prime = factorization[2 * i];
        std::transform(type[i].begin(), type[i].end(), std::back_inserter(orders),
                       [prime](std::int32_t part) { return power(prime, part); });
    }
}

void place_values(const CyclicOrders& orders, PlaceValues& values) {
    values.clear();
    std::int32_t product = 1;
    values.push_back(product);
    for (const std::int32_t order : orders) {
        product *= order;
        values.push_back(product);
    }
}

void element_digits(const PlaceValues& values, std::int32_t code, IntList& digits) {
    check_code("element_digits", values, code);
    write_digits(values, code, digits);
}

} // namespace abelian
