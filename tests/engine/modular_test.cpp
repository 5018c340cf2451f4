// Arithmetic modulo prime powers below 2^31: inverses by Newton's iteration
// (powers of two) and by Euclid (odd moduli), and products by a fixed
// factor without a division, at the sizes where too few steps or a missed
// correction would show.

#include "group/engine/modular.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <vector>

namespace abelian {
namespace {

constexpr std::int64_t two_to(int k) {
    return std::int64_t{1} << k;
}

TEST(InverseModulo, IsAnInverseInRangeForPowersOfTwoAndOddPrimePowers) {
    const std::vector<std::int64_t> moduli = {
        2,
        8,
        two_to(13), // the first power that two Newton steps get wrong
        two_to(20),
        two_to(25), // the first that three steps get wrong
        two_to(30),
        3,
        2'147'483'647, // 2^31 - 1, prime
        2'147'483'629, // the next prime below it
        2'147'117'569, // 46,337^2
        1'977'326'743, // 7^11
        1'220'703'125, // 5^13
        1'162'261'467, // 3^19
    };
    // Small values, products of small primes as the engine inverts them
    // (105 = 3 * 5 * 7, 1,339,300,754 = 3^20 modulo 2^31 - 1), and values
    // near the moduli.
    const std::vector<std::int64_t> values = {
        1,
        2,
        3,
        5,
        7,
        11,
        15,
        105,
        1'339'300'754,
        999'999'999,
        1'162'261'465,
        1'220'703'123,
        2'147'483'645,
        2'147'483'646,
        two_to(30) - 1,
        two_to(13) - 1,
        two_to(20) + 1,
    };
    for (const std::int64_t m : moduli) {
        for (const std::int64_t value : values) {
            const std::int64_t a = value % m;
            if (a == 0 || std::gcd(a, m) != 1) {
                continue;
            }
            const std::int64_t inverse = inverse_modulo(a, m);
            EXPECT_GE(inverse, 0) << a << " mod " << m;
            EXPECT_LT(inverse, m) << a << " mod " << m;
            EXPECT_EQ(a * inverse % m, 1 % m) << a << " * " << inverse << " mod " << m;
        }
    }
}

TEST(InverseModulo, InvertsEveryUnitOfSmallModuli) {
    // Every residue coprime to the modulus: Euclid ends after an odd or an
    // even number of steps, and each ending gives the inverse its own way.
    // Odd moduli below 128 are looked up, the rest run Euclid: both sides
    // of that bound, and odd moduli that are no prime power.
    const std::vector<std::int64_t> moduli = {2,   3,   4,   5,   9,   15,  16,  25,  27,  49,  97,
                                              105, 121, 125, 127, 128, 129, 131, 243, 255, 625, 1'331};
    for (const std::int64_t m : moduli) {
        for (std::int64_t a = 1; a < 2 * m; ++a) {
            if (std::gcd(a, m) != 1) {
                continue;
            }
            const std::int64_t inverse = inverse_modulo(a, m);
            ASSERT_GE(inverse, 0) << a << " mod " << m;
            ASSERT_LT(inverse, m) << a << " mod " << m;
            ASSERT_EQ(a * inverse % m, 1 % m) << a << " * " << inverse << " mod " << m;
        }
    }
}

TEST(SmallInverses, HoldTheInverseOfEveryUnitAndZeroElsewhere) {
    for (std::uint32_t m = 3; m < small_modulus_limit; m += 2) {
        for (std::uint32_t r = 0; r < m; ++r) {
            const std::uint32_t inverse = small_inverses[(m / 2) * (m / 2) + r];
            if (std::gcd(r, m) != 1) {
                ASSERT_EQ(inverse, 0U) << r << " mod " << m;
                ASSERT_EQ(euclid_inverse(r, m), 0U) << r << " mod " << m;
                continue;
            }
            ASSERT_LT(inverse, m) << r << " mod " << m;
            ASSERT_EQ(r * inverse % m, 1U) << r << " * " << inverse << " mod " << m;
        }
    }
}

TEST(InverseModulo, ReducesAValueLargerThanAnOddModulusFirst) {
    EXPECT_EQ(inverse_modulo(10, 7), 5);
    EXPECT_EQ(inverse_modulo(std::int64_t{2'147'483'647} + 2, 2'147'483'647), 1'073'741'824);
    EXPECT_EQ(inverse_modulo(std::int64_t{4'294'967'295}, 127), 17); // 2^32 - 1 = 15 modulo 127
}

TEST(FixedMultiplier, MultipliesExactlyForEveryFactorAndOperandBelowItsLimit) {
    // x * w modulo m for operands x up to 2^32 - 1, the factor given above
    // the modulus too: the estimated quotient is short by at most one, and
    // the cases near 0, near multiples of m and at the limits need the
    // correction or must not take it.
    const std::vector<std::int64_t> moduli = {
        2, 3, 7, 4096, 1'162'261'467, two_to(30), 2'147'483'629, 2'147'483'647,
    };
    for (const std::int64_t m : moduli) {
        const std::vector<std::int64_t> factors = {
            0, 1, 2, m - 1, m, m + 1, m / 2, m / 3 + 1, two_to(31) - 1, 1'339'300'754, 987'654'321,
        };
        const std::vector<std::int64_t> operands = {
            0,
            1,
            2,
            m - 1,
            m,
            m + 1,
            2 * m - 1,
            two_to(31) - 1,
            two_to(32) - 1,
            two_to(32) - 2,
            two_to(32) / m * m,
            two_to(32) / m * m - 1,
            12'345 * m % two_to(32),
            987'654'321,
        };
        for (const std::int64_t w : factors) {
            if (w >= two_to(31)) {
                continue;
            }
            const FixedMultiplier multiplier = make_multiplier(w, m);
            EXPECT_EQ(static_cast<std::int64_t>(multiplier.factor), w % m) << w << " mod " << m;
            for (const std::int64_t x : operands) {
                const std::int64_t expected = x % m * (w % m) % m;
                EXPECT_EQ(multiplier.times(static_cast<std::uint32_t>(x)), expected)
                    << x << " * " << w << " mod " << m;
            }
        }
    }
}

TEST(FixedMultiplier, MultipliesEveryOperandOfSmallModuli) {
    for (const std::int64_t m : {2, 3, 4, 5, 9, 25, 27, 49, 97, 128, 243}) {
        for (std::int64_t w = 0; w < 2 * m; ++w) {
            const FixedMultiplier multiplier = make_multiplier(w, m);
            for (std::int64_t x = 0; x < 3 * m; ++x) {
                ASSERT_EQ(multiplier.times(static_cast<std::uint32_t>(x)), x * w % m)
                    << x << " * " << w << " mod " << m;
            }
        }
    }
}

} // namespace
} // namespace abelian
