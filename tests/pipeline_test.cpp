// The report's way from the workers to the writer: the same bytes for every
// number of workers and both kinds of buffering, whole lines per write, and
// the failures of a worker and of the writer.

#include "pipeline.hpp"
#include "capture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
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
                PipelineSettings settings;
                settings.workers = workers;
                settings.line_buffered = line_buffered;
                settings.chunk_size = chunk_size;
                settings.estimate = cut_every_eleventh;
                settings.job_bytes = 4096;
                Capture capture;
                write_report(2, 3000, synthetic_orders(), capture.writer(), settings);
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
                PipelineSettings settings;
                settings.workers = workers;
                settings.line_buffered = line_buffered;
                settings.chunk_size = small_chunk;
                settings.estimate = cut_every_eleventh;
                settings.job_bytes = 4096;
                Capture capture;
                EXPECT_THROW(write_report(2, 5000, failing, capture.writer(), settings), std::runtime_error);
                EXPECT_EQ(capture.text(), c.expected);
            }
        }
    }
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
