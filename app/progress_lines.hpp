/// @file progress_lines.hpp
/// @brief The text of the progress lines: where a run stands, and its totals
///        at the end, each shortened part by part to fit a terminal's width.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>

namespace abelian {

/// Where a run stands at one moment.
struct RunStanding {
    /// The range; empty when `first` > `last`.
    std::int64_t first = 2;
    std::int64_t last = 1;
    /// Orders written whole, from `first` on.
    std::int64_t orders_done = 0;
    /// The written share of the next order, from 0 to below 1.
    double order_part = 0;
    std::uint64_t types = 0;
    std::uint64_t bytes = 0;
    /// The share of the run's work done, from 0 to 1: what the time left
    /// is worked out from.
    double work_done = 0;

    [[nodiscard]] bool empty() const { return first > last; }
    [[nodiscard]] std::int64_t orders() const { return empty() ? 0 : last - first + 1; }
    /// The order being written: the one after those done, or the last once
    /// every order is; always within the range.
    [[nodiscard]] std::int64_t order() const { return first + std::min(orders_done, orders() - 1); }
    /// The share of the range's orders written, in thousandths, rounded
    /// down: 1000 only once every order is written.
    [[nodiscard]] std::int64_t thousandths() const;
};

/// How a run ended, for its last line.
enum class RunEnd {
    completed,
    failed,
    interrupted,
};

/// No bound on a line's length: a log's lines are never shortened.
inline constexpr std::size_t unbounded = std::numeric_limits<std::size_t>::max();

/// The line shown while the run goes on, at most `width` characters:
/// `abelian-sets: order 107583 of 2-1000000 (10.8%), 309.0 MB written, 0:01
/// elapsed, about 0:14 left`. Where that is too long, the elapsed time goes
/// first, then the program's name, the range, the bytes, the word "about",
/// the time left and the order, so that the order and its share stay
/// longest; a part goes whole or not at all, and a number is never cut.
std::string status_line(const RunStanding& standing, double elapsed, std::size_t width = unbounded);

/// The last line, at most `width` characters: `abelian-sets: 19 orders, 12
/// types, 448 B in 0:00`, after a failure `abelian-sets: failed after 19
/// orders, ...`, after a stop `abelian-sets: interrupted, 19 orders, ...`.
/// Where that is too long, the program's name goes first, then the types,
/// the time and the bytes.
std::string totals_line(const RunStanding& standing, RunEnd end, double elapsed,
                        std::size_t width = unbounded);

/// `bytes` in decimal units: 512 B, 12.3 kB, 7.3 GB.
std::string format_bytes(std::uint64_t bytes);

/// `seconds` as m:ss, or h:mm:ss from an hour on.
std::string format_duration(double seconds);

} // namespace abelian
