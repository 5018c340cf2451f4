/// @file factorize.cpp
/// @brief Trial division of a group order against the prime table.

#include <abelian/primes.hpp>

#include <cstddef>
#include <cstdint>

namespace abelian {
namespace {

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
    const std::int64_t last = table.back();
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
