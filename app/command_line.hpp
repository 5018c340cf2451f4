/// @file command_line.hpp
/// @brief The program's arguments: `abelian-sets [FIRST] LAST` with its
///        options, parsed strictly, and the run they ask for.
#pragma once

#include "program.hpp"

#include "pipeline/output.hpp"

#include <cstdint>
#include <optional>
#include <ostream>
#include <string_view>
#include <variant>

namespace abelian {

/// What the arguments ask for.
struct CommandLine {
    std::int32_t first = 2;
    std::int32_t last = 1;
    ReportOptions report;
    bool progress = false;
    bool line_buffered = false;
    /// Threads that analyse orders; empty for one per usable processor.
    std::optional<unsigned> threads;
};

/// An order given as an argument: a whole decimal number in the 32-bit
/// signed range, with an optional minus sign and nothing else.
std::optional<std::int32_t> parse_order(std::string_view text);

/// A number of threads given as an argument: a whole decimal number from 1
/// to 1024, digits only.
std::optional<unsigned> parse_threads(std::string_view text);

/// Parses the arguments. Returns the command line, or the exit status when
/// there is nothing to run: 0 after `--help` or `--version` (written to
/// `out`; 1 after one line on `err` when that write fails), 2 after a usage
/// error (one line on `err`, starting in lower case after the program's
/// name). Flags take no value.
std::variant<CommandLine, int> parse_command_line(int argc, const char* const* argv, std::ostream& out,
                                                  std::ostream& err);

/// Whether the standard streams are terminals.
struct Terminals {
    bool output = false;
    bool diagnostics = false;
};

/// The whole run with arguments: parse them, then write the report of the
/// range through `writer`, stopped early by `stop`. Returns the exit status,
/// or `stopped_status` (see `write_orders`).
int run_command_line(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
                     const ReportWriter& writer, Terminals terminals, StopSource stop = {});

} // namespace abelian
