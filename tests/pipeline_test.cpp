// The report's way from the workers to the writer: the same bytes for every
// number of workers and both kinds of buffering, whole lines per write, and
// the failures of a worker and of the writer.

#include "capture.hpp"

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

constexpr std::size_t small_chunk = 16 * 1024;

/// The number of "types" (lines) of a synthetic order: a few, and 13 for
/// every 11th order, which a pipeline that cuts orders cuts.
std::uint32_t synthetic_types(std::int32_t n) {
    return n % 11 == 0 ? 13 : static_cast<std::uint32_t>(1 + n % 5);
}

/// The lines that a synthetic order writes for its types from `first` up to
/// `end`: lengths vary with n; for every 97th order the first line has
/// 40,000 bytes, longer than a small chunk, and for every 1009th order
/// 1,500,000 bytes, longer than a block.
std::string synthetic_text(std::int32_t n, std::uint32_t first = 0,
                           std::uint32_t end = OrderPart::all_types) {
    std::string text;
    const auto u = static_cast<std::uint32_t>(n);
    for (std::uint32_t k = first; k < std::min(end, synthetic_types(n)); ++k) {
        const std::size_t length = u % 1009 == 0 && k == 0 ? 1'500'000
                                   : u % 97 == 0 && k == 0 ? 40'000
                                                           : std::size_t{u * 37 % 300 + k};
        text += std::to_string(n) + ":" + std::string(length, static_cast<char>('a' + (u + k) % 26)) + "\n";
    }
    return text;
}

/// Estimates that cut every 11th order into jobs of 4 types; with a job's
/// text of 4 KiB, the other jobs hold about a dozen orders.
OrderEstimate cut_every_eleventh(std::int32_t n) {
    OrderEstimate estimate;
    estimate.bytes = 300;
    if (n % 11 == 0) {
        estimate.types = synthetic_types(n);
        estimate.types_per_job = 4;
    }
    return estimate;
}

/// Settings that cut every 11th order, in jobs of about a dozen orders.
PipelineSettings cutting_settings(unsigned workers, bool line_buffered, std::size_t chunk_size) {
    PipelineSettings settings;
    settings.workers = workers;
    settings.line_buffered = line_buffered;
    settings.chunk_size = chunk_size;
    settings.estimate = cut_every_eleventh;
    settings.job_bytes = 4096;
    return settings;
}

/// Writes `text` into the sink the way the formatter does: in reserved
/// pieces of at most the largest reserve, lines ended with `end_line`.
void write_through(TextSink& sink, const std::string& text) {
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == '\n') {
            sink.end_line();
            ++i;
            continue;
        }
        std::size_t end = text.find('\n', i);
        end = std::min({end, i + TextSink::largest_reserve, text.size()});
        char* out = sink.reserve(end - i);
        std::memcpy(out, text.data() + i, end - i);
        sink.commit(out + (end - i));
        i = end;
    }
}

OrderTextMaker synthetic_orders() {
    return [] {
        return [](const OrderPart& part, TextSink& sink) {
            write_through(sink, synthetic_text(part.n, part.first_type, part.end_type));
            return std::size_t{1};
        };
    };
}

std::string expected_text(std::int32_t first, std::int32_t last) {
    std::string text;
    for (std::int32_t n = first; n <= last; ++n) {
        text += synthetic_text(n);
    }
    return text;
}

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
#ifdef ABELIAN_TEST_UNDER_EMULATOR
    GTEST_SKIP() << "under an emulator the thread stalls for longer than the pauses of 2 to 6 ms between "
                    "lines, so the pauses no longer decide which line ends a hold";
#endif
    // The lines are held and written one call each: by the time order n is
    // made, what came before it is out but for less than a hand-over of
    // 64 KiB and the line that passed it; and a line that ends 5 ms or more
    // after the first one held sends them all, also when no two lines in
    // between were 5 ms apart.
    constexpr std::size_t hand_over = 64 * 1024;
    struct SlowOrder {
        std::int32_t n;
        int lines;
        std::chrono::milliseconds pause; // after every line but the last
    };
    // Several, so that a coarse clock of a few milliseconds a tick, read as
    // if it were exact, fails at least one of them.
    const std::array<SlowOrder, 5> slow_orders{{{300, 2, std::chrono::milliseconds(6)},
                                                {499, 2, std::chrono::milliseconds(6)},
                                                {600, 3, std::chrono::milliseconds(3)},
                                                {700, 4, std::chrono::milliseconds(2)},
                                                {800, 2, std::chrono::milliseconds(6)}}};
    PipelineSettings settings;
    settings.workers = 0;
    settings.line_buffered = true;
    Capture capture;
    std::size_t before = 0;
    std::size_t last_line = 0;
    std::size_t most_held = 0;
    const OrderTextMaker orders = [&] {
        return [&](const OrderPart& part, TextSink& sink) {
            const std::size_t written = capture.taken;
            most_held = std::max(most_held, before - written);
            for (const SlowOrder& slow : slow_orders) {
                if (part.n == slow.n + 1) {
                    // Should the thread stall before a line ends, that line
                    // sends what is held and the last waits alone: at least
                    // everything before it must be out.
                    EXPECT_GE(written + last_line, before)
                        << "lines were held past a line that ended " << slow.n << " after a wait";
                }
                if (part.n == slow.n) {
                    for (int line = 0; line < slow.lines; ++line) {
                        if (line > 0) {
                            std::this_thread::sleep_for(slow.pause);
                        }
                        const std::string text =
                            std::to_string(part.n) + ":line " + std::to_string(line) + "\n";
                        write_through(sink, text);
                        before += text.size();
                        last_line = text.size();
                    }
                    return std::size_t{1};
                }
            }
            const std::string text = synthetic_text(part.n);
            write_through(sink, text);
            before += text.size();
            return std::size_t{1};
        };
    };
    write_report(2, 900, orders, capture.writer(), settings);
    EXPECT_EQ(capture.text().size(), before);
    EXPECT_GT(most_held, std::size_t{0}) << "every line went out at once";
    // A line's end sends the lines once they pass a hand-over's worth.
    EXPECT_LT(most_held, hand_over);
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
