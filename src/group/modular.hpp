/// @file modular.hpp
/// @brief Arithmetic modulo one prime power below 2^31: reduction without a
///        hardware division, and inverses.
#pragma once

#include <cassert>
#include <cstdint>

namespace abelian {

/// Reduction modulo m < 2^31 without a hardware division: the quotient is
/// estimated in double precision and corrected by one step. For x below
/// 2^32 * m the estimate is off by far less than one, so one step suffices.
struct Modulus {
    std::int64_t value;
    double reciprocal;

    [[nodiscard]] std::int64_t reduce(std::int64_t x) const {
        assert(value >= 1 && value < (std::int64_t{1} << 31));
        assert(x >= 0 && x / value < (std::int64_t{1} << 32));
        const auto quotient = static_cast<std::int64_t>(static_cast<double>(x) * reciprocal);
        std::int64_t r = x - quotient * value;
        // Both corrections without branches: which one is needed is random.
        r += value & -static_cast<std::int64_t>(r < 0);
        r -= value & -static_cast<std::int64_t>(r >= value);
        return r;
    }

    /// a * b modulo m, for 0 <= a, b < m.
    [[nodiscard]] std::int64_t multiply(std::int64_t a, std::int64_t b) const { return reduce(a * b); }
};

/// The modulus m with its reciprocal.
inline Modulus make_modulus(std::int64_t m) {
    return {m, 1.0 / static_cast<double>(m)};
}

/// The inverse of `value` modulo `modulus` (coprime, 2 <= modulus < 2^31),
/// in 0 ... modulus - 1. A power of two takes Newton's iteration, which
/// doubles the correct low bits of an odd number's inverse at every step:
/// three are right from the start (a * a = 1 modulo 8 for odd a), so five
/// steps give 96 bits, more than the 31 needed. Otherwise the extended
/// Euclidean algorithm runs on 32-bit values and takes the quotients 1 and 2,
/// which are most of them, by subtraction instead of a division.
inline std::int64_t inverse_modulo(std::int64_t value, std::int64_t modulus) {
    assert(modulus >= 2 && modulus < (std::int64_t{1} << 31));
    assert(value >= 0);
    if ((modulus & (modulus - 1)) == 0) {
        assert(value % 2 == 1);
        const auto a = static_cast<std::uint64_t>(value);
        std::uint64_t x = a;
        for (int step = 0; step < 5; ++step) {
            x *= 2 - a * x;
        }
        return static_cast<std::int64_t>(x & static_cast<std::uint64_t>(modulus - 1));
    }
    auto r0 = static_cast<std::uint32_t>(modulus);
    auto r1 = static_cast<std::uint32_t>(value % modulus);
    std::int64_t t0 = 0;
    std::int64_t t1 = 1;
    while (r1 != 0) {
        std::uint32_t q = 1;
        std::uint32_t r2 = r0 - r1;
        if (r2 >= r1) {
            r2 -= r1;
            q = 2;
            if (r2 >= r1) {
                q = r0 / r1;
                r2 = r0 - q * r1;
            }
        }
        r0 = r1;
        r1 = r2;
        const std::int64_t t2 = t0 - static_cast<std::int64_t>(q) * t1;
        t0 = t1;
        t1 = t2;
    }
    // The last non-zero remainder is the gcd, which must be 1.
    assert(r0 == 1);
    return t0 < 0 ? t0 + modulus : t0;
}

} // namespace abelian
