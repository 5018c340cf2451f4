/// @file text_estimate.cpp
/// @brief The expected text of an order's types from the sizes of their
///        sets, the lengths of their other lines, and the mean code length.

#include "driver/text_estimate.hpp"

#include <abelian/group.hpp>

#include "driver/order_walk.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <numeric>

namespace abelian {
namespace {

std::size_t decimal_digits(std::int64_t value) {
    std::size_t digits = 1;
    while (value >= 10) {
        value /= 10;
        ++digits;
    }
    return digits;
}

/// The text of a type besides its sets: the cyclic orders, the brackets and
/// line ends, and in JSON the names of the fields and the selectors, which
/// are about as long as the cyclic orders.
double type_frame_bytes(const CyclicOrders& orders, const ReportOptions& options) {
    const bool json = options.format == ReportFormat::json;
    const double list =
        std::accumulate(orders.begin(), orders.end(), 2.0, [json](double bytes, std::int64_t order) {
            return bytes + static_cast<double>(decimal_digits(order)) + (json ? 1 : 2);
        });
    // Text: an empty line, the orders, the brackets of the list of sets.
    // JSON: about 90 bytes of field names and the order, the primes and the
    // partitions, the orders, and the selectors.
    return json ? 90 + 3 * list : 4 + list;
}

} // namespace

double mean_code_digits(std::int32_t n) {
    if (n < 3) {
        return 1;
    }
    // The codes 1 to n - 1: those of d digits run from 10^(d-1) to 10^d - 1.
    const std::int64_t last = std::int64_t{n} - 1;
    double digits = 0;
    std::int64_t from = 1;
    for (std::size_t d = 1; from <= last; ++d, from *= 10) {
        const std::int64_t to = std::min(from * 10 - 1, last);
        digits += static_cast<double>(d) * static_cast<double>(to - from + 1);
    }
    return digits / static_cast<double>(last);
}

void estimate_order_text(std::int32_t n, PrimeTable& table, OrderWorkspace& workspace,
                         const ReportOptions& options, std::vector<double>& before) {
    OrderWorkspace::Storage& w = workspace.storage();
    const bool json = options.format == ReportFormat::json;
    const double separator = json ? 1 : 2;
    // A listed code and the separator after it.
    const double code_bytes = mean_code_digits(n) + separator;
    before.assign(1, 0.0);
    // Every type is walked, so that the entries follow the enumeration;
    // those that the report leaves out add nothing.
    walk_order(n, table, w, true, [&](const TypeStep& step) {
        double bytes = 0;
        if (step.reported || options.all_types) {
            bytes = type_frame_bytes(step.orders, options);
            for_each_selector(w, [&](const SelectorVector& selector) {
                const std::int64_t count = selector_element_count(w.factorization, w.types.partitions,
                                                                  w.values, selector, w.elements);
                // The brackets of a set and the separator after it.
                bytes += options.set_sizes ? static_cast<double>(decimal_digits(count)) + separator
                                           : static_cast<double>(count) * code_bytes + 2 + separator;
            });
        }
        before.push_back(before.back() + bytes);
    });
}

} // namespace abelian
