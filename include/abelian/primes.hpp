/// @file primes.hpp
/// @brief The run's table of primes and factorization against it.
///
/// The prime table is built by a sieve with one bit per integer and only ever
/// grows; factorization splits an order into prime powers against it and
/// extends the table itself when the table falls short.
#pragma once

#include <abelian/common.hpp>

#include <cstdint>

namespace abelian {

/// Makes `table` list every prime up to at least `limit`.
///
/// A table whose last prime is at least `limit` is left as it is. Otherwise the
/// table is rebuilt from 2 up to `limit` (the primes already listed keep their
/// positions). A limit below 2 never changes the table. Works for every limit
/// up to 2^31 - 1, which gives 105,097,565 primes.
void extend_prime_table(std::int32_t limit, PrimeTable& table);

/// Writes the prime powers of `n` into `factorization` as p1, e1, p2, e2, ...
///
/// `factorization` is emptied first, keeping its storage for reuse, and stays
/// empty for n below 2. `table` must be empty or list every prime up to its
/// last entry; it is extended when it is empty or too short to finish the
/// division, and is otherwise left unchanged. Orders below 2^20 whose root
/// the table passes are read from tables of smallest factors that the
/// process makes once each, one per power of two up to the order (the
/// largest 2 MiB), with the same result.
void factorize(std::int32_t n, PrimeTable& table, Factorization& factorization);

} // namespace abelian
