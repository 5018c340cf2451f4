/// @file unchecked.hpp
/// @brief The group arithmetic without its argument checks, for the
///        library's own use on lists that it built itself or checked once:
///        the passes over all codes of a group, and the walk over the types
///        of an order, whose types come from the enumerator of its own
///        factorization.
#pragma once

#include <abelian/common.hpp>

#include <cstddef>
#include <cstdint>

namespace abelian {

/// Resizes `digits` to one entry per cyclic factor and writes the digits of
/// `code`. `values` must be place values (1, then each a multiple of the one
/// before) and `code` below the last of them; `element_digits` checks that.
inline void write_digits(const PlaceValues& values, std::int32_t code, IntList& digits) {
    const std::size_t factors = values.size() - 1;
    digits.resize(factors);
    for (std::size_t j = 0; j < factors; ++j) {
        digits[j] = (code % values[j + 1]) / values[j];
    }
}

/// `cyclic_orders` for a type that fits its factorization, which
/// `cyclic_orders` checks.
void unchecked_cyclic_orders(const Factorization& factorization, const AbelianType& type,
                             CyclicOrders& orders);

} // namespace abelian
