/// @file types.cpp
/// @brief The abelian group types of an order: one partition per prime,
///        stepped as the digits of an odometer.

#include <abelian/enumerate.hpp>

#include "enumerate/list_storage.hpp"

#include <cstddef>
#include <cstdint>

namespace abelian {

TypeEnumerator::TypeEnumerator(const Factorization& factorization) {
    restart(factorization);
}

void TypeEnumerator::restart(const Factorization& factorization) {
    prime_count = static_cast<std::int32_t>(factorization.size() / 2);
    const auto primes = static_cast<std::size_t>(prime_count);
    exponents.resize(primes);
    resize_keeping_storage(partitions, spare_partitions, primes);
    for (std::size_t i = 0; i < primes; ++i) {
        const std::int32_t exponent = factorization[2 * i + 1];
        exponents[i] = exponent;
        partitions[i].clear();
        partitions[i].reserve(static_cast<std::size_t>(exponent));
        partitions[i].push_back(exponent);
    }
}

void TypeEnumerator::advance() {
    for (std::int32_t i = 0; i < prime_count; ++i) {
        const auto prime = static_cast<std::size_t>(i);
        Partition& partition = partitions[prime];
        if (!next_partition(partition)) {
            return;
        }
        // Wrapped: back to the single part, and carry to the next prime.
        partition.resize(1);
        partition[0] = exponents[prime];
    }
    prime_count = 0;
}

void enumerate_types(const Factorization& factorization, AbelianTypeList& types) {
    AbelianTypeList().swap(types);
    TypeEnumerator enumerator(factorization);
    while (enumerator.prime_count > 0) {
        types.push_back(enumerator.partitions);
        enumerator.advance();
    }
}

} // namespace abelian
