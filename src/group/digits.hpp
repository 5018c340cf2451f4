/// @file digits.hpp
/// @brief The mixed-radix digit step without argument checks, for the passes
///        over all codes of a group whose place values were checked once.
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

} // namespace abelian
