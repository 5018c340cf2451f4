/// @file factorize.cpp
/// @brief Trial division of a group order against the prime table.

#include <abelian/primes.hpp>

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace abelian {
namespace {

/// The smallest prime factor of every integer below `bound`, 0 for 0, 1 and
/// the primes. Below 2^20 a composite has a prime factor below 2^10, so two
/// bytes hold it.
std::vector<std::uint16_t> make_smallest_factors(std::int32_t bound) {
    std::vector<std::uint16_t> smallest(static_cast<std::size_t>(bound), 0);
    for (std::int32_t p = 2; p * p < bound; ++p) {
        if (smallest[static_cast<std::size_t>(p)] != 0) {
            continue;
        }
        for (std::int32_t m = p * p; m < bound; m += p) {
            if (smallest[static_cast<std::size_t>(m)] == 0) {
                smallest[static_cast<std::size_t>(m)] = static_cast<std::uint16_t>(p);
            }
        }
    }
    return smallest;
}

/// Tables of smallest factors are kept for every power of two from 2^12 to
/// 2^20, each made once per process when an order below it first needs it,
/// so that a run makes at most twice the entries its orders need and pays
/// for the largest (2 MiB) only once an order passes 2^19.
constexpr int first_table_bits = 12;
constexpr int last_table_bits = 20;
constexpr std::int32_t factor_table_bound = std::int32_t{1} << last_table_bits;

template <int Bits>
const std::uint16_t* smallest_factors_below() {
    static const std::vector<std::uint16_t> table = make_smallest_factors(std::int32_t{1} << Bits);
    return table.data();
}

template <int... Offsets>
constexpr auto make_table_getters(std::integer_sequence<int, Offsets...> /*offsets*/) {
    return std::array{&smallest_factors_below<first_table_bits + Offsets>...};
}

/// The smallest factors of every integer below the first power of two, from
/// 2^12 on, above n < 2^20.
const std::uint16_t* smallest_factors_for(std::int32_t n) {
    static constexpr auto getters =
        make_table_getters(std::make_integer_sequence<int, last_table_bits - first_table_bits + 1>{});
    const int bits =
        std::max(static_cast<int>(std::bit_width(static_cast<std::uint32_t>(n))), first_table_bits);
    return getters[static_cast<std::size_t>(bits - first_table_bits)]();
}

/// The inverse of every odd p below 2^10 modulo 2^32, at p / 2: a multiple
/// of p times it is the quotient, exactly, without a division. Newton's
/// iteration doubles the correct low bits at every step, from three.
constexpr std::array<std::uint32_t, 512> make_odd_inverses() {
    std::array<std::uint32_t, 512> inverses{};
    for (std::uint32_t p = 1; p < 1024; p += 2) {
        std::uint32_t x = p;
        for (int step = 0; step < 4; ++step) {
            x *= 2 - p * x;
        }
        inverses[p / 2] = x;
    }
    return inverses;
}

constexpr auto odd_inverses = make_odd_inverses();

/// Factorizes 1 < n < 2^20 by its smallest factors: one look-up and one
/// exact division per prime factor, counted with multiplicity, where trial
/// division tries every prime up to the root of what is left. The quotient's
/// own smallest factor says whether p divides it again, so no remainder is
/// taken. The power of two is the count of trailing zero bits; a smallest
/// factor of a composite below 2^20 is below 2^10, and what is left once it
/// is prime ends the list without a division.
void factorize_by_table(std::int32_t n, Factorization& factorization) {
    const std::uint16_t* const smallest = smallest_factors_for(n);
    auto rest = static_cast<std::uint32_t>(n);
    const int twos = std::countr_zero(rest);
    if (twos > 0) {
        factorization.push_back(2);
        factorization.push_back(twos);
        rest >>= twos;
    }
    while (rest > 1) {
        // 0 stands for a prime.
        const std::uint32_t p = smallest[rest];
        if (p == 0) {
            factorization.push_back(static_cast<std::int32_t>(rest));
            factorization.push_back(1);
            return;
        }
        const std::uint32_t inverse = odd_inverses[p / 2];
        std::int32_t exponent = 0;
        do {
            rest *= inverse;
            ++exponent;
        } while (smallest[rest] == p || rest == p);
        factorization.push_back(static_cast<std::int32_t>(p));
        factorization.push_back(exponent);
    }
}

/// Divides every power of `p` out of `cofactor` and appends p and its
/// exponent when p divides it at all.
void divide_out(std::int32_t p, std::int32_t& cofactor, Factorization& factorization) {
    std::int32_t exponent = 0;
    while (cofactor % p == 0) {
        cofactor /= p;
        ++exponent;
        if (cofactor == 1) {
            break;
        }
    }
    if (exponent > 0) {
        factorization.push_back(p);
        factorization.push_back(exponent);
    }
}

} // namespace

void factorize(std::int32_t n, PrimeTable& table, Factorization& factorization) {
    // Emptied, not released: the analysis factorizes every order into one
    // list, which then allocates only while it grows.
    factorization.clear();
    if (table.empty()) {
        extend_prime_table(n, table);
    }
    const std::size_t count = table.size();
    std::int32_t cofactor = n;
    if (cofactor <= 1) {
        return;
    }
    // Where the table reaches past the root of n, trial division would end
    // inside it and leave it unchanged; the factors come out the same from
    // a table of smallest factors.
    const std::int64_t last = table.back();
    if (n < factor_table_bound && last * last > n) {
        factorize_by_table(n, factorization);
        return;
    }

    // Once p * p exceeds the cofactor, the cofactor has no prime factor
    // below p and is therefore prime. Stopping there gives the same result
    // and leaves the table exactly as the full scan would: that scan would
    // find the cofactor in the table, or run past the last prime L and find
    // the cofactor below p * p <= L * L, appending it without a rebuild.
    for (std::size_t position = 0; position < count; ++position) {
        const std::int64_t p = table[position];
        if (p * p > cofactor) {
            factorization.push_back(cofactor);
            factorization.push_back(1);
            return;
        }
        divide_out(table[position], cofactor, factorization);
        if (cofactor == 1) {
            return;
        }
    }

    // Every listed prime is divided out, so the cofactor has no prime factor
    // up to the last one, L. Below L * L it is therefore prime itself.
    if (static_cast<std::int64_t>(cofactor) < last * last) {
        factorization.push_back(cofactor);
        factorization.push_back(1);
        return;
    }

    // The rebuild keeps the primes already tried at their positions, and the
    // largest prime factor of the cofactor is now listed, so the scan ends
    // inside the table.
    extend_prime_table(cofactor, table);
    for (std::size_t position = count; cofactor != 1; ++position) {
        divide_out(table[position], cofactor, factorization);
    }
}

} // namespace abelian
