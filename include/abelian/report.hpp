/// @file report.hpp
/// @brief The report's text: lists and lists of lists in bracket form.
///
/// An `IntList` is written as [4, 2] and an `IntListList` as
/// [[1, 2, 5, 6], [4, 6]]: one comma and one space between entries, nothing
/// inside the brackets but the entries. Neither form ends a line.
#pragma once

#include <abelian/common.hpp>

#include <ostream>

namespace abelian {

/// Writes lists in bracket form to a stream that it does not own.
struct ReportPrinter {
    /// Where the text goes; bound when the printer is made.
    std::ostream& stream;

    /// Writes `list` in bracket form and returns this printer.
    ReportPrinter& print_list(const IntList& list);

    /// Writes `lists` in bracket form, each inner list as `print_list` does,
    /// and returns this printer.
    ReportPrinter& print_list_list(const IntListList& lists);
};

/// The printer bound to standard output.
extern ReportPrinter report;

/// Ends a line of the report: a newline, then a flush, so that a reader sees
/// every line as soon as it is complete.
void end_line(ReportPrinter& printer);

} // namespace abelian
