/// @file range_report.hpp
/// @brief The report of a range of orders as the program writes it: the
///        text of every order through the pipeline, with the prime table,
///        the workspaces, the job plan and the settings that such a run
///        needs.
#pragma once

#include <abelian/common.hpp>

#include "driver/order_text.hpp"
#include "pipeline/output.hpp"
#include "pipeline/report_end.hpp"
#include "pipeline/settings.hpp"

#include <cstdint>

namespace abelian {

/// The primes that factorizing every order up to `last` can need: trial
/// division stops once p * p exceeds the cofactor, and a cofactor left over
/// below the square of the table's last prime is itself prime, so the table
/// ends at the first prime whose square exceeds `last`.
PrimeTable prime_table_for(std::int32_t last);

/// The processors that this process may run on.
unsigned usable_processors();

/// The settings of a run with arguments: `workers` analysing threads, and
/// every line written on its own, or large blocks of whole lines.
PipelineSettings range_settings(bool line_buffered, unsigned workers);

/// Writes the report of the orders `first` to `last` (there are none below
/// 2) with `options` through `writer`, cut and written as `settings` says;
/// with more than one worker, in jobs of about half a MiB of text by
/// the estimates (less when `settings.job_bytes` asks for less), the orders
/// with more text cut among the workers; with one, in jobs of the settings'
/// size, the orders with more text cut likewise, so that `on_written`
/// follows them type by type. Every worker has its own copy of the prime
/// table and its own workspace. Returns how far it got, which is short of
/// `last` only when `settings.stop` was requested. A failed write throws
/// `ReportWriteError` once every worker has stopped; a failure of the
/// analysis (out of memory, for instance) is thrown after the text of the
/// orders before it, and the complete lines of its own order, have been
/// written.
ReportEnd write_range_report(std::int32_t first, std::int32_t last, const ReportOptions& options,
                             const ReportWriter& writer, const PipelineSettings& settings);

} // namespace abelian
