/// @file locking.hpp
/// @brief Taking the pipeline's locks: a short spin before sleeping, since
///        every hold of them is brief.
#pragma once

#include <mutex>

namespace abelian {

/// Tells the processor that this thread waits in a loop.
inline void spin_pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

/// Locks, trying a while before sleeping: every hold of the pipeline's
/// locks is a few hundred instructions, far less than a sleep and a wake-up
/// through the kernel, which on a virtual machine cost many microseconds.
inline void relock_briefly(std::unique_lock<std::mutex>& lock) {
    constexpr int attempts = 128;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        if (lock.try_lock()) {
            return;
        }
        spin_pause();
    }
    lock.lock();
}

inline std::unique_lock<std::mutex> lock_briefly(std::mutex& mutex) {
    std::unique_lock lock(mutex, std::defer_lock);
    relock_briefly(lock);
    return lock;
}

} // namespace abelian
