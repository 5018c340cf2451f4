/// @file progress_lines.cpp
/// @brief The progress lines' parts, and the longest arrangement of them
///        that fits.

#include "progress_lines.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <string_view>

namespace abelian {
namespace {

constexpr std::string_view name = "abelian-sets: ";

/// The parts of the lines that a narrow terminal drops, as bits of a set.
enum LinePart : unsigned {
    name_part = 1U << 0,
    range_part = 1U << 1,
    bytes_part = 1U << 2,
    elapsed_part = 1U << 3,
    about_part = 1U << 4,
    left_part = 1U << 5,
    order_part = 1U << 6,
    types_part = 1U << 7,
    time_part = 1U << 8,
};

/// The parts of the status line in the order they are dropped, the least
/// telling first.
constexpr LinePart status_drops[] = {elapsed_part, name_part, range_part, bytes_part,
                                     about_part,   left_part, order_part};

/// The same for the last line.
constexpr LinePart totals_drops[] = {name_part, types_part, time_part, bytes_part};

/// The longest of the lines that `text(dropped)` makes for ever more parts
/// dropped that fits in `width`; empty when none fits.
template <typename Text, std::size_t Drops>
std::string longest_fitting(const Text& text, const LinePart (&drops)[Drops], std::size_t width) {
    unsigned dropped = 0;
    std::string line = text(dropped);
    for (const LinePart part : drops) {
        if (line.size() <= width) {
            return line;
        }
        dropped |= part;
        line = text(dropped);
    }
    return line.size() <= width ? line : std::string();
}

std::string counted(std::uint64_t count, const char* noun) {
    return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

std::string percentage(std::int64_t thousandths) {
    return std::to_string(thousandths / 10) + "." + std::to_string(thousandths % 10) + "%";
}

/// The status line of a run with orders to write, without the parts in
/// `dropped`.
std::string status_text(const RunStanding& standing, double elapsed, unsigned dropped) {
    const auto shows = [dropped](LinePart part) {
        return (dropped & part) == 0;
    };
    std::string text = shows(name_part) ? std::string(name) : std::string();
    const std::string share = percentage(standing.thousandths());
    if (shows(order_part)) {
        text += "order " + std::to_string(standing.order());
        if (shows(range_part)) {
            text += " of " + std::to_string(standing.first) + "-" + std::to_string(standing.last);
        }
        text += " (" + share + ")";
    } else {
        text += share;
    }
    if (shows(bytes_part)) {
        text += ", " + format_bytes(standing.bytes) + " written";
    }
    if (shows(elapsed_part)) {
        text += ", " + format_duration(elapsed) + " elapsed";
    }
    const double work = standing.work_done;
    if (shows(left_part) && work > 0 && work < 1) {
        text += shows(about_part) ? ", about " : ", ";
        text += format_duration(elapsed * (1 - work) / work) + " left";
    }
    return text;
}

/// The last line without the parts in `dropped`.
std::string totals_text(const RunStanding& standing, RunEnd end, double elapsed, unsigned dropped) {
    const auto shows = [dropped](LinePart part) {
        return (dropped & part) == 0;
    };
    std::string text = shows(name_part) ? std::string(name) : std::string();
    if (end == RunEnd::failed) {
        text += "failed after ";
    } else if (end == RunEnd::interrupted) {
        text += "interrupted, ";
    }
    text += counted(static_cast<std::uint64_t>(standing.orders_done), "order");
    if (shows(types_part)) {
        text += ", " + counted(standing.types, "type");
    }
    if (shows(bytes_part)) {
        text += ", " + format_bytes(standing.bytes);
        if (shows(time_part)) {
            text += " in " + format_duration(elapsed);
        }
    }
    return text;
}

} // namespace

std::int64_t RunStanding::thousandths() const {
    const std::int64_t count = orders();
    const std::int64_t done = std::clamp<std::int64_t>(orders_done, 0, count);
    if (done == count) {
        return 1000;
    }
    // Whole thousandths of the orders done, exactly, and what the part of
    // the next order adds to their remainder; never the whole before the
    // last order is.
    const std::int64_t whole = done * 1000 / count;
    const double rest = static_cast<double>(done * 1000 % count) + std::clamp(order_part, 0.0, 1.0) * 1000;
    const auto extra = static_cast<std::int64_t>(rest / static_cast<double>(count));
    return std::min<std::int64_t>(whole + extra, 999);
}

std::string status_line(const RunStanding& standing, double elapsed, std::size_t width) {
    if (standing.empty()) {
        const std::string range =
            "no orders in " + std::to_string(standing.first) + "-" + std::to_string(standing.last);
        const auto text = [&range](unsigned dropped) {
            return (dropped & name_part) == 0 ? std::string(name) + range : range;
        };
        return longest_fitting(text, {name_part}, width);
    }
    return longest_fitting([&](unsigned dropped) { return status_text(standing, elapsed, dropped); },
                           status_drops, width);
}

std::string totals_line(const RunStanding& standing, RunEnd end, double elapsed, std::size_t width) {
    return longest_fitting([&](unsigned dropped) { return totals_text(standing, end, elapsed, dropped); },
                           totals_drops, width);
}

std::string format_bytes(std::uint64_t bytes) {
    if (bytes < 1000) {
        return std::to_string(bytes) + " B";
    }
    const char* const units[] = {"kB", "MB", "GB", "TB", "PB"};
    auto value = static_cast<double>(bytes) / 1000.0;
    std::size_t unit = 0;
    while (value >= 999.95 && unit + 1 < std::size(units)) {
        value /= 1000.0;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %s", value, units[unit]);
    return text;
}

std::string format_duration(double seconds) {
    const auto whole = static_cast<long long>(std::max(0.0, std::round(seconds)));
    char text[32];
    if (whole >= 3600) {
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60, whole % 60);
    } else {
        std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
    }
    return text;
}

} // namespace abelian
