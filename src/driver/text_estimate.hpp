/// @file text_estimate.hpp
/// @brief The text that the report of an order will have, type by type,
///        worked out from the sizes of its element sets before any is built.
#pragma once

#include <abelian/analysis.hpp>

#include "driver/order_text.hpp"

#include <cstdint>
#include <vector>

namespace abelian {

/// Fills `before` with the expected bytes of the report of order `n` with
/// `options` ahead of every type: entry k is the text of the types whose
/// index in the enumeration order (counting every type, as
/// `write_order_report` does) is below k, so there is one entry more than
/// the order has types, and the last is the whole order's text. The sizes
/// of the sets are exact (`selector_element_count`); a code counts the mean
/// number of digits of the codes 1 to n - 1, which is within a few per cent
/// of the report's for orders large enough to matter. Costs about what the
/// report with `--count` costs, a fraction of a second for 2^30.
void estimate_order_text(std::int32_t n, PrimeTable& table, OrderWorkspace& workspace,
                         const ReportOptions& options, std::vector<double>& before);

/// The mean number of decimal digits of the integers 1 to n - 1; 1 below 3.
double mean_code_digits(std::int32_t n);

} // namespace abelian
