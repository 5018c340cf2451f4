/// @file driver.hpp
/// @brief The program: reading the bound, the loop over orders, and the
///        analysis of one order that decides what the report shows.
#pragma once

#include "common.hpp"
#include "enumerate.hpp"
#include "group.hpp"
#include "report.hpp"

#include <cstdint>
#include <istream>
#include <optional>
#include <ostream>

namespace abelian {

/// The prompt written to standard error before the bound is read.
inline constexpr const char* prompt_text = "Please specify the max group order:";

/// True when the report shows a type: every type except a single cyclic
/// factor of prime-power order and the one type of a product of two distinct
/// primes.
bool is_reported(const Factorization& factorization, const CyclicOrders& orders);

/// The working lists of one order's analysis. A run keeps one and lends it
/// to every order, so that their storage is reused instead of reallocated.
struct OrderWorkspace {
    Factorization factorization;
    TypeEnumerator types{Factorization{}};
    SelectorEnumerator selectors{AbelianType{}};
    CyclicOrders orders;
    PlaceValues values;
    /// One set per selector of the current type in its first entries; the
    /// entries after them keep their storage for later types.
    IntListList sets;
    ElementSetWorkspace elements;
};

/// Works out the abelian types of order `n` and writes the block of every
/// reported type through `printer`: an empty line, the cyclic orders, and the
/// element set of every selector, each line ended by a newline and a flush.
/// Types that the report leaves out are not computed. `table` is extended
/// when it falls short.
void analyse_order(std::int32_t n, PrimeTable& table, ReportPrinter& printer, OrderWorkspace& workspace);

/// `analyse_order` with a workspace of its own.
void analyse_order(std::int32_t n, PrimeTable& table, ReportPrinter& printer);

/// `analyse_order` writing to the program's `report`.
void analyse_order(std::int32_t n, PrimeTable& table);

/// The same report as `analyse_order`, computed the direct way: for every
/// type a co-order table of n entries and a pass over all elements per
/// selector, also for the types that are not reported. Kept as the reference
/// that the faster analysis is checked and measured against.
void analyse_order_reference(std::int32_t n, PrimeTable& table, ReportPrinter& printer);

/// How a run computes each order.
enum class Pipeline {
    structured, ///< `analyse_order`
    reference,  ///< `analyse_order_reference`
};

/// How a run shares its work between threads.
enum class Overlap {
    none,     ///< one thread computes each line and then writes it
    threaded, ///< a second thread computes the next lines while this one writes
};

/// `Overlap::threaded` when this process may run on more than one processor:
/// on one, the two threads would only take turns.
Overlap default_overlap();

/// Reads the bound by formatted extraction of one integer: leading white
/// space skipped, an optional sign, decimal digits up to the first character
/// that cannot continue them. Empty when the input does not begin with an
/// integer or the integer does not fit 32 bits.
std::optional<std::int32_t> read_max_order(std::istream& input);

/// Calls `work(n)` for n = first, first + 1, ..., last in turn, and not at all
/// when first is above last. The counter never passes `last`, so the loop
/// ends also when `last` is the largest 32-bit value.
template <typename Work>
void for_each_order(std::int32_t first, std::int32_t last, Work&& work) {
    if (first > last) {
        return;
    }
    for (std::int32_t n = first;; ++n) {
        work(n);
        if (n == last) {
            return;
        }
    }
}

/// The whole run: prompt on `diagnostics`, read the bound from `input`, build
/// the prime table and analyse every order up to the bound through `printer`.
/// Returns the exit status: 0 on success; 1, after one line on `diagnostics`,
/// when the input holds no usable bound or the report cannot be written.
/// With `Overlap::threaded` the orders are analysed on a second thread while
/// the calling thread writes to `printer`; the text and its flushes are the
/// same either way.
int run_program(std::istream& input, std::ostream& diagnostics, ReportPrinter& printer,
                Pipeline pipeline = Pipeline::structured, Overlap overlap = default_overlap());

} // namespace abelian
