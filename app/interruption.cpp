/// @file interruption.cpp
/// @brief The signal handler, the pipe that carries its news to a thread
///        that may take locks, and the note of a stop that takes a while.

#include "interruption.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <utility>

namespace abelian {
namespace {

constexpr std::array<int, 3> stop_signals = {SIGINT, SIGTERM, SIGHUP};

/// What a byte on the pipe says.
constexpr char signal_came = 1;
constexpr char watch_ends = 0;

// What the handler reads and writes: lock-free atomics only.
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<StopRequest*>::is_always_lock_free);
std::atomic<int> first_signal{0};
std::atomic<StopRequest*> handled_request{nullptr};
std::atomic<int> wake_descriptor{-1};

/// The pipe from the handler to the watching thread: made once and never
/// closed, so that a handler running late can never write into a descriptor
/// that has since been reused. Its writing end does not block. Empty
/// descriptors (-1) when no pipe could be made.
struct WakePipe {
    int read_end = -1;
    int write_end = -1;
};

const WakePipe& wake_pipe() {
    static const WakePipe pipe = [] {
        WakePipe made;
        int ends[2] = {-1, -1};
        if (::pipe2(ends, O_CLOEXEC) == 0) {
            ::fcntl(ends[1], F_SETFL, O_NONBLOCK);
            made = {ends[0], ends[1]};
        }
        return made;
    }();
    return pipe;
}

extern "C" void on_stop_signal(int signal) {
    const int saved_errno = errno;
    int none = 0;
    if (first_signal.compare_exchange_strong(none, signal)) {
        if (StopRequest* const request = handled_request.load()) {
            request->mark();
        }
        const char byte = signal_came;
        [[maybe_unused]] const ssize_t ignored = ::write(wake_descriptor.load(), &byte, 1);
    } else {
        // Asked again: the default action, at once. The signal is blocked
        // while this runs and arrives as it returns.
        ::signal(signal, SIG_DFL);
        ::raise(signal);
    }
    errno = saved_errno;
}

} // namespace

SignalStop::SignalStop(StopRequest& request, Say say) : request_(request), say_(std::move(say)) {
    const WakePipe& pipe = wake_pipe();
    if (pipe.read_end < 0) {
        return; // the signals keep their actions
    }
    first_signal = 0;
    wake_descriptor = pipe.write_end;
    watcher_ = std::thread([this, descriptor = pipe.read_end] { watch(descriptor); });
    handled_request = &request_;
    for (std::size_t i = 0; i < stop_signals.size(); ++i) {
        struct sigaction current = {};
        sigaction(stop_signals[i], nullptr, &current);
        if (current.sa_handler == SIG_IGN) {
            continue;
        }
        struct sigaction action = {};
        action.sa_handler = on_stop_signal;
        sigemptyset(&action.sa_mask);
        // Calls that a signal interrupts go on: the run ends where it wants.
        action.sa_flags = SA_RESTART;
        installed_[i] = sigaction(stop_signals[i], &action, &old_actions_[i]) == 0;
    }
}

SignalStop::~SignalStop() {
    run_ended();
    for (std::size_t i = 0; i < stop_signals.size(); ++i) {
        if (installed_[i]) {
            sigaction(stop_signals[i], &old_actions_[i], nullptr);
        }
    }
    handled_request = nullptr;
    if (watcher_.joinable()) {
        const char byte = watch_ends;
        while (::write(wake_pipe().write_end, &byte, 1) < 0 && errno == EINTR) {
        }
        watcher_.join();
    }
}

void SignalStop::stopping_after(std::int64_t order, bool begun) {
    {
        const std::lock_guard lock(mutex_);
        stop_order_ = order;
        stop_begun_ = begun;
        stop_known_ = true;
    }
    ended_wake_.notify_all();
}

void SignalStop::run_ended() {
    {
        const std::lock_guard lock(mutex_);
        ended_ = true;
    }
    ended_wake_.notify_all();
}

void SignalStop::watch(int descriptor) {
    while (true) {
        char byte = watch_ends;
        const ssize_t got = ::read(descriptor, &byte, 1);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0 || byte == watch_ends) {
            return;
        }
        if (first_signal.load() == 0) {
            continue; // left over from an earlier watch
        }
        request_.request();
        // Said under the lock, so that it comes before anything the caller
        // writes once the run has ended.
        std::unique_lock lock(mutex_);
        if (ended_wake_.wait_for(lock, stop_note_delay, [this] { return ended_; })) {
            continue;
        }
        say_(note());
        if (!stop_known_) {
            // The writer was held up; once it knows, an order that must be
            // finished first is worth a word.
            ended_wake_.wait(lock, [this] { return ended_ || stop_known_; });
            if (!ended_ && stop_begun_) {
                say_(note());
            }
        }
    }
}

std::string SignalStop::note() const {
    const char* const again = "; signal again to end at once";
    if (!stop_known_) {
        return std::string("abelian-sets: stopping once the text already made is written") + again;
    }
    const std::string order = std::to_string(stop_order_);
    if (stop_begun_) {
        return "abelian-sets: stopping after order " + order + ", whose text has begun" + again;
    }
    return "abelian-sets: stopping after order " + order + " once its text is written" + again;
}

int stop_signal() {
    return first_signal.load();
}

void end_by_signal(int signal) {
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    sigset_t unblocked;
    sigemptyset(&unblocked);
    sigaddset(&unblocked, signal);
    pthread_sigmask(SIG_UNBLOCK, &unblocked, nullptr);
    ::raise(signal);
    // Only if the signal could not end the process.
    std::_Exit(128 + signal);
}

} // namespace abelian
