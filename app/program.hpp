/// @file program.hpp
/// @brief The program's runs: the classic one, which asks for the bound on
///        standard error and reads it from standard input, and the one place
///        where a failure or a stop becomes a line on standard error and a
///        status.
#pragma once

#include "progress.hpp"

#include "driver/order_text.hpp"
#include "pipeline/output.hpp"
#include "pipeline/range_report.hpp"
#include "pipeline/settings.hpp"
#include "pipeline/stop_request.hpp"

#include <cstdint>
#include <istream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace abelian {

inline constexpr const char* program_name = "abelian-sets";

/// The prompt written to standard error before the bound is read.
inline constexpr const char* prompt_text = "Please specify the max group order:";

/// Reads the bound by formatted extraction of one integer: leading white
/// space skipped, an optional sign, decimal digits up to the first character
/// that cannot continue them. Empty when the input does not begin with an
/// integer or the integer does not fit 32 bits.
std::optional<std::int32_t> read_max_order(std::istream& input);

/// The settings of the classic run: every line written on its own; the
/// orders analysed on a second thread when there are two processors or
/// more, while this one writes.
PipelineSettings classic_settings();

/// What may stop a run before its end.
struct StopSource {
    /// SIGINT, SIGTERM and SIGHUP, while the report is written: the
    /// program's own runs.
    bool signals = false;
    /// A request of the caller's own.
    StopRequest* request = nullptr;
};

/// What to report and how.
struct RunSettings {
    std::int32_t first = 2;
    std::int32_t last = 1;
    ReportOptions report;
    PipelineSettings pipeline;
    /// Where the run shows its progress, if it does.
    Progress* progress = nullptr;
    /// The options that the command to write the rest of the report
    /// repeats: those that shape its bytes or its run.
    std::vector<std::string> same_options;
    StopSource stop;
};

/// The status of a run that a stop ended early; the program then ends by
/// the signal that asked for the stop.
inline constexpr int stopped_status = -1;

/// Writes the report of the orders `first` to `last` through `writer`, with
/// `write_range_report`, showing its progress. Returns the exit status: 0
/// on success; 1, after one line on `diagnostics`, when the report cannot be
/// written or the analysis fails (out of memory, for instance);
/// `stopped_status`, after one line on `diagnostics` with the command that
/// writes the rest, when a stop ended the report at the end of an order.
/// The text written before a failure stays; after a failed write the line
/// names the last order known to be written whole, and the command that
/// writes the rest.
int write_orders(const RunSettings& settings, std::ostream& diagnostics, const ReportWriter& writer);

/// The classic run: the prompt on `diagnostics`, the bound from `input`, and
/// the report of every order from 2 up to the bound. Returns the exit status:
/// 0 on success, 1 after one line on `diagnostics` when the input holds no
/// usable bound or `write_orders` fails, or `stopped_status`. Signals stop
/// it only once the bound is read.
int run_program(std::istream& input, std::ostream& diagnostics, const ReportWriter& writer,
                const PipelineSettings& settings = classic_settings(), StopSource stop = {});

} // namespace abelian
