/// @file coding.cpp
/// @brief Cyclic decomposition of a type and the mixed-radix element code.

#include <abelian/group.hpp>

#include "group/checks.hpp"
#include "group/unchecked.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <numeric>

namespace abelian {
void cyclic_orders(const Factorization& factorization, const AbelianType& type, CyclicOrders& orders) {
    check_type("cyclic_orders", factorization, type);
    unchecked_cyclic_orders(factorization, type, orders);
}

void unchecked_cyclic_orders(const Factorization& factorization, const AbelianType& type,
                             CyclicOrders& orders) {
    orders.resize(
        std::accumulate(type.begin(), type.end(), std::size_t{0},
                        [](std::size_t sum, const Partition& parts) { return sum + parts.size(); }));
    std::int32_t* out = orders.data();
    for (std::size_t i = 0; i < type.size(); ++i) {
        // The powers of the prime up to its exponent, which divides the
        // group order, one product each: parts only look them up.
        const std::int32_t prime = factorization[2 * i];
        std::array<std::int32_t, 32> powers;
        powers[0] = 1;
        for (std::int32_t t = 1; t <= factorization[2 * i + 1]; ++t) {
            powers[static_cast<std::size_t>(t)] = powers[static_cast<std::size_t>(t - 1)] * prime;
        }
        for (const std::int32_t part : type[i]) {
            *out++ = powers[static_cast<std::size_t>(part)];
        }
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
