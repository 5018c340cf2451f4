/// @file analysis.hpp
/// @brief The analysis of one group order: its abelian types, each with its
///        cyclic orders, selectors and element sets, as report text or as
///        values.
#pragma once

#include <abelian/common.hpp>
#include <abelian/report.hpp>

#include <cstdint>
#include <memory>
#include <vector>

namespace abelian {

/// True when the report shows a type: every type except a single cyclic
/// factor of prime-power order and the one type of a product of two distinct
/// primes.
bool is_reported(const Factorization& factorization, const CyclicOrders& orders);

/// The working lists of the analysis of one order. A caller that analyses
/// many orders keeps one and lends it to every call, so that their storage
/// is reused instead of reallocated. Its content belongs to the library.
class OrderWorkspace {
public:
    /// The lists themselves, defined by the library.
    struct Storage;

    OrderWorkspace();
    ~OrderWorkspace();
    OrderWorkspace(OrderWorkspace&& other) noexcept;
    OrderWorkspace& operator=(OrderWorkspace&& other) noexcept;
    OrderWorkspace(const OrderWorkspace&) = delete;
    OrderWorkspace& operator=(const OrderWorkspace&) = delete;

    /// For the library's own use.
    [[nodiscard]] Storage& storage() { return *storage_; }

private:
    std::unique_ptr<Storage> storage_;
};

/// Works out the abelian types of order `n` and writes the block of every
/// reported type through `printer`: an empty line, the cyclic orders, and the
/// element set of every selector, each line ended by a newline and a flush.
/// Types that the report leaves out are not computed. `table` is extended
/// when it falls short.
void analyse_order(std::int32_t n, PrimeTable& table, ReportPrinter& printer, OrderWorkspace& workspace);

/// `analyse_order` with a workspace of its own.
void analyse_order(std::int32_t n, PrimeTable& table, ReportPrinter& printer);

/// `analyse_order` writing to the library's `report`, on standard output.
void analyse_order(std::int32_t n, PrimeTable& table);

/// One abelian group type of an order and everything the report knows of it.
struct TypeAnalysis {
    /// The primes of the order, ascending.
    IntList primes;
    /// One partition per prime: part a stands for a cyclic factor p^a.
    AbelianType type;
    /// Whether the report shows this type.
    bool reported = false;
    /// The orders of the cyclic factors, as the report's first line gives them.
    CyclicOrders orders;
    /// The block selectors of the type, in the report's order.
    IntListList selectors;
    /// The element set of each selector, in the same order.
    IntListList sets;
};

/// Every abelian type of order `n`, in the report's order, also those that
/// the report leaves out, with its cyclic orders, selectors and element sets:
/// the report of the order as values. Empty for n below 2.
std::vector<TypeAnalysis> describe_order(std::int32_t n, PrimeTable& table);

} // namespace abelian
