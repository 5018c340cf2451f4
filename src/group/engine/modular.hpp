/// @file modular.hpp
/// @brief Arithmetic modulo one prime power below 2^31: products by a fixed
///        factor without a hardware division, and inverses.
#pragma once

#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>

namespace abelian {

/// Multiplication by a fixed factor w modulo m < 2^31 without a hardware
/// division per product (Shoup): with w' = floor(w * 2^32 / m), the quotient
/// of x * w by m, for x below 2^32, is (x * w') / 2^32 or one more, since
/// w' falls short of w * 2^32 / m by less than one. So the remainder is
/// below 2m and needs one correction.
struct FixedMultiplier {
    std::uint64_t modulus;
    std::uint64_t factor; // w, below the modulus
    std::uint64_t scaled; // w'

    /// x * w modulo m, for any x below 2^32.
    [[nodiscard]] std::uint32_t times(std::uint32_t x) const {
        const std::uint64_t quotient = (x * scaled) >> 32;
        std::uint64_t r = x * factor - quotient * modulus;
        r -= modulus & -static_cast<std::uint64_t>(r >= modulus);
        return static_cast<std::uint32_t>(r);
    }
};

/// Multiplication by `value` (below 2^31) modulo m < 2^31. One division of
/// value * 2^32 by m gives both: its quotient's high half is value / m, so
/// w is the remainder, and its low half is floor(w * 2^32 / m).
inline FixedMultiplier make_multiplier(std::int64_t value, std::int64_t modulus) {
    assert(modulus >= 1 && modulus < (std::int64_t{1} << 31));
    assert(value >= 0 && value < (std::int64_t{1} << 31));
    const auto m = static_cast<std::uint64_t>(modulus);
    const std::uint64_t quotient = (static_cast<std::uint64_t>(value) << 32) / m;
    return {m, static_cast<std::uint64_t>(value) - (quotient >> 32) * m, quotient & 0xFFFF'FFFFu};
}

/// The inverse of `residue` modulo `modulus` (residue below the modulus) by
/// the extended Euclidean algorithm on 32-bit values, with a division for
/// every quotient: branches on the quotient's size, which is random, cost
/// more in mispredictions than the divisions they spare. 0 when the two
/// are not coprime.
constexpr std::uint32_t euclid_inverse(std::uint32_t residue, std::uint32_t modulus) {
    // Two steps a turn, so that no remainder or cofactor is moved between
    // registers. The cofactors alternate in sign, so only their sizes are
    // kept: a = -ta * residue and b = tb * residue modulo the modulus. The
    // last non-zero remainder is the gcd.
    std::uint32_t a = modulus;
    std::uint32_t b = residue;
    std::uint32_t ta = 0;
    std::uint32_t tb = 1;
    for (;;) {
        if (b == 0) {
            return a == 1 ? modulus - ta : 0;
        }
        std::uint32_t q = a / b;
        a -= q * b;
        ta += q * tb;
        if (a == 0) {
            return b == 1 ? tb : 0;
        }
        q = b / a;
        b -= q * a;
        tb += q * ta;
    }
}

/// Odd moduli below this have their inverses in a table.
inline constexpr std::uint32_t small_modulus_limit = 128;

/// The inverse of every residue r modulo every odd m below the limit, at
/// (m / 2)^2 + r: the odd moduli below m take (m / 2)^2 entries in all.
inline constexpr std::size_t small_inverse_count =
    std::size_t{small_modulus_limit / 2} * (small_modulus_limit / 2);

consteval std::array<std::uint8_t, small_inverse_count> make_small_inverses() {
    std::array<std::uint8_t, small_inverse_count> table{};
    for (std::uint32_t m = 3; m < small_modulus_limit; m += 2) {
        for (std::uint32_t r = 0; r < m; ++r) {
            table[(m / 2) * (m / 2) + r] = static_cast<std::uint8_t>(euclid_inverse(r, m));
        }
    }
    return table;
}

inline constexpr auto small_inverses = make_small_inverses();

/// The inverse of `value` modulo `modulus` (coprime, 2 <= modulus < 2^31,
/// value below 2^32), in 0 ... modulus - 1. A power of two takes Newton's
/// iteration, which doubles the correct low bits of an odd number's inverse
/// at every step: three are right from the start (a * a = 1 modulo 8 for
/// odd a), so five steps give 96 bits, more than the 31 needed. An odd
/// modulus below 128, as that of most primes of an order but the largest,
/// looks its inverse up: one division, where Euclid takes several and a
/// mispredicted end. Otherwise Euclid.
inline std::int64_t inverse_modulo(std::int64_t value, std::int64_t modulus) {
    assert(modulus >= 2 && modulus < (std::int64_t{1} << 31));
    assert(value >= 0 && value < (std::int64_t{1} << 32));
    if ((modulus & (modulus - 1)) == 0) {
        assert(value % 2 == 1);
        const auto a = static_cast<std::uint64_t>(value);
        std::uint64_t x = a;
        for (int step = 0; step < 5; ++step) {
            x *= 2 - a * x;
        }
        return static_cast<std::int64_t>(x & static_cast<std::uint64_t>(modulus - 1));
    }
    const auto m = static_cast<std::uint32_t>(modulus);
    const std::uint32_t residue = static_cast<std::uint32_t>(value) % m;
    const std::uint32_t inverse =
        m < small_modulus_limit ? small_inverses[(m / 2) * (m / 2) + residue] : euclid_inverse(residue, m);
    assert(inverse != 0);
    return inverse;
}

} // namespace abelian
