/// @file type_batch.hpp
/// @brief The types of orders as values, in batches: each type's small
///        numbers in one list that a batch shares and its codes in a block
///        of its own, and the recorder that appends the types of an order to
///        a batch.
///
/// A type holds what `TypeAnalysis` holds. A batch is made on one thread
/// and read on another (the Python module's, which copies each type's small
/// numbers into an object of its own and takes its block of codes over);
/// its list is then cleared and filled again, and the blocks come back to
/// the cache of the worker that wrote them, so that a stream of types
/// allocates only while its batches and caches grow, however many types
/// pass through it. Memory that a worker allocated and a consumer freed,
/// type by type, would make the allocator give the worker's memory back to
/// the system and map it again all the time.
#pragma once

#include <abelian/analysis.hpp>
#include <abelian/common.hpp>

#include "values/block_cache.hpp"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <utility>
#include <vector>

namespace abelian {

/// One type, read from its list of small numbers and its codes, wherever
/// they are kept: in a batch, or in a copy of them.
class TypeView {
public:
    /// `values` as `values()` gives them; `codes` holds `code_count()`
    /// codes when the type has its sets, and is not read otherwise.
    TypeView(std::span<const std::int32_t> values, const std::int32_t* codes)
        : values_(values), codes_(codes) {}

    [[nodiscard]] std::int32_t order() const { return values_[order_slot]; }
    /// Whether the report shows this type.
    [[nodiscard]] bool reported() const { return values_[reported_slot] != 0; }
    /// Whether the sets themselves are there, not only their sizes.
    [[nodiscard]] bool has_sets() const { return values_[has_sets_slot] != 0; }
    /// The primes of the order, ascending.
    [[nodiscard]] std::span<const std::int32_t> primes() const { return part(primes_start(), prime_count()); }
    /// The number of parts of each prime's partition.
    [[nodiscard]] std::span<const std::int32_t> part_counts() const {
        return part(part_counts_start(), prime_count());
    }
    /// The parts of every prime's partition, one partition after the other.
    [[nodiscard]] std::span<const std::int32_t> parts() const { return part(parts_start(), factor_count()); }
    /// The orders of the cyclic factors.
    [[nodiscard]] std::span<const std::int32_t> cyclic_orders() const {
        return part(orders_start(), factor_count());
    }
    [[nodiscard]] std::size_t selector_count() const { return count(selector_count_slot); }
    /// Every selector, one after the other: one 0 or 1 per cyclic factor.
    [[nodiscard]] std::span<const std::int32_t> selectors() const {
        return part(selectors_start(), selector_count() * factor_count());
    }
    /// Selector i.
    [[nodiscard]] std::span<const std::int32_t> selector(std::size_t i) const {
        return selectors().subspan(i * factor_count(), factor_count());
    }
    /// The size of each selector's set, in selector order.
    [[nodiscard]] std::span<const std::int32_t> set_sizes() const {
        return part(sizes_start(), selector_count());
    }
    /// The number of codes of all sets together.
    [[nodiscard]] std::size_t code_count() const;
    /// The codes of every set, one set after the other in selector order;
    /// empty without the sets.
    [[nodiscard]] std::span<const std::int32_t> codes() const {
        return has_sets() ? std::span(codes_, code_count()) : std::span<const std::int32_t>{};
    }
    /// The whole list of small numbers, which a copy of the type copies.
    [[nodiscard]] std::span<const std::int32_t> values() const { return values_; }

private:
    friend class TypeRecorder;

    // The list begins with these; the lists follow in the order of the
    // accessors.
    static constexpr std::size_t order_slot = 0;
    static constexpr std::size_t reported_slot = 1;
    static constexpr std::size_t has_sets_slot = 2;
    static constexpr std::size_t prime_count_slot = 3;
    static constexpr std::size_t factor_count_slot = 4;
    static constexpr std::size_t selector_count_slot = 5;
    static constexpr std::size_t header_size = 6;

    [[nodiscard]] std::size_t count(std::size_t slot) const {
        return static_cast<std::size_t>(values_[slot]);
    }
    [[nodiscard]] std::size_t prime_count() const { return count(prime_count_slot); }
    [[nodiscard]] std::size_t factor_count() const { return count(factor_count_slot); }
    [[nodiscard]] std::size_t primes_start() const { return header_size; }
    [[nodiscard]] std::size_t part_counts_start() const { return primes_start() + prime_count(); }
    [[nodiscard]] std::size_t parts_start() const { return part_counts_start() + prime_count(); }
    [[nodiscard]] std::size_t orders_start() const { return parts_start() + factor_count(); }
    [[nodiscard]] std::size_t selectors_start() const { return orders_start() + factor_count(); }
    [[nodiscard]] std::size_t sizes_start() const {
        return selectors_start() + selector_count() * factor_count();
    }
    [[nodiscard]] std::span<const std::int32_t> part(std::size_t start, std::size_t size) const {
        return values_.subspan(start, size);
    }

    std::span<const std::int32_t> values_;
    const std::int32_t* codes_;
};

/// Consecutive types: their lists of small numbers one after the other in
/// one list, and the codes of each type, when it has its sets, in a block
/// of its own, which the batch owns until a reader takes it over.
class TypeBatch {
public:
    TypeBatch() = default;
    /// Frees the blocks that nobody took.
    ~TypeBatch();
    TypeBatch(TypeBatch&& other) noexcept;
    TypeBatch& operator=(TypeBatch&& other) noexcept;
    TypeBatch(const TypeBatch&) = delete;
    TypeBatch& operator=(const TypeBatch&) = delete;

    [[nodiscard]] std::size_t size() const { return starts_.size(); }
    [[nodiscard]] bool empty() const { return starts_.empty(); }
    /// Type i, valid until the batch changes (its codes, until their block
    /// goes).
    [[nodiscard]] TypeView type(std::size_t i) const;
    /// What the batch holds, in 32-bit entries: the measure by which a
    /// stream bounds the batches that it keeps.
    [[nodiscard]] std::size_t weight() const { return values_.size() + code_count_; }
    /// What its list of small numbers can hold without growing.
    [[nodiscard]] std::size_t capacity() const { return values_.capacity(); }

    /// Takes over the block of type i's codes (a block of a `BlockCache`,
    /// nullptr without the sets): the batch no longer owns it.
    [[nodiscard]] std::int32_t* take_codes(std::size_t i);

    /// Empties the batch, keeping the storage of its list, and hands every
    /// block that nobody took to `give_back`.
    template <typename GiveBack>
    void clear(GiveBack&& give_back) {
        for (Start& start : starts_) {
            if (start.codes != nullptr) {
                give_back(std::exchange(start.codes, nullptr));
            }
        }
        values_.clear();
        starts_.clear();
        code_count_ = 0;
    }

private:
    friend class TypeRecorder;

    struct Start {
        std::size_t values;
        std::int32_t* codes;
    };

    void release_blocks() noexcept;

    IntList values_;
    std::vector<Start> starts_;
    std::size_t code_count_ = 0;
};

/// What the types hold.
struct RecordOptions {
    /// Also the types that the report leaves out.
    bool all_types = false;
    /// The element sets, not only their sizes.
    bool sets = true;
};

/// Records the types of orders into batches, one order (or part of one) at
/// a time, with a prime table and a workspace of its own that it reuses
/// from one call to the next. The engine writes the codes of a type straight
/// into a block of `blocks`, taken with the tag `tag`.
class TypeRecorder {
public:
    /// `table` lists every prime up to the root of the largest order to be
    /// recorded, or more. `blocks` outlives the recorder.
    TypeRecorder(PrimeTable table, const RecordOptions& options, BlockCache& blocks, std::uint64_t tag);

    /// Appends to `batch` every type of order `n` whose index in the
    /// enumeration order (counting every type from 0) lies in
    /// [first_type, end_type), in that order, with only the reported types
    /// unless the options ask for all; calls `appended()` after each, which
    /// may hand the batch's content over and leave it empty. Looks at `stop`
    /// before every type and every set, and returns false as soon as it is
    /// set (the type it was on is not appended) or `appended` returns false;
    /// true when every type was appended.
    bool record(std::int32_t n, std::uint32_t first_type, std::uint32_t end_type,
                const std::atomic<bool>& stop, TypeBatch& batch, const std::function<bool()>& appended);

private:
    void write_type(std::int32_t n, bool reported, IntList& values);
    std::size_t write_selectors(IntList& values, std::size_t start);
    bool write_sets(const std::atomic<bool>& stop, const TypeView& type, std::int32_t* codes);

    PrimeTable table_;
    RecordOptions options_;
    BlockCache& blocks_;
    std::uint64_t tag_;
    OrderWorkspace workspace_;
    /// The sizes of the current type's sets, which follow its selectors.
    IntList sizes_;
    /// The selector whose set is being written.
    SelectorVector selector_;
};

} // namespace abelian
