// An allocation that fails on a thread that analyses orders must end the run
// with status 1 and one line on standard error, after the complete lines
// before it: never as success with a short report. This binary replaces the
// global operator new so that allocations off the main thread can be made
// to fail.

#include "capture.hpp"
#include "program.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <sstream>
#include <string>
#include <thread>

namespace {

const std::thread::id main_thread = std::this_thread::get_id();
/// Allocations off the main thread that still succeed; below 0, no limit.
std::atomic<long> allocations_left{-1};

void* allocate(std::size_t size) {
    if (std::this_thread::get_id() != main_thread && allocations_left.load() >= 0 &&
        allocations_left.fetch_sub(1) <= 0) {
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

} // namespace
} // namespace abelian
