/// @file selectors.cpp
/// @brief The block selectors of a type: for every prime, one run of equal
///        parts, marked at its first position.

#include <abelian/enumerate.hpp>

#include "enumerate/list_storage.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace abelian {

SelectorEnumerator::SelectorEnumerator(const AbelianType& type) {
    restart(type);
}

void SelectorEnumerator::restart(const AbelianType& type) {
    prime_count = static_cast<std::int32_t>(type.size());
    const std::size_t primes = type.size();
    part_counts.assign(primes, 0);
    block_counts.assign(primes, 0);
    resize_keeping_storage(block_starts, spare_block_starts, primes);
    choices.assign(primes, 0);
    std::size_t total_parts = 0;
    for (std::size_t i = 0; i < primes; ++i) {
        const Partition& partition = type[i];
        IntList& starts = block_starts[i];
        starts.clear();
        // Parts are at least 1, so position 0 always starts a block.
        std::int32_t previous = -1;
        for (std::size_t j = 0; j < partition.size(); ++j) {
            if (partition[j] != previous) {
                starts.push_back(static_cast<std::int32_t>(j));
                previous = partition[j];
            }
        }
        part_counts[i] = static_cast<std::int32_t>(partition.size());
        block_counts[i] = static_cast<std::int32_t>(starts.size());
        total_parts += partition.size();
    }
    selector.assign(total_parts, 0);
}

const SelectorVector& SelectorEnumerator::build_selector() {
    std::fill(selector.begin(), selector.end(), 0);
    std::size_t offset = 0;
    for (std::size_t i = 0; i < choices.size(); ++i) {
        const auto block = static_cast<std::size_t>(choices[i]);
        selector[offset + static_cast<std::size_t>(block_starts[i][block])] = 1;
        offset += static_cast<std::size_t>(part_counts[i]);
    }
    return selector;
}

void SelectorEnumerator::advance() {
    for (std::int32_t i = 0; i < prime_count; ++i) {
        const auto prime = static_cast<std::size_t>(i);
        if (++choices[prime] != block_counts[prime]) {
            return;
        }
        choices[prime] = 0;
    }
    prime_count = 0;
}

void enumerate_selectors(const AbelianType& type, IntListList& selectors) {
    IntListList().swap(selectors);
    SelectorEnumerator enumerator(type);
    while (enumerator.prime_count > 0) {
        selectors.push_back(enumerator.build_selector());
        enumerator.advance();
    }
}

} // namespace abelian
