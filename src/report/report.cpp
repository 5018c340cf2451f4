/// @file report.cpp
/// @brief Bracket forms written through a small stack buffer: integers are
///        formatted with std::to_chars and whole pieces go to the stream.

#include "report.hpp"

#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <iostream>

namespace abelian {
namespace {

/// Collects text in a fixed buffer and hands it to the stream in pieces,
/// never one integer at a time.
class PieceWriter {
public:
    explicit PieceWriter(std::ostream& stream) : stream_(stream) {}
    PieceWriter(const PieceWriter&) = delete;
    PieceWriter& operator=(const PieceWriter&) = delete;
    ~PieceWriter() = default;

    void put(char c) {
        make_room(1);
        buffer_[used_++] = c;
    }

    void put_separator() {
        make_room(2);
        buffer_[used_++] = ',';
        buffer_[used_++] = ' ';
    }

    void put(std::int32_t value) {
        // A 32-bit integer needs at most 11 characters with its sign.
        make_room(11);
        char* const begin = buffer_.data() + used_;
        const auto result = std::to_chars(begin, begin + 11, value);
        used_ += static_cast<std::size_t>(result.ptr - begin);
    }

    void put_list(const IntList& list) {
        put('[');
        for (std::size_t i = 0; i < list.size(); ++i) {
            if (i > 0) {
                put_separator();
            }
            put(list[i]);
        }
        put(']');
    }

    /// Hands what is left to the stream. Not done by the destructor, since a
    /// stream that reports failures by exception must not throw from there.
    void finish() { write_out(); }

private:
    void make_room(std::size_t count) {
        if (buffer_.size() - used_ < count) {
            write_out();
        }
    }

    void write_out() {
        if (used_ > 0) {
            stream_.write(buffer_.data(), static_cast<std::streamsize>(used_));
            used_ = 0;
        }
    }

    std::ostream& stream_;
    std::array<char, 4096> buffer_{};
    std::size_t used_ = 0;
};

} // namespace

ReportPrinter report{std::cout};

ReportPrinter& ReportPrinter::print_list(const IntList& list) {
    PieceWriter writer(stream);
    writer.put_list(list);
    writer.finish();
    return *this;
}

ReportPrinter& ReportPrinter::print_list_list(const IntListList& lists) {
    PieceWriter writer(stream);
    writer.put('[');
    for (std::size_t i = 0; i < lists.size(); ++i) {
        if (i > 0) {
            writer.put_separator();
        }
        writer.put_list(lists[i]);
    }
    writer.put(']');
    writer.finish();
    return *this;
}

void end_line(ReportPrinter& printer) {
    printer.stream.put('\n');
    printer.stream.flush();
}

} // namespace abelian
