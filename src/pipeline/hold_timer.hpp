/// @file hold_timer.hpp
/// @brief When lines held back for a hand-over have waited long enough to
///        go: the line-buffered hand-over's size and delay, and its clock.
#pragma once

#include <time.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace abelian {

constexpr std::size_t hand_over_bytes = std::size_t{64} * 1024;
constexpr auto hand_over_delay = std::chrono::milliseconds(5);

/// A clock that a test sets by hand in place of the machine's: an exact
/// time, and a coarse one that lags it by less than its resolution, as the
/// kernel's coarse clock lags the steady clock.
class HoldClock {
public:
    explicit HoldClock(std::chrono::nanoseconds resolution) : resolution_(resolution.count()) {}

    void advance(std::chrono::nanoseconds step) { now_.fetch_add(step.count(), std::memory_order_relaxed); }

    [[nodiscard]] std::int64_t exact() const { return now_.load(std::memory_order_relaxed); }
    [[nodiscard]] std::int64_t coarse() const { return exact() / resolution_ * resolution_; }
    [[nodiscard]] std::int64_t resolution() const { return resolution_; }

private:
    std::int64_t resolution_;
    std::atomic<std::int64_t> now_{0};
};

/// Whether the text held since `start()` has waited the hand-over's delay,
/// asked at every line's end. The steady clock costs tens of nanoseconds a
/// reading on some machines, as much as the rest of a short line's keeping;
/// the kernel's coarse clock costs a few, and lags the steady clock by less
/// than its resolution. So while the coarse clock says that the wait falls
/// short of the delay by more than that resolution, the steady clock is
/// not read at all, and the answer is the same as if it were.
class HoldTimer {
public:
    /// Timed by `clock`, or by the machine's clocks when it is null.
    explicit HoldTimer(const HoldClock* clock = nullptr) : clock_(clock) {}

    void start() {
        coarse_start_ = coarse_nanoseconds();
        start_ = exact_nanoseconds();
    }

    [[nodiscard]] bool expired() const {
        return coarse_nanoseconds() - coarse_start_ >= certainly_short() &&
               exact_nanoseconds() - start_ >= std::chrono::nanoseconds(hand_over_delay).count();
    }

private:
    [[nodiscard]] std::int64_t coarse_nanoseconds() const {
        if (clock_ != nullptr) [[unlikely]] {
            return clock_->coarse();
        }
#ifdef CLOCK_MONOTONIC_COARSE
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
        return std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
#else
        return 0;
#endif
    }

    [[nodiscard]] std::int64_t exact_nanoseconds() const {
        if (clock_ != nullptr) [[unlikely]] {
            return clock_->exact();
        }
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

    /// A coarse wait below this is shorter than the delay; 0 where the
    /// coarse clock is missing or too coarse to tell.
    [[nodiscard]] std::int64_t certainly_short() const {
        if (clock_ != nullptr) [[unlikely]] {
            return short_of_delay(clock_->resolution());
        }
        static const std::int64_t margin = [] {
            std::int64_t resolution = std::numeric_limits<std::int64_t>::max();
#ifdef CLOCK_MONOTONIC_COARSE
            timespec step{};
            if (clock_getres(CLOCK_MONOTONIC_COARSE, &step) == 0) {
                resolution = std::int64_t{step.tv_sec} * 1'000'000'000 + step.tv_nsec;
            }
#endif
            return short_of_delay(resolution);
        }();
        return margin;
    }

    static std::int64_t short_of_delay(std::int64_t resolution) {
        const std::int64_t delay = std::chrono::nanoseconds(hand_over_delay).count();
        return resolution < delay ? delay - resolution : 0;
    }

    const HoldClock* clock_;
    std::int64_t coarse_start_ = 0;
    std::int64_t start_ = 0;
};

} // namespace abelian
