/// @file order_text.hpp
/// @brief The report of one order written into a text sink: what the
///        program's hot path calls for every order.
#pragma once

#include <abelian/analysis.hpp>

#include "report/text.hpp"

#include <cstdint>

namespace abelian {

/// Writes the block of every reported type of order `n` into `sink`: an
/// empty line, the cyclic orders, the list of element sets, each line ended
/// with `end_line`.
void write_order_text(std::int32_t n, PrimeTable& table, OrderWorkspace& workspace, TextSink& sink);

} // namespace abelian
