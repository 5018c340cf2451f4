/// @file order_text.hpp
/// @brief The report of one order written into a text sink, in the classic
///        text form or as JSON Lines: what the program calls for every order.
#pragma once

#include <abelian/analysis.hpp>

#include "report/text.hpp"

#include <cstddef>
#include <cstdint>

namespace abelian {

enum class ReportFormat {
    /// Three lines per type: an empty line, the cyclic orders, the sets.
    text,
    /// One JSON object per type on a line of its own.
    json,
};

/// What the report of an order holds.
struct ReportOptions {
    ReportFormat format = ReportFormat::text;
    /// Also the types that the classic report leaves out.
    bool all_types = false;
    /// The size of every element set instead of its elements.
    bool set_sizes = false;
};

/// Writes the report of order `n` into `sink`, every line ended with
/// `end_line`, and returns the number of types written. With the default
/// options this is the classic report: the block of every reported type.
std::size_t write_order_report(std::int32_t n, PrimeTable& table, OrderWorkspace& workspace,
                               const ReportOptions& options, TextSink& sink);

} // namespace abelian
