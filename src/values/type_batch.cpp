/// @file type_batch.cpp
/// @brief The types of an order appended to a batch: the walk over the
///        types, the sizes of the sets from the structure, and the sets
///        written by the engine straight into the batch.

#include "values/type_batch.hpp"

#include <abelian/group.hpp>
#include <abelian/primes.hpp>

#include "driver/order_walk.hpp"
#include "group/engine.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#include <iterator>
#include <numeric>
#include <utility>

namespace abelian {
namespace {

/// Thrown out of the engine, which leaves its workspace fit for the next
/// call, when the recording stops in the middle of a set.
struct Stopped {};

/// Writes the pieces of a set one after the other, and stops between two
/// pieces once asked to: one set of a large order can take a second.
struct AppendUntilStopped {
    AppendCodes append;
    const std::atomic<bool>& stop;

    void operator()(std::int64_t offset, const std::int32_t* codes, std::size_t count) {
        if (stop.load(std::memory_order_relaxed)) {
            throw Stopped{};
        }
        append(offset, codes, count);
    }
};

} // namespace

std::size_t TypeView::code_count() const {
    const std::span<const std::int32_t> sizes = set_sizes();
    return std::accumulate(
        sizes.begin(), sizes.end(), std::size_t{0},
        [](std::size_t sum, std::int32_t size) { return sum + static_cast<std::size_t>(size); });
}

TypeView TypeBatch::type(std::size_t i) const {
    const std::size_t end = i + 1 < starts_.size() ? starts_[i + 1].values : values_.size();
    const std::span<const std::int32_t> values(values_.data() + starts_[i].values, end - starts_[i].values);
    return {values, codes_.get() + starts_[i].codes};
}

void TypeBatch::clear() {
    values_.clear();
    starts_.clear();
    code_count_ = 0;
}

std::int32_t* TypeBatch::extend_codes(std::size_t count) {
    if (code_count_ + count > code_capacity_) {
        // No steps of a few codes, which a batch would copy again soon.
        constexpr std::size_t first_capacity = std::size_t{1} << 12;
        const std::size_t grown = std::max({2 * code_capacity_, code_count_ + count, first_capacity});
        auto codes = std::make_unique_for_overwrite<std::int32_t[]>(grown);
        if (code_count_ > 0) {
            std::memcpy(codes.get(), codes_.get(), code_count_ * sizeof(std::int32_t));
        }
        codes_ = std::move(codes);
        code_capacity_ = grown;
    }
    std::int32_t* const room = codes_.get() + code_count_;
    code_count_ += count;
    return room;
}

TypeRecorder::TypeRecorder(PrimeTable table, const RecordOptions& options)
    : table_(std::move(table)), options_(options) {}

bool TypeRecorder::record(std::int32_t n, std::uint32_t first_type, std::uint32_t end_type,
                          const std::atomic<bool>& stop, TypeBatch& batch,
                          const std::function<bool()>& appended) {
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
            const TypeBatch::Start start{batch.values_.size(), batch.code_count_};
            try {
                write_type(n, step.reported, batch.values_);
                const std::size_t code_count = write_selectors(batch.values_, start.values);
                if (options_.sets) {
                    std::int32_t* const codes = batch.extend_codes(code_count);
                    const TypeView type(std::span(batch.values_).subspan(start.values), codes);
                    going = write_sets(stop, type, codes);
                }
            } catch (...) {
                batch.values_.resize(start.values);
                batch.code_count_ = start.codes;
                throw;
            }
            if (!going) {
                batch.values_.resize(start.values);
                batch.code_count_ = start.codes;
                return;
            }
            batch.starts_.push_back(start);
            going = appended();
        },
        first_type, end_type);
    return going;
}

/// The header, the primes, the partitions and the cyclic orders.
void TypeRecorder::write_type(std::int32_t n, bool reported, IntList& values) {
    const OrderWorkspace::Storage& w = workspace_.storage();
    const std::size_t start = values.size();
    values.resize(start + TypeView::header_size);
    std::int32_t* const header = values.data() + start;
    header[TypeView::order_slot] = n;
    header[TypeView::reported_slot] = reported ? 1 : 0;
    header[TypeView::has_sets_slot] = options_.sets ? 1 : 0;
    header[TypeView::prime_count_slot] = static_cast<std::int32_t>(w.types.partitions.size());
    header[TypeView::factor_count_slot] = static_cast<std::int32_t>(w.orders.size());
    header[TypeView::selector_count_slot] = 0;
    for (std::size_t i = 0; i < w.factorization.size(); i += 2) {
        values.push_back(w.factorization[i]);
    }
    std::transform(w.types.partitions.begin(), w.types.partitions.end(), std::back_inserter(values),
                   [](const Partition& partition) { return static_cast<std::int32_t>(partition.size()); });
    for (const Partition& partition : w.types.partitions) {
        values.insert(values.end(), partition.begin(), partition.end());
    }
    values.insert(values.end(), w.orders.begin(), w.orders.end());
}

/// The selectors, then the size of each one's set from the structure of
/// the type alone (set aside at the end of the list while the selectors
/// are written); returns the number of codes of all sets together.
std::size_t TypeRecorder::write_selectors(IntList& values, std::size_t start) {
    OrderWorkspace::Storage& w = workspace_.storage();
    std::int32_t selector_count = 0;
    std::size_t code_count = 0;
    sizes_.clear();
    for_each_selector(w, [&](const SelectorVector& selector) {
        values.insert(values.end(), selector.begin(), selector.end());
        // A set holds fewer codes than the group, n < 2^31.
        const std::int64_t size =
            selector_element_count(w.factorization, w.types.partitions, w.values, selector, w.elements);
        sizes_.push_back(static_cast<std::int32_t>(size));
        code_count += static_cast<std::size_t>(size);
        ++selector_count;
    });
    values[start + TypeView::selector_count_slot] = selector_count;
    values.insert(values.end(), sizes_.begin(), sizes_.end());
    sizes_.clear();
    return code_count;
}

/// The sets, one after the other into the room made for them: the engine
/// writes every code once, and nothing is copied after it. The place
/// values are those that `write_selectors` left. False when stopped.
bool TypeRecorder::write_sets(const std::atomic<bool>& stop, const TypeView& type, std::int32_t* codes) {
    OrderWorkspace::Storage& w = workspace_.storage();
    AppendUntilStopped append{AppendCodes{codes}, stop};
    try {
        for (std::size_t s = 0; s < type.selector_count(); ++s) {
            const std::span<const std::int32_t> selector = type.selector(s);
            selector_.assign(selector.begin(), selector.end());
            visit_selector_elements(w.factorization, w.types.partitions, w.values, selector_, w.elements,
                                    append);
        }
    } catch (const Stopped&) {
        return false;
    }
    assert(append.append.out == codes + type.code_count());
    return true;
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
