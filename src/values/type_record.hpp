/// @file type_record.hpp
/// @brief One abelian type of an order as values, held in two blocks of
///        memory, and the recording of the types of an order into such
///        records.
///
/// A record holds what `TypeAnalysis` holds, for consumers that take the
/// types as data, one object per type (the Python module): such a consumer
/// frees the records one at a time on one thread, so a record is one list
/// of small numbers and, with the sets, one block of codes that a consumer
/// can take over whole.
#pragma once

#include <abelian/analysis.hpp>
#include <abelian/common.hpp>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>

namespace abelian {

class TypeRecord {
public:
    TypeRecord() = default;

    [[nodiscard]] std::int32_t order() const { return values_[order_slot]; }
    /// Whether the report shows this type.
    [[nodiscard]] bool reported() const { return values_[reported_slot] != 0; }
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
    /// Selector i: one 0 or 1 per cyclic factor.
    [[nodiscard]] std::span<const std::int32_t> selector(std::size_t i) const {
        return part(selectors_start() + i * factor_count(), factor_count());
    }
    /// The size of each selector's set, in selector order.
    [[nodiscard]] std::span<const std::int32_t> set_sizes() const {
        return part(sizes_start(), selector_count());
    }
    /// Whether the record holds the sets themselves, not only their sizes.
    [[nodiscard]] bool has_sets() const { return codes_ != nullptr; }
    /// The codes of every set, one set after the other in selector order;
    /// empty without the sets.
    [[nodiscard]] std::span<const std::int32_t> codes() const { return {codes_.get(), code_count()}; }
    /// The number of codes of all sets together.
    [[nodiscard]] std::size_t code_count() const;

    /// Hands the codes over to the caller, who then owns them (free them
    /// with delete[]); the record keeps the sizes but no longer the sets.
    [[nodiscard]] std::unique_ptr<std::int32_t[]> release_codes() { return std::move(codes_); }

    /// What the record holds, in 32-bit entries: the measure by which a
    /// producer bounds the records that it keeps.
    [[nodiscard]] std::size_t weight() const { return values_.size() + (has_sets() ? code_count() : 0); }

private:
    friend class TypeRecorder;

    // The values list begins with these counts; the lists follow in the
    // order of the accessors.
    static constexpr std::size_t order_slot = 0;
    static constexpr std::size_t reported_slot = 1;
    static constexpr std::size_t prime_count_slot = 2;
    static constexpr std::size_t factor_count_slot = 3;
    static constexpr std::size_t selector_count_slot = 4;
    static constexpr std::size_t header_size = 5;

    [[nodiscard]] std::size_t count(std::size_t slot) const { return static_cast<std::size_t>(values_[slot]); }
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
        return {values_.data() + start, size};
    }

    IntList values_;
    std::unique_ptr<std::int32_t[]> codes_;
};

/// What the records of a type hold.
struct RecordOptions {
    /// Also the types that the report leaves out.
    bool all_types = false;
    /// The element sets, not only their sizes.
    bool sets = true;
};

/// Records the types of orders, one order (or part of one) at a time, with
/// a prime table and a workspace of its own that it reuses from one call to
/// the next.
class TypeRecorder {
public:
    /// `table` lists every prime up to the root of the largest order to be
    /// recorded, or more.
    TypeRecorder(PrimeTable table, const RecordOptions& options);

    /// Calls `take(record)` for every type of order `n` whose index in the
    /// enumeration order (counting every type from 0) lies in
    /// [first_type, end_type), in that order, with only the reported types
    /// unless the options ask for all. Looks at `stop` before every type and
    /// every set, and returns false as soon as it is set, or as soon as
    /// `take` returns false; true when every type was taken.
    bool record(std::int32_t n, std::uint32_t first_type, std::uint32_t end_type, const std::atomic<bool>& stop,
                const std::function<bool(TypeRecord&&)>& take);

private:
    void write_type(std::int32_t n, bool reported, IntList& values);
    void write_selectors(IntList& values);
    bool write_sets(const std::atomic<bool>& stop, TypeRecord& record);

    PrimeTable table_;
    RecordOptions options_;
    OrderWorkspace workspace_;
    /// The sizes of the current type's sets, which follow its selectors.
    IntList sizes_;
};

/// The primes that factorizing every order up to `last` can need: the table
/// ends at the first prime whose square exceeds `last`, so that what is left
/// of an order after trial division by every listed prime is 1 or prime.
PrimeTable primes_up_to_root(std::int32_t last);

} // namespace abelian
