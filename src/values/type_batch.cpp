/// @file type_batch.cpp
/// @brief The types of an order appended to a batch: the walk over the
///        types, the sizes of the sets from the structure, and the sets
///        written by the engine straight into a block for each type.

#include "values/type_batch.hpp"

#include <abelian/group.hpp>
#include <abelian/primes.hpp>

#include "driver/order_walk.hpp"
#include "group/engine.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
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

TypeBatch::~TypeBatch() {
    release_blocks();
}

TypeBatch::TypeBatch(TypeBatch&& other) noexcept
    : values_(std::move(other.values_)),
      starts_(std::move(other.starts_)),
      code_count_(std::exchange(other.code_count_, 0)) {
    other.values_.clear();
    other.starts_.clear();
}

TypeBatch& TypeBatch::operator=(TypeBatch&& other) noexcept {
    if (this != &other) {
        release_blocks();
        values_ = std::move(other.values_);
        starts_ = std::move(other.starts_);
        code_count_ = std::exchange(other.code_count_, 0);
        other.values_.clear();
        other.starts_.clear();
    }
    return *this;
}

void TypeBatch::release_blocks() noexcept {
    for (const Start& start : starts_) {
        BlockCache::release(start.codes);
    }
}

TypeView TypeBatch::type(std::size_t i) const {
    const std::size_t end = i + 1 < starts_.size() ? starts_[i + 1].values : values_.size();
    const std::span<const std::int32_t> values(values_.data() + starts_[i].values, end - starts_[i].values);
    return {values, starts_[i].codes};
}

std::int32_t* TypeBatch::take_codes(std::size_t i) {
    return std::exchange(starts_[i].codes, nullptr);
}

TypeRecorder::TypeRecorder(PrimeTable table, const RecordOptions& options, BlockCache& blocks,
                           std::uint64_t tag)
    : table_(std::move(table)), options_(options), blocks_(blocks), tag_(tag) {}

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
            const std::size_t start = batch.values_.size();
            std::int32_t* codes = nullptr;
            std::size_t code_count = 0;
            try {
                write_type(n, step.reported, batch.values_);
                code_count = write_selectors(batch.values_, start);
                if (options_.sets) {
                    codes = blocks_.take(code_count, tag_);
                    const TypeView type(std::span(batch.values_).subspan(start), codes);
                    going = write_sets(stop, type, codes);
                }
            } catch (...) {
                blocks_.give_back(codes);
                batch.values_.resize(start);
                throw;
            }
            if (!going) {
                blocks_.give_back(codes);
                batch.values_.resize(start);
                return;
            }
            batch.starts_.push_back({start, codes});
            batch.code_count_ += code_count;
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

} // namespace abelian
