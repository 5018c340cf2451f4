/// @file progress.cpp
/// @brief The progress display's thread and its lines.

#include "progress.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace abelian {
namespace {

/// How long one order takes grows with the size of its report, about
/// sqrt(n) on average, so the work up to n grows like n^1.5.
double work_up_to(double n) {
    // The work up to order n is n^1.5, so 100 gives 1000 and 400 gives 8000.
    return n * std::sqrt(n);
}

} // namespace

// Below 1000 the count is shown as it is. Otherwise it moves up a unit while the value would round
// to 1000.0 at one decimal: 999960 bytes is 999.96 kB, which becomes "1.0 MB". Past PB the value
// keeps growing in PB.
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

// Rounds to whole seconds and treats negatives as 0: 59.6 gives "1:00", and 3725 gives "1:02:05".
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

// Nothing is written yet, so `reached_` starts one below `first_`, which is never below 2.
Progress::Progress(std::ostream& out, bool terminal, std::int32_t first, std::int32_t last)
    : out_(out),
      terminal_(terminal),
      first_(std::max(first, 2)),
      last_(last),
      start_(Clock::now()),
      reached_(std::max(first, 2) - 1) {
    display_ = std::thread([this] {
        // A terminal is redrawn a few times a second; a log gets a line now
        // and then, so that it stays readable.
        const auto period = terminal_ ? std::chrono::milliseconds(250) : std::chrono::seconds(5);
        // The thread holds `mutex_` except while it waits, so `show` never interleaves with `note`
        // or `finish`.
        std::unique_lock lock(mutex_);
        // The wait returns true only once `stopping_` is set, which ends the loop. A timeout
        // returns false and triggers a redraw.
        while (!stop_.wait_for(lock, period, [this] { return stopping_; })) {
            show();
        }
    });
}

Progress::~Progress() {
    finish();
}

// These are relaxed atomics, so the display may pair an order with a type count from a slightly
// different moment.
void Progress::orders_written(std::int64_t order, std::uint64_t types) {
    reached_.store(order, std::memory_order_relaxed);
    types_.fetch_add(types, std::memory_order_relaxed);
}

void Progress::bytes_written(std::uint64_t bytes) {
    bytes_.fetch_add(bytes, std::memory_order_relaxed);
}

std::string Progress::status_line() const {
    const std::int64_t reached = reached_.load(std::memory_order_relaxed);
    const double elapsed = std::chrono::duration<double>(Clock::now() - start_).count();
    const double orders = static_cast<double>(last_ - first_ + 1);
    // An empty range counts as complete. For the orders 2 to 101, reaching order 51 gives 50/100,
    // or 50%.
    const double share = orders > 0 ? static_cast<double>(reached - first_ + 1) / orders : 1.0;
    const double base = work_up_to(static_cast<double>(first_ - 1));
    const double total_work = work_up_to(static_cast<double>(last_)) - base;
    // The time left is the elapsed time scaled by the remaining work: half done after 1:00 gives
    // about 1:00 left. A ratio outside (0, 1), or a non-finite one, shows no estimate.
    const double work_done = (work_up_to(static_cast<double>(reached)) - base) / total_work;
    std::string line = "abelian-sets: order " + std::to_string(std::max(reached, first_ - 1)) + " of " +
                       std::to_string(first_) + "-" + std::to_string(last_);
    char percent[32];
    std::snprintf(percent, sizeof percent, " (%.1f%%)", 100.0 * std::clamp(share, 0.0, 1.0));
    line += percent;
    line += ", " + format_bytes(bytes_.load(std::memory_order_relaxed)) + " written, " +
            format_duration(elapsed) + " elapsed";
    if (work_done > 0 && work_done < 1) {
        line += ", about " + format_duration(elapsed * (1 - work_done) / work_done) + " left";
    }
    return line;
}

std::string Progress::totals_line(bool interrupted) const {
    const double elapsed = std::chrono::duration<double>(Clock::now() - start_).count();
    const std::int64_t reached = reached_.load(std::memory_order_relaxed);
    // Counts the orders from `first_` through `reached_`. Before any order is written this is 0,
    // never negative.
    const std::int64_t orders = std::max<std::int64_t>(0, reached - first_ + 1);
    return std::string("abelian-sets: ") + (interrupted ? "interrupted, " : "") + std::to_string(orders) +
           (orders == 1 ? " order, " : " orders, ") + std::to_string(types_.load(std::memory_order_relaxed)) +
           " types, " + format_bytes(bytes_.load(std::memory_order_relaxed)) + " in " +
           format_duration(elapsed);
}

void Progress::show() {
    if (terminal_) {
        // Back to the start of the line, and clear what the last one left.
        out_ << '\r' << status_line() << "\x1b[K" << std::flush;
    } else {
        out_ << status_line() << '\n' << std::flush;
    }
}

void Progress::note(const std::string& line) {
    const std::lock_guard lock(mutex_);
    // On a terminal the note overwrites the status line and ends it, so the next redraw starts on
    // a fresh line.
    out_ << (terminal_ ? "\r" : "") << line << (terminal_ ? "\x1b[K\n" : "\n") << std::flush;
}

void Progress::finish(bool interrupted) {
    {
        const std::lock_guard lock(mutex_);
        // A second call returns at once. This lets the destructor call `finish` after an explicit
        // one.
        if (finished_) {
            return;
        }
        finished_ = true;
        stopping_ = true;
    }
    // The join comes before the totals are written, so no redraw can follow the last line.
    stop_.notify_one();
    display_.join();
    out_ << (terminal_ ? "\r" : "") << totals_line(interrupted) << (terminal_ ? "\x1b[K\n" : "\n")
         << std::flush;
}

} // namespace abelian
