/// @file report.cpp
/// @brief Bracket forms written through a small stack buffer: integers are
///        formatted from tables of three-digit groups and whole pieces go
///        to the stream.

#include "report.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iostream>

namespace abelian {
namespace {

/// Three-digit groups as 4-byte words, ready to be stored whole: `leading`
/// has no leading zeros and keeps its length in the top byte, `padded` always
/// has three digits. 8 KiB together, so they stay in the first-level cache.
struct DigitGroups {
    std::array<std::uint32_t, 1000> leading;
    std::array<std::uint32_t, 1000> padded;
};

constexpr DigitGroups make_digit_groups() {
    DigitGroups groups{};
    for (std::uint32_t v = 0; v < 1000; ++v) {
        const std::uint32_t hundreds = v / 100;
        const std::uint32_t tens = v / 10 % 10;
        const std::uint32_t ones = v % 10;
        // Characters are little-endian: the first character in the low byte.
        groups.padded[v] = ('0' + hundreds) | ('0' + tens) << 8 | ('0' + ones) << 16;
        if (v >= 100) {
            groups.leading[v] = groups.padded[v] | 3U << 24;
        } else if (v >= 10) {
            groups.leading[v] = ('0' + tens) | ('0' + ones) << 8 | 2U << 24;
        } else {
            groups.leading[v] = ('0' + ones) | 1U << 24;
        }
    }
    return groups;
}

constexpr DigitGroups digit_groups = make_digit_groups();

/// Writes the leading group of a number and returns the end of it.
char* write_leading(char* out, std::uint32_t group) {
    const std::uint32_t word = digit_groups.leading[group];
    std::memcpy(out, &word, sizeof word);
    return out + (word >> 24);
}

/// Writes a three-digit group with its zeros and returns the end of it.
char* write_padded(char* out, std::uint32_t group) {
    const std::uint32_t word = digit_groups.padded[group];
    std::memcpy(out, &word, sizeof word);
    return out + 3;
}

/// Writes `value` in decimal, with a minus sign when negative, and returns
/// the end. Stores up to 4 bytes past the end, so the buffer needs that room.
char* write_decimal(char* out, std::int32_t value) {
    std::uint32_t v = static_cast<std::uint32_t>(value);
    if (value < 0) {
        *out++ = '-';
        v = 0U - v;
    }
    if (v < 1'000) {
        return write_leading(out, v);
    }
    if (v < 1'000'000) {
        out = write_leading(out, v / 1'000);
        return write_padded(out, v % 1'000);
    }
    if (v < 1'000'000'000) {
        out = write_leading(out, v / 1'000'000);
        out = write_padded(out, v / 1'000 % 1'000);
        return write_padded(out, v % 1'000);
    }
    out = write_leading(out, v / 1'000'000'000);
    out = write_padded(out, v / 1'000'000 % 1'000);
    out = write_padded(out, v / 1'000 % 1'000);
    return write_padded(out, v % 1'000);
}

/// Collects text in a fixed buffer and hands it to the stream in large
/// pieces, never one integer at a time.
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

    void put_list(const IntList& list) {
        put('[');
        const std::size_t size = list.size();
        std::size_t i = 0;
        while (i < size) {
            // Format as many entries as surely fit without checking each.
            make_room(entry_room);
            const std::size_t batch = std::min(size - i, (buffer_.size() - used_) / entry_room);
            char* out = buffer_.data() + used_;
            for (const std::size_t end = i + batch; i < end; ++i) {
                if (i > 0) {
                    *out++ = ',';
                    *out++ = ' ';
                }
                out = write_decimal(out, list[i]);
            }
            used_ = static_cast<std::size_t>(out - buffer_.data());
        }
        put(']');
    }

    /// Hands what is left to the stream. Not done by the destructor, since a
    /// stream that reports failures by exception must not throw from there.
    void finish() { write_out(); }

private:
    // A separator, the longest integer, and the slack of the 4-byte stores.
    static constexpr std::size_t entry_room = 2 + 11 + 4;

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
    static constexpr std::size_t buffer_size = std::size_t{32} * 1024;
    // Uninitialised on purpose: only the written prefix is ever read.
    std::array<char, buffer_size> buffer_; // NOLINT(cppcoreguidelines-pro-type-member-init)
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
    return print_list_list(std::span<const IntList>(lists));
}

ReportPrinter& ReportPrinter::print_list_list(std::span<const IntList> lists) {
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
