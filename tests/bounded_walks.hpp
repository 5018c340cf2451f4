// Walks of the enumerations that stop one item after the count they must
// have. An enumeration that never ends (a partition stepper that never
// wraps, an odometer that never carries) then fails a test at once instead
// of filling memory until the test's time runs out. The counts come from
// the definitions, not from the enumerators.
#pragma once

#include <abelian/enumerate.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace abelian::testing {

/// The number of partitions of e, counted by parts: the ways to write s
/// with parts up to k, for k = 1, 2, ..., e.
inline std::size_t partition_count(std::int32_t e) {
    if (e < 0) {
        return 0;
    }
    const auto size = static_cast<std::size_t>(e);
    std::vector<std::size_t> ways(size + 1, 0);
    ways[0] = 1;
    for (std::size_t part = 1; part <= size; ++part) {
        for (std::size_t sum = part; sum <= size; ++sum) {
            ways[sum] += ways[sum - part];
        }
    }
    return ways[size];
}

/// The number of abelian types of a factorization: the product of the
/// partition counts of its exponents (1 for no primes, where the
/// enumeration lists nothing at all).
inline std::size_t type_count(const Factorization& factorization) {
    std::size_t count = 1;
    for (std::size_t i = 1; i < factorization.size(); i += 2) {
        count *= partition_count(factorization[i]);
    }
    return count;
}

/// The number of selectors of a type: the product over its primes of the
/// number of distinct parts.
inline std::size_t selector_count(const AbelianType& type) {
    std::size_t count = 1;
    for (const Partition& partition : type) {
        Partition distinct = partition;
        distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
        count *= distinct.size();
    }
    return count;
}

/// Steps from [e] until the stepper wraps, or until it has given one
/// partition more than e has.
inline std::vector<Partition> all_partitions(std::int32_t e) {
    const std::size_t most = partition_count(e) + 1;
    std::vector<Partition> visited;
    Partition partition = {e};
    do {
        visited.push_back(partition);
    } while (!next_partition(partition) && visited.size() < most);
    return visited;
}

/// The types of a `TypeEnumerator`, walked until `prime_count` drops to 0,
/// or until it has given one type more than the factorization has.
inline AbelianTypeList walk_types(const Factorization& factorization) {
    const std::size_t most = type_count(factorization) + 1;
    AbelianTypeList types;
    for (TypeEnumerator enumerator(factorization); enumerator.prime_count > 0 && types.size() < most;
         enumerator.advance()) {
        types.push_back(enumerator.partitions);
    }
    return types;
}

/// The selectors of a `SelectorEnumerator`, walked until `prime_count`
/// drops to 0, or until it has given one selector more than the type has.
inline IntListList walk_selectors(const AbelianType& type) {
    const std::size_t most = selector_count(type) + 1;
    IntListList selectors;
    for (SelectorEnumerator enumerator(type); enumerator.prime_count > 0 && selectors.size() < most;
         enumerator.advance()) {
        selectors.push_back(enumerator.build_selector());
    }
    return selectors;
}

/// `enumerate_types`, called only once a bounded walk of the same
/// enumeration has ended. Use as ASSERT_TRUE(...): false, with a failure
/// recorded, when the walk ran past the count of types.
[[nodiscard]] inline bool enumerate_types_bounded(const Factorization& factorization,
                                                  AbelianTypeList& types) {
    if (walk_types(factorization).size() > type_count(factorization)) {
        ADD_FAILURE() << "the types of " << ::testing::PrintToString(factorization)
                      << " run past their count, " << type_count(factorization);
        return false;
    }
    enumerate_types(factorization, types);
    return true;
}

/// `enumerate_selectors`, called only once a bounded walk of the same
/// enumeration has ended; used like `enumerate_types_bounded`.
[[nodiscard]] inline bool enumerate_selectors_bounded(const AbelianType& type, IntListList& selectors) {
    if (walk_selectors(type).size() > selector_count(type)) {
        ADD_FAILURE() << "the selectors of " << ::testing::PrintToString(type) << " run past their count, "
                      << selector_count(type);
        return false;
    }
    enumerate_selectors(type, selectors);
    return true;
}

} // namespace abelian::testing
