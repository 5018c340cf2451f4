/// @file run_tally.cpp
/// @brief The writer's news counted, and the share of the range and of the
///        work that they make.

#include "run_tally.hpp"

#include "driver/text_estimate.hpp"
#include "pipeline/range_report.hpp"

#include <algorithm>
#include <cmath>

namespace abelian {
namespace {

/// The sum of sqrt(n) over the orders `from` to `to`, by the integral. The
/// text of order n is about c sqrt(n) bytes on average, c depending on the
/// options; this is what the run's later orders are expected to write.
double root_mass(std::int64_t from, std::int64_t to) {
    if (from > to) {
        return 0;
    }
    const auto power = [](double x) {
        return x * std::sqrt(x);
    };
    return 2.0 / 3.0 * (power(static_cast<double>(to) + 0.5) - power(static_cast<double>(from) - 0.5));
}

/// c for the text report, the mean up to 10^6: the guess until an order is
/// written whole and c can be measured.
constexpr double typical_text_per_root = 14;

/// The most of an order that counts as written before all of it is: its
/// text may run past its estimate.
constexpr double most_of_an_order = 0.999;

} // namespace

RunTally::RunTally(std::int32_t first, std::int32_t last, const ReportOptions& options)
    : first_(std::max(first, 2)), last_(last), options_(options), complete_(first_ - 1) {}

void RunTally::written(const WrittenMark& mark) {
    const std::uint64_t bytes = bytes_.load(std::memory_order_relaxed);
    const std::lock_guard lock(mutex_);
    if (mark.complete != complete_) {
        complete_ = mark.complete;
        next_origin_ = bytes;
    }
    types_ += mark.types;
    next_types_ = mark.next_types;
}

RunStanding RunTally::standing() {
    RunStanding standing;
    standing.first = first_;
    standing.last = last_;
    std::int64_t complete = 0;
    std::uint32_t next_types = 0;
    std::uint64_t origin = 0;
    {
        const std::lock_guard lock(mutex_);
        complete = complete_;
        standing.types = types_;
        next_types = next_types_;
        origin = next_origin_;
    }
    standing.bytes = bytes_.load(std::memory_order_relaxed);
    if (standing.empty() || complete >= last_) {
        standing.orders_done = standing.orders();
        standing.work_done = 1;
        return standing;
    }
    standing.orders_done = complete - first_ + 1;
    const std::int64_t next = complete + 1;
    const std::uint64_t next_bytes = standing.bytes > origin ? standing.bytes - origin : 0;
    standing.order_part = written_share(next, next_types, next_bytes);
    // The work done is the text written against the text still to come:
    // this order's by its estimate, and the later orders' by the mean of
    // the orders written so far.
    const double done_mass = root_mass(first_, complete);
    const double per_root = origin > 0 ? static_cast<double>(origin) / done_mass : typical_text_per_root;
    const double order_text = expected_.back();
    const double text_done = static_cast<double>(origin) + standing.order_part * order_text;
    const double to_come = (1 - standing.order_part) * order_text + per_root * root_mass(next + 1, last_);
    standing.work_done = text_done + to_come > 0 ? text_done / (text_done + to_come) : 0;
    return standing;
}

void RunTally::estimate(std::int64_t n) {
    if (n == estimated_) {
        return;
    }
    if (table_.empty()) {
        table_ = prime_table_for(static_cast<std::int32_t>(last_));
    }
    estimate_order_text(static_cast<std::int32_t>(n), table_, workspace_, options_, expected_);
    estimated_ = n;
}

double RunTally::written_share(std::int64_t n, std::uint32_t types, std::uint64_t bytes) {
    estimate(n);
    const double whole = expected_.back();
    if (whole <= 0) {
        return 0;
    }
    const double by_types = expected_[std::min<std::size_t>(types, expected_.size() - 1)] / whole;
    const double by_bytes = static_cast<double>(bytes) / whole;
    return std::min(std::max(by_types, by_bytes), most_of_an_order);
}

} // namespace abelian
