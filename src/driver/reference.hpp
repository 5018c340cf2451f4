/// @file reference.hpp
/// @brief The report computed the direct way, the yardstick of the tests and
///        benchmarks; not part of the installed library.
#pragma once

#include <abelian/analysis.hpp>

#include <cstdint>

namespace abelian {

/// The same report as `analyse_order`, computed the direct way: for every
/// type a co-order table of n entries and a pass over all elements per
/// selector, also for the types that are not reported.
void analyse_order_reference(std::int32_t n, PrimeTable& table, ReportPrinter& printer);

} // namespace abelian
