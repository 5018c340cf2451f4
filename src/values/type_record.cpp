/// @file type_record.cpp
/// @brief The types of an order recorded as values: the walk over the types,
///        the sizes of the sets from the structure, and the sets written
///        straight into one block per type.

#include "values/type_record.hpp"

#include <abelian/group.hpp>
#include <abelian/primes.hpp>

#include "driver/order_walk.hpp"
#include "group/engine.hpp"

#include <cassert>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numeric>
#include <utility>

namespace abelian {

std::size_t TypeRecord::code_count() const {
    const std::span<const std::int32_t> sizes = set_sizes();
    return std::accumulate(sizes.begin(), sizes.end(), std::size_t{0},
                           [](std::size_t sum, std::int32_t size) { return sum + static_cast<std::size_t>(size); });
}

TypeRecorder::TypeRecorder(PrimeTable table, const RecordOptions& options)
    : table_(std::move(table)), options_(options) {}

bool TypeRecorder::record(std::int32_t n, std::uint32_t first_type, std::uint32_t end_type,
                          const std::atomic<bool>& stop, const std::function<bool(TypeRecord&&)>& take) {
    bool going = true;
    walk_order(
        n, table_, workspace_.storage(), options_.all_types,
        [&](const TypeStep& step) {
            // The walk has no way out; once stopped, the rest of the types
            // go by without being recorded.
            going = going && !stop.load(std::memory_order_relaxed);
            if (!going) {
                return;
            }
            TypeRecord record;
            write_type(n, step.reported, record.values_);
            write_selectors(record.values_);
            going = (!options_.sets || write_sets(stop, record)) && take(std::move(record));
        },
        first_type, end_type);
    return going;
}

/// The counts, the primes, the partitions and the cyclic orders.
void TypeRecorder::write_type(std::int32_t n, bool reported, IntList& values) {
    const OrderWorkspace::Storage& w = workspace_.storage();
    const std::size_t prime_count = w.types.partitions.size();
    const std::size_t factor_count = w.orders.size();
    // Room for a few selectors and their sizes too.
    values.reserve(TypeRecord::header_size + 2 * prime_count + 2 * factor_count + 4 * (factor_count + 1));
    values.assign(TypeRecord::header_size, 0);
    values[TypeRecord::order_slot] = n;
    values[TypeRecord::reported_slot] = reported ? 1 : 0;
    values[TypeRecord::prime_count_slot] = static_cast<std::int32_t>(prime_count);
    values[TypeRecord::factor_count_slot] = static_cast<std::int32_t>(factor_count);
    for (std::size_t i = 0; i < w.factorization.size(); i += 2) {
        values.push_back(w.factorization[i]);
    }
    for (const Partition& partition : w.types.partitions) {
        values.push_back(static_cast<std::int32_t>(partition.size()));
    }
    for (const Partition& partition : w.types.partitions) {
        values.insert(values.end(), partition.begin(), partition.end());
    }
    values.insert(values.end(), w.orders.begin(), w.orders.end());
}

/// The selectors, then the size of each one's set, from the structure of
/// the type alone.
void TypeRecorder::write_selectors(IntList& values) {
    OrderWorkspace::Storage& w = workspace_.storage();
    sizes_.clear();
    for_each_selector(w, [&](const SelectorVector& selector) {
        values.insert(values.end(), selector.begin(), selector.end());
        // A set holds fewer codes than the group, n < 2^31.
        sizes_.push_back(static_cast<std::int32_t>(
            selector_element_count(w.factorization, w.types.partitions, w.values, selector, w.elements)));
    });
    values[TypeRecord::selector_count_slot] = static_cast<std::int32_t>(sizes_.size());
    values.insert(values.end(), sizes_.begin(), sizes_.end());
}

/// The sets, one after the other into one block of the size that the
/// sizes add up to: the engine writes every code once, and nothing is
/// copied after it.
bool TypeRecorder::write_sets(const std::atomic<bool>& stop, TypeRecord& record) {
    OrderWorkspace::Storage& w = workspace_.storage();
    const std::size_t total = record.code_count();
    record.codes_ = std::make_unique_for_overwrite<std::int32_t[]>(total);
    AppendCodes append{record.codes_.get()};
    bool going = true;
    for_each_selector(w, [&](const SelectorVector& selector) {
        going = going && !stop.load(std::memory_order_relaxed);
        if (going) {
            visit_selector_elements(w.factorization, w.types.partitions, w.values, selector, w.elements, append);
        }
    });
    assert(!going || append.out == record.codes_.get() + total);
    return going;
}

PrimeTable primes_up_to_root(std::int32_t last) {
    PrimeTable table;
    // Below 2^31 the gaps between primes near the root are far below 64, so
    // this loop runs once or twice.
    auto limit = static_cast<std::int64_t>(std::sqrt(static_cast<double>(std::max(last, 1)))) + 1;
    while (true) {
        extend_prime_table(static_cast<std::int32_t>(limit), table);
        if (!table.empty() && std::int64_t{table.back()} * table.back() > last) {
            return table;
        }
        limit += 64;
    }
}

} // namespace abelian
