/// @file stop_request.hpp
/// @brief A request that a run of the report stop early, at the end of an
///        order, and the wake-up of the run that waits while it comes.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

namespace abelian {

/// Asks the runs that watch it to stop taking orders and end at an order
/// boundary, once the text that has begun to go out is finished. Whoever
/// asks may be another thread, or a signal handler through `mark`.
class StopRequest {
public:
    StopRequest() = default;
    StopRequest(const StopRequest&) = delete;
    StopRequest& operator=(const StopRequest&) = delete;
    StopRequest(StopRequest&&) = delete;
    StopRequest& operator=(StopRequest&&) = delete;
    ~StopRequest() = default;

    /// Asks for the stop and wakes every run that watches: thread-safe, but
    /// it takes locks, so a signal handler calls `mark` instead and has a
    /// thread of its own call this.
    void request();

    /// Asks for the stop without waking anyone: one store to a lock-free
    /// atomic, safe in a signal handler. A run notices it at its next job,
    /// hand-over or write; one that sleeps waiting notices it once `request`
    /// wakes it.
    void mark() noexcept { requested_.store(true, std::memory_order_release); }

    [[nodiscard]] bool requested() const noexcept { return requested_.load(std::memory_order_acquire); }

    /// While it lives, `wake` is called, from the thread that calls
    /// `request`, whenever a stop is requested: a run that sleeps on a
    /// condition variable of its own is woken by it.
    class Listener {
    public:
        Listener(StopRequest& request, std::function<void()> wake);
        Listener(const Listener&) = delete;
        Listener& operator=(const Listener&) = delete;
        Listener(Listener&&) = delete;
        Listener& operator=(Listener&&) = delete;
        ~Listener();

    private:
        friend class StopRequest;
        StopRequest& request_;
        std::function<void()> wake_;
    };

private:
    static_assert(std::atomic<bool>::is_always_lock_free, "a signal handler marks the request");
    std::atomic<bool> requested_{false};
    std::mutex mutex_;
    std::vector<Listener*> listeners_;
};

} // namespace abelian
