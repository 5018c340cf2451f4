// Writing to a descriptor: every byte arrives, in order, through short
// writes and through system calls interrupted by signals; a pipe grows with
// what it holds, and nothing else changes.

#include "pipeline/output.hpp"

#include <pthread.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace abelian {
namespace {

std::atomic<int> signals_caught{0};

extern "C" void count_signal(int /*signal*/) {
    signals_caught.fetch_add(1, std::memory_order_relaxed);
}

/// A timer that interrupts this process every few hundred microseconds with
/// a handler installed without SA_RESTART, so that a blocked write returns
/// early: with EINTR, or with the part it had written.
class InterruptingTimer {
public:
    InterruptingTimer() {
        struct sigaction action = {};
        action.sa_handler = count_signal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;
        sigaction(SIGALRM, &action, &old_action_);
        itimerval every{{0, 300}, {0, 300}};
        setitimer(ITIMER_REAL, &every, nullptr);
    }
    InterruptingTimer(const InterruptingTimer&) = delete;
    InterruptingTimer& operator=(const InterruptingTimer&) = delete;
    ~InterruptingTimer() {
        itimerval off{};
        setitimer(ITIMER_REAL, &off, nullptr);
        sigaction(SIGALRM, &old_action_, nullptr);
    }

private:
    struct sigaction old_action_ = {};
};

/// Reads a pipe slowly on a thread of its own, which never takes the signal.
class SlowReader {
public:
    explicit SlowReader(int descriptor)
        : thread_([this, descriptor] {
              sigset_t blocked;
              sigemptyset(&blocked);
              sigaddset(&blocked, SIGALRM);
              pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
              char buffer[4096];
              ssize_t n = 0;
              while ((n = ::read(descriptor, buffer, sizeof buffer)) != 0) {
                  if (n > 0) {
                      text_.append(buffer, static_cast<std::size_t>(n));
                      std::this_thread::sleep_for(std::chrono::microseconds(50));
                  }
              }
          }) {}
    SlowReader(const SlowReader&) = delete;
    SlowReader& operator=(const SlowReader&) = delete;
    ~SlowReader() = default;

    std::string finish() {
        thread_.join();
        return text_;
    }

private:
    std::string text_;
    std::thread thread_;
};

TEST(WritePieces, EveryByteArrivesInOrderThroughSignalsAndShortWrites) {
    // 2 MiB in pieces of many sizes, each with contents of its own, so that
    // a piece resumed at the wrong place shows.
    std::vector<std::string> texts;
    std::size_t total = 0;
    for (int k = 0; total < (std::size_t{2} << 20); ++k) {
        std::string text(static_cast<std::size_t>(1 + k * 7919 % 150'000), ' ');
        for (std::size_t i = 0; i < text.size(); ++i) {
            text[i] = static_cast<char>('!' + (i * 31 + static_cast<std::size_t>(k)) % 90);
        }
        total += text.size();
        texts.push_back(std::move(text));
    }
    std::string expected;
    std::vector<iovec> pieces;
    for (std::string& text : texts) {
        expected += text;
        pieces.push_back({text.data(), text.size()});
    }

    for (const bool one_by_one : {false, true}) {
        int ends[2];
        ASSERT_EQ(::pipe(ends), 0);
        SlowReader reader(ends[0]);
        signals_caught = 0;
        bool written = true;
        {
            const InterruptingTimer timer;
            if (one_by_one) {
                for (const std::string& text : texts) {
                    written = written && write_all(ends[1], text.data(), text.size());
                }
            } else {
                written = write_pieces(ends[1], pieces);
            }
        }
        ::close(ends[1]);
        const std::string arrived = reader.finish();
        ::close(ends[0]);
        EXPECT_TRUE(written) << "errno " << errno;
        EXPECT_GT(signals_caught.load(), 10) << "the writes were hardly interrupted";
        ASSERT_EQ(arrived.size(), expected.size());
        EXPECT_TRUE(arrived == expected) << "the bytes arrived out of order";
    }
}

TEST(WritePieces, AFailedWriteSaysWhy) {
    const int full = ::open("/dev/full", O_WRONLY);
    ASSERT_GE(full, 0);
    errno = 0;
    EXPECT_FALSE(write_all(full, "text", 4));
    EXPECT_EQ(errno, ENOSPC);
    ::close(full);
    // Nothing to write is no failure.
    EXPECT_TRUE(write_pieces(-1, {}));
}

/// Whether this process may grow a pipe to `bytes`: the system's limit
/// binds only an unprivileged process.
bool may_grow_pipe_to(int bytes) {
    int limit = 0;
    std::ifstream("/proc/sys/fs/pipe-max-size") >> limit;
    return ::geteuid() == 0 || limit >= bytes;
}

TEST(EnlargePipe, GrowsAPipeWithWhatItHoldsAndNeverShrinksIt) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    const std::string held = "held while the pipe grows\n";
    ASSERT_EQ(::write(ends[1], held.data(), held.size()), static_cast<ssize_t>(held.size()));
    const int initial = ::fcntl(ends[1], F_GETPIPE_SZ);
    errno = EDOM;
    const int size = enlarge_pipe(ends[1], report_pipe_bytes);
    EXPECT_EQ(errno, EDOM);
    EXPECT_EQ(size, ::fcntl(ends[1], F_GETPIPE_SZ));
    EXPECT_GE(size, initial);
    if (may_grow_pipe_to(report_pipe_bytes)) {
        EXPECT_GE(size, report_pipe_bytes);
    }
    // A smaller size leaves it as it is.
    EXPECT_EQ(enlarge_pipe(ends[1], 4096), size);
    EXPECT_EQ(::fcntl(ends[1], F_GETPIPE_SZ), size);
    // The grown pipe takes as much as it says without a reader, after what
    // it held.
    ASSERT_EQ(::fcntl(ends[1], F_SETFL, O_NONBLOCK), 0);
    const std::string more(static_cast<std::size_t>(size) - held.size(), 'x');
    EXPECT_EQ(::write(ends[1], more.data(), more.size()), static_cast<ssize_t>(more.size()));
    std::string arrived(held.size(), '\0');
    EXPECT_EQ(::read(ends[0], arrived.data(), arrived.size()), static_cast<ssize_t>(held.size()));
    EXPECT_EQ(arrived, held);
    ::close(ends[0]);
    ::close(ends[1]);
}

TEST(EnlargePipe, LeavesEveryOtherDescriptorAsItWas) {
    // A file, a device and a descriptor that is not open: 0, errno kept,
    // and the open ones are written as before.
    std::FILE* const file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    const int null_device = ::open("/dev/null", O_WRONLY);
    ASSERT_GE(null_device, 0);
    for (const int descriptor : {::fileno(file), null_device, -1}) {
        SCOPED_TRACE(descriptor);
        errno = EDOM;
        EXPECT_EQ(enlarge_pipe(descriptor, report_pipe_bytes), 0);
        EXPECT_EQ(errno, EDOM);
        if (descriptor >= 0) {
            EXPECT_TRUE(write_all(descriptor, "still written\n", 14));
        }
    }
    EXPECT_EQ(::lseek(::fileno(file), 0, SEEK_CUR), 14);
    ::close(null_device);
    std::fclose(file);
}

} // namespace
} // namespace abelian
