/// @file interruption.hpp
/// @brief SIGINT, SIGTERM and SIGHUP as a request to stop the report at the
///        end of an order, and the end of the process by the signal after.
#pragma once

#include "pipeline/stop_request.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace abelian {

/// How long a stop may take before the program says what it waits for.
inline constexpr auto stop_note_delay = std::chrono::milliseconds(250);

/// While it lives, the first SIGINT, SIGTERM or SIGHUP asks `request` for a
/// stop instead of ending the process, and a second one ends the process at
/// once, as the signal's default action would. A signal that the process was
/// started with ignored stays ignored (under nohup, for instance).
///
/// The handler only stores to lock-free atomics (the request's flag among
/// them) and writes a byte to a pipe; a thread of this object's reads the
/// pipe and calls `StopRequest::request`, which wakes a writer that sleeps.
/// Should the stop take longer than `stop_note_delay`, that thread says
/// through `say` what the run finishes first.
class SignalStop {
public:
    using Say = std::function<void(const std::string& line)>;

    SignalStop(StopRequest& request, Say say);
    SignalStop(const SignalStop&) = delete;
    SignalStop& operator=(const SignalStop&) = delete;
    SignalStop(SignalStop&&) = delete;
    SignalStop& operator=(SignalStop&&) = delete;
    /// Puts back the signals' actions; the signal that asked for a stop, if
    /// any, is still told by `stop_signal`.
    ~SignalStop();

    /// Where the run ends, once it knows: after `order`, whose text has
    /// begun to go out when `begun`. Called by the run's writer.
    void stopping_after(std::int64_t order, bool begun);

    /// The run is over: nothing more is said, and what the caller writes
    /// next comes after anything said before.
    void run_ended();

private:
    void watch(int descriptor);
    /// What the run finishes before it stops; the lock is held.
    [[nodiscard]] std::string note() const;

    StopRequest& request_;
    Say say_;
    struct sigaction old_actions_[3] = {};
    bool installed_[3] = {};
    std::mutex mutex_;
    std::condition_variable ended_wake_;
    // Under the lock: where the run stops, once it knows, and whether it
    // has ended.
    std::int64_t stop_order_ = 0;
    bool stop_known_ = false;
    bool stop_begun_ = false;
    bool ended_ = false;
    std::thread watcher_;
};

/// The signal that asked for a stop while a `SignalStop` lived, or 0.
int stop_signal();

/// Ends the process by `signal` with its default action, so that the parent
/// sees it killed by that signal (a shell's status 128 + the signal).
[[noreturn]] void end_by_signal(int signal);

} // namespace abelian
