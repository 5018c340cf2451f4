/// @file report.hpp
/// @brief The report's text: lists and lists of lists in bracket form.
///
/// An `IntList` is written as [4, 2] and an `IntListList` as
/// [[1, 2, 5, 6], [4, 6]]: one comma and one space between entries, nothing
/// inside the brackets but the entries. Neither form ends a line.
#pragma once

#include "common.hpp"

#include <cstddef>
#include <memory>
#include <ostream>
#include <span>
#include <streambuf>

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

    /// The same for a run of lists that is not a whole `IntListList`.
    ReportPrinter& print_list_list(std::span<const IntList> lists);
};

/// The program's printer, bound to standard output.
extern ReportPrinter report;

/// Ends a line of the report: a newline, then a flush, so that a reader sees
/// every line as soon as it is complete.
void end_line(ReportPrinter& printer);

/// A stream buffer that writes to an open file descriptor, which it does
/// not own, with write(2) and nothing between: text collects in a buffer of
/// `capacity` bytes and goes out when the stream is flushed or the buffer is
/// full, so a flushed line that fits the buffer is exactly one write. The
/// standard streams put the C library's buffer and its locks in the way of
/// every line; a report of short flushed lines pays for that on each one.
///
/// A failed write makes `sync` fail with errno telling why, so a stream that
/// reports failures by exception throws; the text that was buffered then is
/// dropped. The destructor writes what is left, if it can.
class DescriptorBuffer : public std::streambuf {
public:
    explicit DescriptorBuffer(int descriptor, std::size_t capacity = std::size_t{1} << 20);
    DescriptorBuffer(const DescriptorBuffer&) = delete;
    DescriptorBuffer& operator=(const DescriptorBuffer&) = delete;
    DescriptorBuffer(DescriptorBuffer&&) = delete;
    DescriptorBuffer& operator=(DescriptorBuffer&&) = delete;
    ~DescriptorBuffer() override;

protected:
    // The stream buffer's own hooks: the way the standard library lets a
    // stream write somewhere new.
    int sync() override;
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* text, std::streamsize count) override;

private:
    /// Writes the buffered text and empties the buffer; false, with errno
    /// set, when a write fails.
    bool write_buffered();

    int descriptor_;
    std::size_t capacity_;
    std::unique_ptr<char[]> storage_;
};

} // namespace abelian
