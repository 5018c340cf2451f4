/// @file tables.cpp
/// @brief The tables of a factorization, made once for all its sets: the
///        powers of each prime, and the units of every prime at every vector of exponents.

#include <abelian/group.hpp>

#include "group/engine/limits.hpp"
#include "group/engine/modular.hpp"
#include "group/engine/plan.hpp"
#include "group/engine/workspace.hpp"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>

namespace abelian {
namespace {

/// p_i^t for every prime of the factorization and t = 0 ... e_i.
void make_powers(const Factorization& factorization, ElementSetStorage& storage) {
    const std::size_t prime_count = factorization.size() / 2;
    assert(prime_count <= max_primes);
    // Only the slots of this factorization's exponents are written and read;
    // the rest keep whatever an earlier factorization left there.
    if (storage.powers.size() < prime_count * exponent_slots) {
        storage.powers.resize(prime_count * exponent_slots);
    }
    for (std::size_t i = 0; i < prime_count; ++i) {
        std::int64_t power = 1;
        for (std::int32_t t = 0; t <= factorization[2 * i + 1]; ++t) {
            storage.powers[PrimeTables::slot(i, t)] = power;
            power *= factorization[2 * i];
        }
    }
}

/// The divisors of the order: the product of q^r_q for every vector r of
/// exponents (r_q <= e_q, the first prime's turning fastest). Each is exact,
/// as it divides an order below 2^31, and the block of exponent d of prime q
/// is the block of d - 1 times q, so that no entry waits for another in its
/// block.
void make_divisors(const Factorization& factorization, std::size_t vector_count, ElementSetStorage& storage) {
    if (storage.divisors.size() < vector_count) {
        storage.divisors.resize(vector_count);
    }
    std::int32_t* const table = storage.divisors.data();
    table[0] = 1;
    std::size_t block = 1;
    for (std::size_t q = 0; q < factorization.size() / 2; ++q) {
        const std::int32_t prime = factorization[2 * q];
        const auto exponent = static_cast<std::size_t>(factorization[2 * q + 1]);
        for (std::size_t k = block; k < block * (exponent + 1); ++k) {
            table[k] = table[k - block] * prime;
        }
        block *= exponent + 1;
    }
    assert(block == vector_count);
}

/// The inverse of n / p_i^e_i modulo p_i^e_i for every prime i, where
/// n / p_i^e_i is the divisor at the last index minus that of the vector
/// with m_i = e_i alone. With c_i these inverses, the sum S of c_i * n / p_i^e_i
/// over every prime is 1 modulo n (Chinese remainders): each term is below
/// n and 1 modulo its own prime power, 0 modulo the others. So the last
/// prime's inverse needs no Euclid: with S taken over the primes before it,
/// n + 1 - (S modulo n) is its inverse times n / p^e, below n. S modulo n is
/// not 1, which would make that inverse 0.
void make_inverses(const Factorization& factorization, std::size_t vector_count,
                   const ElementSetStorage& storage, std::array<std::int64_t, max_primes>& inverses) {
    const std::size_t prime_count = factorization.size() / 2;
    assert(prime_count >= 2);
    const std::int32_t* const divisors = storage.divisors.data();
    const std::size_t last = vector_count - 1;
    const auto order = static_cast<std::int64_t>(divisors[last]);
    std::int64_t sum = 0;
    std::size_t inner_count = 1;
    for (std::size_t i = 0; i + 1 < prime_count; ++i) {
        const std::int32_t top = factorization[2 * i + 1];
        const std::int64_t cofactor = divisors[last - static_cast<std::size_t>(top) * inner_count];
        inverses[i] = inverse_modulo(cofactor, storage.powers[PrimeTables::slot(i, top)]);
        sum += inverses[i] * cofactor;
        sum -= order & -static_cast<std::int64_t>(sum >= order);
        inner_count *= static_cast<std::size_t>(top) + 1;
    }
    assert(sum != 1);
    const std::int32_t top = factorization[2 * prime_count - 1];
    const std::int64_t cofactor = divisors[last - static_cast<std::size_t>(top) * inner_count];
    inverses[prime_count - 1] = static_cast<std::int64_t>(static_cast<std::uint32_t>(order + 1 - sum) /
                                                          static_cast<std::uint32_t>(cofactor));
}

/// The units of prime i, whose inverse of n / p_i^e_i is `inverse`, where
/// `inner_count` vectors of the primes below i come before each step of m_i
/// and `outer_count` blocks of those steps follow each other. The product
/// of q^m_q over the other primes times the product of q^(e_q - m_q) over
/// them is n / p_i^e_i, so the unit at m is the latter times `inverse`,
/// modulo p_i^m_i: one product and one reduction, which wait for no other
/// entry. Among the divisors, that of the exponents e - m has the last
/// index minus the index of m; taken at m_i = e_i, it leaves out p_i. The
/// entries at m_i = 0, where there is no unit, are left as they are.
void make_prime_units(const Factorization& factorization, std::size_t i, std::int64_t inverse,
                      std::size_t inner_count, std::size_t outer_count, ElementSetStorage& storage) {
    const std::size_t prime_count = factorization.size() / 2;
    const std::int32_t top = factorization[2 * i + 1];
    const auto tops = static_cast<std::size_t>(top) + 1;
    const std::int32_t* const divisors = storage.divisors.data();
    std::int32_t* const units = storage.units.data() + i;
    const std::size_t last = outer_count * tops * inner_count - 1;
    // Modulo a power of two, as for the smallest prime of an even order,
    // the reduction is a mask.
    const bool mask = factorization[2 * i] == 2;
    for (std::int32_t mi = 1; mi <= top; ++mi) {
        const std::int64_t modulus = storage.powers[PrimeTables::slot(i, mi)];
        const auto low_bits = static_cast<std::uint32_t>(modulus - 1);
        // Its division only where the reduction is not a mask.
        const FixedMultiplier multiplier = mask ? FixedMultiplier{} : make_multiplier(inverse, modulus);
        for (std::size_t outer = 0; outer < outer_count; ++outer) {
            std::int32_t* const out =
                units + (outer * tops + static_cast<std::size_t>(mi)) * inner_count * prime_count;
            const std::int32_t* const in = divisors + (last - (outer * tops + tops - 1) * inner_count);
            for (std::size_t k = 0; k < inner_count; ++k) {
                const auto divisor = static_cast<std::uint32_t>(*(in - k));
                out[k * prime_count] =
                    static_cast<std::int32_t>(mask ? static_cast<std::uint32_t>(inverse) * divisor & low_bits
                                                   : multiplier.times(divisor));
            }
        }
    }
}

/// The unit of every prime for every exponent vector, so that the calls for
/// all the types and selectors of the order only look them up. The unit of
/// prime i at m is the inverse of the product of q^m_q over the other
/// primes, modulo p_i^m_i.
void make_units(const Factorization& factorization, ElementSetStorage& storage) {
    const std::size_t prime_count = factorization.size() / 2;
    std::size_t vector_count = 1;
    for (std::size_t i = 0; i < prime_count; ++i) {
        vector_count *= static_cast<std::size_t>(factorization[2 * i + 1] + 1);
    }
    if (storage.units.size() < vector_count * prime_count) {
        storage.units.resize(vector_count * prime_count);
    }
    if (prime_count == 1) {
        // No other prime: the product is 1, and so is its inverse.
        storage.units[0] = 0;
        std::fill(storage.units.begin() + 1,
                  storage.units.begin() + static_cast<std::ptrdiff_t>(vector_count), 1);
        return;
    }
    make_divisors(factorization, vector_count, storage);
    // At m_i = 0 there is no unit, and the entry is 0, so that a sum over
    // every prime's term leaves the absent primes out: one fill of the whole
    // table, which then has only the units written, costs less than loops
    // over those entries of each prime.
    std::fill_n(storage.units.begin(), vector_count * prime_count, 0);
    std::array<std::int64_t, max_primes> inverses{};
    make_inverses(factorization, vector_count, storage, inverses);
    // The vector of m is (outer, m_i, inner) with inner the exponents of the
    // primes below i and outer those above.
    std::array<std::size_t, max_primes> inner_counts{};
    std::size_t inner_count = 1;
    for (std::size_t i = 0; i < prime_count; ++i) {
        inner_counts[i] = inner_count;
        inner_count *= static_cast<std::size_t>(factorization[2 * i + 1]) + 1;
    }
    std::size_t outer_count = 1;
    for (std::size_t i = prime_count; i-- > 0;) {
        make_prime_units(factorization, i, inverses[i], inner_counts[i], outer_count, storage);
        outer_count *= static_cast<std::size_t>(factorization[2 * i + 1]) + 1;
    }
}

/// The row of the box of every vector of exponents in a type whose primes
/// but the smallest have one cyclic factor each: the sum over those primes
/// of p_i^(e_i - m_i) times the unit of p_i times p_i's place value in rows,
/// the product of the prime powers between the smallest prime and p_i. Each
/// prime adds its term block by block, as `make_prime_units` writes them;
/// the term at m_i = 0 is 0 and left out.
void make_single_row_bases(const Factorization& factorization, ElementSetStorage& storage) {
    const std::size_t prime_count = factorization.size() / 2;
    std::size_t vector_count = 1;
    for (std::size_t i = 0; i < prime_count; ++i) {
        vector_count *= static_cast<std::size_t>(factorization[2 * i + 1] + 1);
    }
    if (storage.single_row_bases.size() < vector_count) {
        storage.single_row_bases.resize(vector_count);
    }
    std::int32_t* const rows = storage.single_row_bases.data();
    std::fill_n(rows, vector_count, 0);
    const std::int32_t* const units = storage.units.data();
    std::size_t inner_count = static_cast<std::size_t>(factorization[1]) + 1;
    std::int64_t place_value = 1;
    for (std::size_t i = 1; i < prime_count; ++i) {
        const std::int32_t top = factorization[2 * i + 1];
        const auto tops = static_cast<std::size_t>(top) + 1;
        const std::size_t outer_count = vector_count / (inner_count * tops);
        for (std::int32_t mi = 1; mi <= top; ++mi) {
            const std::int64_t scale = storage.powers[PrimeTables::slot(i, top - mi)] * place_value;
            for (std::size_t outer = 0; outer < outer_count; ++outer) {
                const std::size_t first = (outer * tops + static_cast<std::size_t>(mi)) * inner_count;
                for (std::size_t v = first; v < first + inner_count; ++v) {
                    rows[v] += static_cast<std::int32_t>(scale * units[v * prime_count + i]);
                }
            }
        }
        inner_count *= tops;
        place_value *= storage.powers[PrimeTables::slot(i, top)];
    }
}

} // namespace

void prepare_powers(const Factorization& factorization, ElementSetStorage& storage) {
    if (storage.factorization == factorization) {
        return;
    }
    // Marked as made only once they are, should an allocation fail.
    storage.factorization.clear();
    storage.units_ready = false;
    storage.single_rows_ready = false;
    make_powers(factorization, storage);
    storage.factorization = factorization;
}

void prepare_tables(const Factorization& factorization, ElementSetStorage& storage) {
    prepare_powers(factorization, storage);
    if (storage.units_ready) {
        return;
    }
    make_units(factorization, storage);
    storage.units_ready = true;
}

void prepare_single_row_bases(ElementSetStorage& storage) {
    assert(storage.units_ready);
    if (storage.single_rows_ready) {
        return;
    }
    make_single_row_bases(storage.factorization, storage);
    storage.single_rows_ready = true;
}

} // namespace abelian
