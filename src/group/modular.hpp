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
/// Euclidean algorithm runs on 32-bit values with a division for every
/// quotient: branches on the quotient's size, which is random, cost more in
/// mispredictions than the divisions they spare.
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
    // Two steps a turn, so that no remainder or cofactor is moved between
    // registers. The cofactors alternate in sign, so only their sizes are
    // kept: a = -ta * value and b = tb * value modulo the modulus. The last
    // non-zero remainder is the gcd, which must be 1.
    auto a = static_cast<std::uint32_t>(modulus);
    auto b = static_cast<std::uint32_t>(static_cast<std::uint64_t>(value) % a);
    std::uint32_t ta = 0;
    std::uint32_t tb = 1;
    for (;;) {
        if (b == 0) {
            assert(a == 1);
            return modulus - ta;
        }
        std::uint32_t q = a / b;
        a -= q * b;
        ta += q * tb;
        if (a == 0) {
            assert(b == 1);
            return tb;
        }
        q = b / a;
        b -= q * a;
        tb += q * ta;
    }
}

} // namespace abelian
