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
/// Only the types whose index in the enumeration order (counting every type
/// from 0) lies in [first_type, end_type) are written, so that the report
/// of a large order can be made in parts.
std::size_t write_order_report(std::int32_t n, PrimeTable& table, OrderWorkspace& workspace,
                               const ReportOptions& options, TextSink& sink, std::uint32_t first_type = 0,
                               std::uint32_t end_type = 0xFFFF'FFFF);

} // namespace abelian
