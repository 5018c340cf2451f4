// Fuzz target: the type and selector enumerators against the counts and the
// order that they must have.
//
// The input picks up to five exponents from 1 to 12. The types must number
// the product of the partition numbers, each a partition per exponent, in
// odometer order with the first prime fastest and each prime's partitions in
// reverse lexicographic order. The selectors of every type must number the
// product of its block counts, each marking the first factor of one block per
// prime, in odometer order.

#include <abelian/enumerate.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <numeric>

namespace {

// p(0) ... p(12)
constexpr std::size_t partition_numbers[] = {1, 1, 2, 3, 5, 7, 11, 15, 22, 30, 42, 56, 77};

void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

bool is_partition_of(const abelian::Partition& partition, std::int32_t exponent) {
    return !partition.empty() && partition.back() >= 1 &&
           std::is_sorted(partition.rbegin(), partition.rend()) &&
           std::accumulate(partition.begin(), partition.end(), 0) == exponent;
}

// True when `later` comes after `earlier` in the odometer order: the last
// prime whose partitions differ decides, the lexicographically larger
// partition coming first.
bool types_in_order(const abelian::AbelianType& earlier, const abelian::AbelianType& later) {
    for (std::size_t i = earlier.size(); i-- > 0;) {
        if (earlier[i] != later[i]) {
            return std::lexicographical_compare(later[i].begin(), later[i].end(), earlier[i].begin(),
                                                earlier[i].end());
        }
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace abelian;
    const std::size_t prime_count = std::min<std::size_t>(size, 5);
    if (prime_count == 0) {
        return 0;
    }
    constexpr std::int32_t primes[] = {2, 3, 5, 7, 11};
    Factorization factorization;
    std::size_t expected_types = 1;
    for (std::size_t i = 0; i < prime_count; ++i) {
        const std::int32_t exponent = 1 + data[i] % 12;
        factorization.push_back(primes[i]);
        factorization.push_back(exponent);
        expected_types *= partition_numbers[exponent];
    }
    if (expected_types > 2'000) {
        return 0;
    }

    AbelianTypeList types = {{{99}}}; // stale content
    enumerate_types(factorization, types);
    require(types.size() == expected_types);
    for (std::size_t t = 0; t < types.size(); ++t) {
        const AbelianType& type = types[t];
        require(type.size() == prime_count);
        for (std::size_t i = 0; i < prime_count; ++i) {
            require(is_partition_of(type[i], factorization[2 * i + 1]));
        }
        require(t == 0 || types_in_order(types[t - 1], type));

        // Selectors: one mark per prime, at the start of a block; the key of
        // a selector is its marks read from the last prime to the first, and
        // it must increase from one selector to the next.
        IntListList selectors = {{7, 7}};
        enumerate_selectors(type, selectors);
        std::size_t expected_selectors = 1;
        for (const Partition& partition : type) {
            Partition distinct = partition;
            distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
            expected_selectors *= distinct.size();
        }
        require(selectors.size() == expected_selectors);
        IntList previous_key;
        for (const SelectorVector& selector : selectors) {
            IntList key;
            std::size_t offset = 0;
            for (const Partition& partition : type) {
                const auto begin = selector.begin() + static_cast<std::ptrdiff_t>(offset);
                const auto end = begin + static_cast<std::ptrdiff_t>(partition.size());
                require(std::count(begin, end, 1) == 1 && std::count(begin, end, 0) + 1 == end - begin);
                const auto mark = static_cast<std::size_t>(std::find(begin, end, 1) - begin);
                require(mark == 0 || partition[mark] != partition[mark - 1]);
                key.insert(key.begin(), static_cast<std::int32_t>(mark));
                offset += partition.size();
            }
            require(offset == selector.size());
            require(previous_key.empty() || previous_key < key);
            previous_key = key;
        }
    }
    return 0;
}
