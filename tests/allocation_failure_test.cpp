// An allocation that fails on a thread that analyses orders must end the run
// with status 1 and one line on standard error, after the complete lines
// before it: never as success with a short report, never in a hang. This
// binary replaces the global operator new so that allocations off the main
// thread, or the k-th allocation of the workers or of the thread that runs
// the report, can be made to fail.

#include "capture.hpp"
#include "program.hpp"
#include "watchdog.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

const std::thread::id main_thread = std::this_thread::get_id();
/// Allocations off the main thread that still succeed; below 0, no limit.
std::atomic<long> allocations_left{-1};

/// Whose allocations are counted for the one that fails: the workers' (any
/// thread but the one that runs the report and the test's main thread), or
/// the running thread's own, which writes the report and, without workers,
/// analyses it too.
enum class Counted { nobody, workers, runner };
std::atomic<Counted> counted{Counted::nobody};
/// The counted allocation that fails, counting down to it; whether it came.
std::atomic<long> until_failure{0};
std::atomic<bool> failed{false};
/// Marks the thread that runs the report, and the test's own allocations
/// on it (the capture of the report), which are not counted.
thread_local bool runs_the_report = false;
thread_local bool test_allocates = false;

bool counts(Counted who) {
    if (who == Counted::nobody || test_allocates) {
        return false;
    }
    if (who == Counted::runner) {
        return runs_the_report;
    }
    return !runs_the_report && std::this_thread::get_id() != main_thread;
}

void* allocate(std::size_t size) {
    if (std::this_thread::get_id() != main_thread && allocations_left.load() >= 0 &&
        allocations_left.fetch_sub(1) <= 0) {
        throw std::bad_alloc();
    }
    if (counts(counted.load(std::memory_order_relaxed)) && until_failure.fetch_sub(1) == 1) {
        failed = true;
        throw std::bad_alloc();
    }
    if (void* memory = std::malloc(size == 0 ? 1 : size)) {
        return memory;
    }
    throw std::bad_alloc();
}

} // namespace

void* operator new(std::size_t size) {
    return allocate(size);
}
void* operator new[](std::size_t size) {
    return allocate(size);
}
void operator delete(void* memory) noexcept {
    std::free(memory);
}
void operator delete[](void* memory) noexcept {
    std::free(memory);
}
void operator delete(void* memory, std::size_t /*size*/) noexcept {
    std::free(memory);
}
void operator delete[](void* memory, std::size_t /*size*/) noexcept {
    std::free(memory);
}

namespace abelian {
namespace {

TEST(AllocationFailure, OnAWorkerEndsTheRunWithStatusOneAfterTheCompleteLines) {
    RunSettings settings;
    settings.last = 20'000;
    settings.pipeline.workers = 1;
    testing::Capture whole;
    std::ostringstream quiet;
    ASSERT_EQ(write_orders(settings, quiet, whole.writer()), 0);
    const std::string report = whole.text();

    for (const bool line_buffered : {true, false}) {
        for (const unsigned workers : {1U, 3U, 8U}) {
            SCOPED_TRACE(::testing::Message() << workers << " workers, line buffered " << line_buffered);
            settings.pipeline.workers = workers;
            settings.pipeline.line_buffered = line_buffered;
            testing::Capture capture;
            std::ostringstream diagnostics;
            // Once some of the report is out, the next allocation of a worker
            // fails: whichever worker and job that is, the run still needs
            // far more.
            const ReportWriter captured = capture.writer();
            bool armed = false;
            const ReportWriter arming = [&captured, &armed](std::span<const iovec> pieces) {
                const bool written = captured(pieces);
                if (!armed) {
                    armed = true;
                    allocations_left = 0;
                }
                return written;
            };
            const int status = write_orders(settings, diagnostics, arming);
            allocations_left = -1;
            EXPECT_EQ(status, 1);
            EXPECT_EQ(diagnostics.str(), "abelian-sets: out of memory\n");
            const std::string written = capture.text();
            EXPECT_EQ(written, report.substr(0, written.size()));
            EXPECT_EQ(written, testing::complete_lines(written));
            EXPECT_LT(written.size(), report.size());
            // The failure came after some of the report, which stayed.
            EXPECT_GT(written.size(), 0U);
        }
    }
}

/// The next allocation to fail after the k-th. The thread sanitizer, which
/// runs this test for its races, makes a run many times slower: it takes
/// every allocation of the first few jobs and then every tenth; the other
/// builds take every one.
long next_failure(long k) {
#if defined(__SANITIZE_THREAD__)
    return k < 40 ? k + 1 : k + 10;
#else
    return k + 1;
#endif
}

/// The report of `settings` with nothing failing.
std::string whole_report(RunSettings settings) {
    testing::Capture whole;
    std::ostringstream quiet;
    EXPECT_EQ(write_orders(settings, quiet, whole.writer()), 0);
    return whole.text();
}

TEST(AllocationFailure, EveryOneEndsTheRunWithStatusOneAndAPrefixOfTheReportEndingAtALine) {
    // The k-th allocation fails, for every k until a run needs fewer: on
    // the workers or on the thread that runs the report, with jobs of a
    // few orders and orders cut into jobs, so that the failures fall on
    // every step of a job's way, across many job boundaries. Jobs of a few
    // hundred bytes go to the writer as copies, and their workers keep
    // their buffers; jobs of a few kB in small chunks go whole, so that a
    // worker takes a new buffer for its next job, just after the last
    // chunk of the one before is queued.
    struct Config {
        unsigned workers;
        bool line_buffered;
        Counted who;
        double job_bytes;
        std::size_t chunk_size;
    };
    std::vector<Config> configs;
    for (const bool line_buffered : {true, false}) {
        configs.push_back({0, line_buffered, Counted::runner, 600, std::size_t{1} << 20});
        for (const unsigned workers : {1U, 2U, 4U}) {
            for (const Counted who : {Counted::workers, Counted::runner}) {
                configs.push_back({workers, line_buffered, who, 600, std::size_t{1} << 20});
                configs.push_back({workers, line_buffered, who, 8000, 16 * 1024});
            }
        }
    }
    for (const Config& config : configs) {
        RunSettings settings;
        settings.first = 2;
        settings.last = 400;
        settings.pipeline.workers = config.workers;
        settings.pipeline.line_buffered = config.line_buffered;
        settings.pipeline.job_bytes = config.job_bytes;
        settings.pipeline.chunk_size = config.chunk_size;
        const std::string report = whole_report(settings);
        const std::string name = std::to_string(config.workers) + " workers, line buffered " +
                                 std::to_string(config.line_buffered) + ", jobs of " +
                                 std::to_string(static_cast<int>(config.job_bytes)) + " bytes in chunks of " +
                                 std::to_string(config.chunk_size) + ", failing on the " +
                                 (config.who == Counted::workers ? "workers" : "running thread");
        SCOPED_TRACE(name);
        long failures = 0;
        for (long k = 1;; k = next_failure(k)) {
            testing::Capture capture;
            const ReportWriter captured = capture.writer();
            const ReportWriter uncounted = [&captured](std::span<const iovec> pieces) {
                test_allocates = true;
                const bool written = captured(pieces);
                test_allocates = false;
                return written;
            };
            std::ostringstream diagnostics;
            int status = 0;
            testing::run_without_hanging(name + ", allocation " + std::to_string(k), [&] {
                runs_the_report = true;
                failed = false;
                until_failure = k;
                counted = config.who;
                status = write_orders(settings, diagnostics, uncounted);
                counted = Counted::nobody;
            });
            const std::string written = capture.text();
            if (!failed) {
                // The run needs fewer than k allocations, and went through.
                EXPECT_EQ(status, 0);
                EXPECT_TRUE(written == report);
                break;
            }
            ++failures;
            ASSERT_EQ(status, 1) << "allocation " << k;
            ASSERT_EQ(diagnostics.str(), "abelian-sets: out of memory\n") << "allocation " << k;
            // A failure after the last text, while the run winds down, may
            // leave the whole report: still a failed run.
            ASSERT_LE(written.size(), report.size()) << "allocation " << k;
            ASSERT_TRUE(report.compare(0, written.size(), written) == 0)
                << "allocation " << k << ": not the beginning of the report";
            ASSERT_TRUE(written.empty() || written.back() == '\n') << "allocation " << k << ": a line is cut";
        }
        EXPECT_GT(failures, 10) << "the runs allocate too little to test";
    }
}

} // namespace
} // namespace abelian
