/// @file digit_groups.hpp
/// @brief Three-digit groups of decimal text as words ready to be stored
///        whole: the table behind the report's integers on every path.
#pragma once

#include <array>
#include <cstdint>

namespace abelian {

/// Three-digit groups as 4-byte words, ready to be stored whole: `leading`
/// has no leading zeros and keeps its length in the top byte, `padded` always
/// has three digits. 8 KiB together, so they stay in the first-level cache.
struct DigitGroups {
    std::array<std::uint32_t, 1000> leading;
    std::array<std::uint32_t, 1000> padded;
};

constexpr DigitGroups make_digit_groups() {
    DigitGroups groups{};
    for (std::uint32_t v = 0; v < 1000; ++v) {
        const std::uint32_t hundreds = v / 100;
        const std::uint32_t tens = v / 10 % 10;
        const std::uint32_t ones = v % 10;
        // Characters are little-endian: the first character in the low byte.
        groups.padded[v] = ('0' + hundreds) | ('0' + tens) << 8 | ('0' + ones) << 16;
        if (v >= 100) {
            groups.leading[v] = groups.padded[v] | 3U << 24;
        } else if (v >= 10) {
            groups.leading[v] = ('0' + tens) | ('0' + ones) << 8 | 2U << 24;
        } else {
            groups.leading[v] = ('0' + ones) | 1U << 24;
        }
    }
    return groups;
}

inline constexpr DigitGroups digit_groups = make_digit_groups();

} // namespace abelian
