// The report's way from the workers to the writer: the same bytes for every
// number of workers and both kinds of buffering, whole lines per write, and
// the failures of a worker and of the writer.

#include "capture.hpp"
#include "synthetic_orders.hpp"

#include "pipeline/pipeline.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace abelian {
namespace {

using testing::Capture;
using testing::cutting_settings;
using testing::expected_text;
using testing::small_chunk;
using testing::synthetic_orders;
using testing::synthetic_text;
using testing::write_through;

TEST(WriteReport, SameBytesForEveryNumberOfWorkersAndWholeLinesPerWrite) {
    const std::string expected = expected_text(2, 3000);
    for (const bool line_buffered : {true, false}) {
        for (const unsigned workers : {0U, 1U, 2U, 3U, 8U}) {
            for (const std::size_t chunk_size : {small_chunk, std::size_t{1} << 20}) {
                SCOPED_TRACE(::testing::Message() << "line buffered " << line_buffered << ", " << workers
                                                  << " workers, chunks of " << chunk_size);
                Capture capture;
                write_report(2, 3000, synthetic_orders(), capture.writer(),
                             cutting_settings(workers, line_buffered, chunk_size));
                ASSERT_EQ(capture.text(), expected);
                // A write holds whole lines, except the pieces of a line
                // longer than a block; with line buffering just one line.
                std::size_t offset = 0;
                for (const std::string& write : capture.writes) {
                    offset += write.size();
                    if (write.back() != '\n') {
                        const std::size_t start = expected.rfind('\n', offset - 1) + 1;
                        const std::size_t end = expected.find('\n', offset - 1);
                        ASSERT_GT(end - start, std::size_t{1} << 20)
                            << "a line of " << end - start << " bytes was cut";
                    }
                    if (line_buffered) {
                        ASSERT_LE(std::count(write.begin(), write.end(), '\n'), 1);
                    }
                }
            }
        }
    }
}

TEST(WriteReport, WithoutWorkersLinesWaitForLittleTextOrLittleTime) {
    // The lines are held and written one call each, as soon as a line's end
    // finds them worth 64 KiB or the first of them 5 ms old; the test keeps
    // that rule beside the run and compares after every line. The clock is
    // set by hand: 2 or 30 us a line, so that some holds end by their size
    // and others by their age, and pauses of 2 to 6 ms between the lines of
    // a few orders. Its coarse reading has a resolution of 4 ms, like a
    // kernel's at 250 Hz, and starts 3.9 ms into a tick, so that the holds
    // begin at every phase of it: a coarse clock read as exact sends some
    // lines early and holds others too long.
    constexpr std::size_t hand_over = 64 * 1024;
    constexpr std::int64_t delay = 5'000'000;
    struct SlowOrder {
        std::int32_t n;
        std::chrono::microseconds pause; // before every line but the first
    };
    const std::array<SlowOrder, 5> slow_orders{{{300, std::chrono::microseconds(6000)},
                                                {499, std::chrono::microseconds(4200)},
                                                {600, std::chrono::microseconds(3000)},
                                                {700, std::chrono::microseconds(2000)},
                                                {800, std::chrono::microseconds(5100)}}};
    const auto line_time = [](std::int32_t n) {
        return std::chrono::microseconds(n / 100 % 2 == 0 ? 30 : 2);
    };
    HoldClock clock(std::chrono::milliseconds(4));
    clock.advance(std::chrono::microseconds(3900));
    PipelineSettings settings;
    settings.workers = 0;
    settings.line_buffered = true;
    settings.hold_clock = &clock;
    Capture capture;
    // The rule, kept beside the run.
    std::size_t written = 0;
    std::size_t held = 0;
    std::int64_t first_held = 0;
    int sent_by_time = 0;
    int sent_by_size = 0;
    bool differed = false;
    const OrderTextMaker orders = [&] {
        return [&](const OrderPart& part, TextSink& sink) {
            const std::string text = synthetic_text(part.n);
            const auto slow = std::find_if(slow_orders.begin(), slow_orders.end(),
                                           [&part](const SlowOrder& order) { return order.n == part.n; });
            for (std::size_t start = 0; start < text.size();) {
                const std::size_t end = text.find('\n', start) + 1;
                clock.advance(slow != slow_orders.end() && start > 0 ? slow->pause : line_time(part.n));
                write_through(sink, text.substr(start, end - start));
                if (held == 0) {
                    first_held = clock.exact();
                }
                held += end - start;
                if (held >= hand_over || clock.exact() - first_held >= delay) {
                    ++(held >= hand_over ? sent_by_size : sent_by_time);
                    written += held;
                    held = 0;
                }
                // The first difference is the one to see; the rest follow it.
                if (capture.taken != written && !differed) {
                    differed = true;
                    ADD_FAILURE() << "order " << part.n << ", at " << clock.exact()
                                  << " ns: the lines held since " << first_held << " ns went out "
                                  << (capture.taken > written ? "early" : "late");
                }
                start = end;
            }
            return std::size_t{1};
        };
    };
    write_report(2, 1000, orders, capture.writer(), settings);
    EXPECT_EQ(capture.text(), expected_text(2, 1000));
    // Both ways of sending lines are seen many times.
    EXPECT_GT(sent_by_time, 10);
    EXPECT_GT(sent_by_size, 5);
    for (const std::string& write : capture.writes) {
        ASSERT_EQ(std::count(write.begin(), write.end(), '\n'), 1);
    }
}

TEST(WriteReport, AnEmptyRangeWritesNothing) {
    for (const unsigned workers : {0U, 2U}) {
        PipelineSettings settings;
        settings.workers = workers;
        Capture capture;
        write_report(10, 9, synthetic_orders(), capture.writer(), settings);
        EXPECT_TRUE(capture.writes.empty());
    }
}

TEST(WriteReport, AWorkerFailureComesAfterTheCompleteLinesBeforeIt) {
    // Order 700 fails after two of its lines; every worker count must give
    // the text of the orders before it and those two lines, then the error.
    const OrderTextMaker failing = [] {
        return [](const OrderPart& part, TextSink& sink) {
            const std::int32_t n = part.n;
            if (n == 700) {
                write_through(sink, "700:first\n700:second\n700:unfinished");
                throw std::runtime_error("the analysis failed");
            }
            write_through(sink, synthetic_text(n));
            return std::size_t{1};
        };
    };
    const std::string expected = expected_text(2, 699) + "700:first\n700:second\n";
    for (const bool line_buffered : {true, false}) {
        for (const unsigned workers : {0U, 1U, 3U, 8U}) {
            SCOPED_TRACE(::testing::Message() << workers << " workers, line buffered " << line_buffered);
            PipelineSettings settings;
            settings.workers = workers;
            settings.line_buffered = line_buffered;
            settings.chunk_size = small_chunk;
            Capture capture;
            EXPECT_THROW(write_report(2, 5000, failing, capture.writer(), settings), std::runtime_error);
            EXPECT_EQ(capture.text(), expected);
            if (line_buffered) {
                // Also the lines written after the failure go one a call.
                for (const std::string& write : capture.writes) {
                    ASSERT_LE(std::count(write.begin(), write.end(), '\n'), 1);
                }
            }
        }
    }
}

TEST(WriteReport, AWorkerFailureAtTheStartOfAJobComesAfterTheWholeJobBeforeIt) {
    // A job starts while the last chunk of the job before it is handed
    // over; a failure before the new job writes anything belongs to the new
    // one, and the whole of the one before is still written.
    struct Case {
        const char* name;
        std::int32_t n;
        std::uint32_t first_type;
        std::string expected;
    };
    const Case cases[] = {
        {"the second piece of a cut order", 770, 4, expected_text(2, 769) + synthetic_text(770, 0, 4)},
        {"the order after a cut one", 771, 0, expected_text(2, 770)},
    };
    for (const Case& c : cases) {
        const OrderTextMaker failing = [&c] {
            return [&c](const OrderPart& part, TextSink& sink) {
                if (part.n == c.n && part.first_type == c.first_type) {
                    throw std::runtime_error("the analysis failed");
                }
                write_through(sink, synthetic_text(part.n, part.first_type, part.end_type));
                return std::size_t{1};
            };
        };
        for (const bool line_buffered : {true, false}) {
            for (const unsigned workers : {1U, 3U, 8U}) {
                SCOPED_TRACE(::testing::Message()
                             << c.name << ", " << workers << " workers, line buffered " << line_buffered);
                Capture capture;
                EXPECT_THROW(write_report(2, 5000, failing, capture.writer(),
                                          cutting_settings(workers, line_buffered, small_chunk)),
                             std::runtime_error);
                EXPECT_EQ(capture.text(), c.expected);
            }
        }
    }
}

TEST(WriteReport, AnEmptyLineJustBeforeAWorkerFailureIsWritten) {
    // The failing order writes an empty line and fails: at the start of a
    // job (order 771, after the cut order 770) its chunk holds one byte, a
    // newline, which the writer must write like any other; the report of a
    // type begins with such a line.
    struct Case {
        std::int32_t n;
        std::string expected;
    };
    const Case cases[] = {{771, expected_text(2, 770) + "\n"}, {700, expected_text(2, 699) + "\n"}};
    for (const Case& c : cases) {
        const OrderTextMaker failing = [&c] {
            return [&c](const OrderPart& part, TextSink& sink) {
                if (part.n == c.n) {
                    sink.end_line();
                    throw std::runtime_error("the analysis failed");
                }
                write_through(sink, synthetic_text(part.n, part.first_type, part.end_type));
                return std::size_t{1};
            };
        };
        for (const bool line_buffered : {true, false}) {
            for (const unsigned workers : {0U, 1U, 3U, 8U}) {
                SCOPED_TRACE(::testing::Message() << "order " << c.n << ", " << workers
                                                  << " workers, line buffered " << line_buffered);
                Capture capture;
                EXPECT_THROW(write_report(2, 5000, failing, capture.writer(),
                                          cutting_settings(workers, line_buffered, small_chunk)),
                             std::runtime_error);
                EXPECT_EQ(capture.text(), c.expected);
            }
        }
    }
}

/// Lines of 20 bytes, one per order.
std::string line_of(std::int32_t n) {
    return std::to_string(n) + ":" + std::string(20, 'x') + "\n";
}

OrderText one_line_per_order() {
    return [](const OrderPart& part, TextSink& sink) {
        write_through(sink, line_of(part.n));
        return std::size_t{1};
    };
}

/// Settings of two workers with a job per order, whose estimate hook
/// notes the first order that each thread plans.
thread_local std::int32_t first_planned = 0;
PipelineSettings two_workers_one_order_a_job() {
    PipelineSettings settings;
    settings.workers = 2;
    settings.job_bytes = 100;
    settings.estimate = [](std::int32_t n) {
        if (first_planned == 0) {
            first_planned = n;
        }
        return OrderEstimate{100.0};
    };
    return settings;
}

TEST(WriteReport, AFailureBeforeAWorkersFirstJobBeginsBelongsToThatJob) {
    // Each worker takes its first job before it makes its text: the worker
    // with job 1 (order 3) fails making it, once job 0 is written. Blamed on
    // job 0, which is over, the failure would leave the writer waiting.
    std::atomic<int> started{0};
    std::atomic<bool> job_zero_written{false};
    const OrderTextMaker maker = [&started, &job_zero_written] {
        ++started;
        while (started.load() < 2) {
            std::this_thread::yield();
        }
        if (first_planned == 3) {
            while (!job_zero_written.load()) {
                std::this_thread::yield();
            }
            throw std::runtime_error("no text for this worker");
        }
        return one_line_per_order();
    };
    Capture capture;
    const ReportWriter captured = capture.writer();
    const ReportWriter noting = [&](std::span<const iovec> pieces) {
        const bool written = captured(pieces);
        job_zero_written = true;
        return written;
    };
    EXPECT_THROW(write_report(2, 50, maker, noting, two_workers_one_order_a_job()), std::runtime_error);
    EXPECT_EQ(capture.text(), line_of(2));
}

TEST(WriteReport, AWorkerStoppedAfterHandingOverAJobsLastChunkStillWakesTheWriter) {
    // The worker of job 0 plans job 2 while the worker of job 1 fails; the
    // writer, finding nothing to write, sleeps. Then job 0's last chunk goes
    // into the queue as job 2 is refused: the writer must be woken to write
    // it and end the run.
    for (const bool line_buffered : {true, false}) {
        SCOPED_TRACE(::testing::Message() << "line buffered " << line_buffered);
        std::atomic<bool> planning_job_two{false};
        std::atomic<bool> job_one_failed{false};
        PipelineSettings settings = two_workers_one_order_a_job();
        settings.line_buffered = line_buffered;
        settings.estimate = [&](std::int32_t n) {
            if (n == 4) {
                planning_job_two = true;
                while (!job_one_failed.load()) {
                    std::this_thread::yield();
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            return OrderEstimate{100.0};
        };
        std::atomic<int> started{0};
        const OrderTextMaker maker = [&] {
            ++started;
            while (started.load() < 2) {
                std::this_thread::yield();
            }
            return [&](const OrderPart& part, TextSink& sink) {
                if (part.n == 3) {
                    while (!planning_job_two.load()) {
                        std::this_thread::yield();
                    }
                    job_one_failed = true;
                    throw std::runtime_error("order 3 failed");
                }
                write_through(sink, line_of(part.n));
                return std::size_t{1};
            };
        };
        Capture capture;
        EXPECT_THROW(write_report(2, 50, maker, capture.writer(), settings), std::runtime_error);
        EXPECT_EQ(capture.text(), line_of(2));
    }
}

TEST(WriteReport, AnOrderWithMoreTypesThanItsEstimateIsWrittenWhole) {
    // The estimate gives 6 types where there are 13: the last job of the
    // order takes the rest.
    PipelineSettings settings;
    settings.workers = 3;
    settings.job_bytes = 4096;
    settings.estimate = [](std::int32_t n) {
        OrderEstimate estimate;
        estimate.bytes = 300;
        if (n % 11 == 0) {
            estimate.types = 6;
            estimate.types_per_job = 4;
        }
        return estimate;
    };
    Capture capture;
    write_report(2, 400, synthetic_orders(), capture.writer(), settings);
    EXPECT_EQ(capture.text(), expected_text(2, 400));
}

TEST(WriteReport, AFailedWriteStopsEveryWorker) {
    for (const unsigned workers : {0U, 1U, 3U, 8U}) {
        SCOPED_TRACE(::testing::Message() << workers << " workers");
        PipelineSettings settings;
        settings.workers = workers;
        settings.chunk_size = small_chunk;
        settings.chunks_per_worker = 1;
        Capture capture;
        capture.capacity = 100'000;
        capture.error = EPIPE;
        try {
            // Far more text than will ever be taken: the workers must stop.
            write_report(2, 2'000'000'000, synthetic_orders(), capture.writer(), settings);
            ADD_FAILURE() << "the failed write was not reported";
        } catch (const ReportWriteError& error) {
            EXPECT_EQ(error.error(), EPIPE);
        }
        EXPECT_EQ(capture.calls_after_failure, 1U);
        EXPECT_EQ(capture.text(), expected_text(2, 3000).substr(0, capture.text().size()));
    }
}

TEST(WriteReport, AFailedWriteWakesWorkersThatWaitForRoom) {
    // The writer holds on to its first write until the workers have filled
    // every chunk they may and sleep waiting for room, then fails. A wait
    // that ignored the failure would never end.
    PipelineSettings settings;
    settings.workers = 4;
    settings.chunk_size = small_chunk;
    settings.chunks_per_worker = 1;
    bool first = true;
    const ReportWriter slow_then_failing = [&first](std::span<const iovec>) {
        if (first) {
            first = false;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        errno = EIO;
        return false;
    };
    EXPECT_THROW(write_report(2, 2'000'000'000, synthetic_orders(), slow_then_failing, settings),
                 ReportWriteError);
}

/// Ten lines of a few hundred bytes.
std::string short_lines_of(std::int32_t n) {
    std::string text;
    for (std::uint32_t k = 0; k < 10; ++k) {
        text +=
            std::to_string(n) + ":" + std::string((static_cast<std::uint32_t>(n) + k) * 37 % 300, 'x') + "\n";
    }
    return text;
}

TEST(WriteReport, ASlowReaderHoldsTheWorkersToTheirSharedChunks) {
    // Behind a writer slower than the workers, the text made and not yet
    // written stays within the shared chunks, one more that a worker with
    // nothing queued may always take, and the chunk each worker fills.
    // Lines here are short, so that every chunk has the chunk size, and the
    // orders large, so that jobs are short and every worker has some.
    std::atomic<std::size_t> made{0};
    const OrderTextMaker short_lines = [&made] {
        return [&made](const OrderPart& part, TextSink& sink) {
            const std::string text = short_lines_of(part.n);
            write_through(sink, text);
            made += text.size();
            return std::size_t{1};
        };
    };
    PipelineSettings settings;
    settings.workers = 8;
    settings.line_buffered = false;
    settings.chunk_size = small_chunk;
    settings.chunks_per_worker = 3;
    settings.chunks_in_all = 2;
    const std::size_t most_in_flight = (settings.chunks_in_all + 2 * settings.workers) * settings.chunk_size;
    std::size_t written = 0;
    std::size_t most_seen = 0;
    std::string text;
    const ReportWriter slow = [&](std::span<const iovec> pieces) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        most_seen = std::max(most_seen, made.load() - written);
        for (const iovec& piece : pieces) {
            text.append(static_cast<const char*>(piece.iov_base), piece.iov_len);
            written += piece.iov_len;
        }
        return true;
    };
    constexpr std::int32_t first = 1'000'000;
    constexpr std::int32_t last = 1'005'000;
    write_report(first, last, short_lines, slow, settings);
    std::string expected;
    for (std::int32_t n = first; n <= last; ++n) {
        expected += short_lines_of(n);
    }
    EXPECT_EQ(text, expected);
    EXPECT_LE(most_seen, most_in_flight);
}

} // namespace
} // namespace abelian
