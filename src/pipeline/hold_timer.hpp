/// @file hold_timer.hpp
/// @brief When lines held back for a hand-over have waited long enough to
///        go: the line-buffered hand-over's size and delay, and its clock.
#pragma once

#include <time.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace abelian {

constexpr std::size_t hand_over_bytes = std::size_t{64} * 1024;
constexpr auto hand_over_delay = std::chrono::milliseconds(5);

/// Whether the text held since `start()` has waited the hand-over's delay,
/// asked at every line's end. The steady clock costs tens of nanoseconds a
/// reading on some machines, as much as the rest of a short line's keeping;
/// the kernel's coarse clock costs a few, and lags the steady clock by less
/// than its resolution. So while the coarse clock says that the wait falls
/// short of the delay by more than that resolution, the steady clock is
/// not read at all, and the answer is the same as if it were.
class HoldTimer {
public:
    void start() {
        coarse_start_ = coarse_nanoseconds();
        start_ = Clock::now();
    }

    [[nodiscard]] bool expired() const {
        return coarse_nanoseconds() - coarse_start_ >= certainly_short() &&
               Clock::now() - start_ >= hand_over_delay;
    }

private:
    using Clock = std::chrono::steady_clock;

    static std::int64_t coarse_nanoseconds() {
#ifdef CLOCK_MONOTONIC_COARSE
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
        return std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
#else
        return 0;
#endif
    }

    /// A coarse wait below this is shorter than the delay; 0 where the
    /// coarse clock is missing or too coarse to tell.
    static std::int64_t certainly_short() {
        static const std::int64_t margin = [] {
            std::int64_t resolution = std::numeric_limits<std::int64_t>::max();
#ifdef CLOCK_MONOTONIC_COARSE
            timespec step{};
            if (clock_getres(CLOCK_MONOTONIC_COARSE, &step) == 0) {
                resolution = std::int64_t{step.tv_sec} * 1'000'000'000 + step.tv_nsec;
            }
#endif
            const std::int64_t delay = std::chrono::nanoseconds(hand_over_delay).count();
            return resolution < delay ? delay - resolution : 0;
        }();
        return margin;
    }

    std::int64_t coarse_start_ = 0;
    Clock::time_point start_;
};

} // namespace abelian
