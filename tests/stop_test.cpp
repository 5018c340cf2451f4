// A requested stop in the pipeline: the report ends at the end of an order,
// with every order up to it whole and nothing after it; an order whose text
// has begun to go out is finished first, also one cut into jobs; a writer
// asleep while the stop comes is woken; and a run without workers leaves out
// an order none of whose text has gone out.

#include "capture.hpp"
#include "synthetic_orders.hpp"
#include "watchdog.hpp"

#include "pipeline/pipeline.hpp"
#include "pipeline/stop_request.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <charconv>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace abelian {
namespace {

using testing::Capture;
using testing::cutting_settings;
using testing::run_without_hanging;
using testing::small_chunk;
using testing::synthetic_orders;
using testing::synthetic_text;

/// The synthetic report of the orders from 2 to `last`, with the end of
/// every order's text in it.
struct SyntheticReport {
    std::string text;
    std::vector<std::size_t> ends; // ends[n]: where the text of order n ends

    explicit SyntheticReport(std::int32_t last) : ends(static_cast<std::size_t>(last) + 1, 0) {
        for (std::int32_t n = 2; n <= last; ++n) {
            text += synthetic_text(n);
            ends[static_cast<std::size_t>(n)] = text.size();
        }
    }

    /// The report of the orders 2 to `order`.
    [[nodiscard]] std::string up_to(std::int64_t order) const {
        return order < 2 ? std::string() : text.substr(0, ends[static_cast<std::size_t>(order)]);
    }
};

/// The order of the last line that `text` has begun, by its "n:" prefix; 1
/// when it holds none.
std::int64_t last_order_begun(const std::string& text) {
    if (text.empty()) {
        return 1;
    }
    const std::size_t before_last = text.size() >= 2 ? text.rfind('\n', text.size() - 2) : std::string::npos;
    const std::size_t start = before_last == std::string::npos ? 0 : before_last + 1;
    std::int64_t order = 0;
    std::from_chars(text.data() + start, text.data() + text.size(), order);
    return order;
}

/// What a run told through `on_stopping`.
struct StopsTold {
    int calls = 0;
    std::int64_t order = 0;
    bool begun = false;
};

void listen_for_stops(PipelineSettings& settings, StopsTold& told) {
    settings.on_stopping = [&told](std::int64_t order, bool begun) {
        ++told.calls;
        told.order = order;
        told.begun = begun;
    };
}

constexpr std::int32_t last_order = 40'000;

TEST(StopRequest, EndsTheReportAtTheEndOfAnOrderAfterTheTextThatHasBegun) {
    // The stop is asked for before the run, or by the writer once some text
    // is out. The report must end at the end of an order, no earlier than
    // the order whose text had begun, with every order before it whole:
    // byte for byte the report of the orders up to it.
    const SyntheticReport whole(last_order);
    for (const bool line_buffered : {true, false}) {
        for (const unsigned workers : {0U, 1U, 2U, 3U, 8U}) {
            for (const std::size_t chunk_size : {small_chunk, std::size_t{1} << 20}) {
                for (const std::size_t trigger :
                     {std::size_t{0}, std::size_t{1}, std::size_t{30'000}, std::size_t{300'000}}) {
                    const std::string name = "line buffered " + std::to_string(line_buffered) + ", " +
                                             std::to_string(workers) + " workers, chunks of " +
                                             std::to_string(chunk_size) + ", stop after " +
                                             std::to_string(trigger) + " bytes";
                    SCOPED_TRACE(name);
                    run_without_hanging(name, [&] {
                        StopRequest stop;
                        PipelineSettings settings = cutting_settings(workers, line_buffered, chunk_size);
                        settings.stop = &stop;
                        StopsTold told;
                        listen_for_stops(settings, told);
                        Capture capture;
                        const ReportWriter captured = capture.writer();
                        std::int64_t begun = 1;
                        const ReportWriter stopping = [&](std::span<const iovec> pieces) {
                            const bool written = captured(pieces);
                            if (!stop.requested() && capture.taken >= trigger) {
                                begun = last_order_begun(capture.text());
                                stop.request();
                            }
                            return written;
                        };
                        if (trigger == 0) {
                            stop.request();
                        }
                        const ReportEnd end =
                            write_report(2, last_order, synthetic_orders(), stopping, settings);
                        EXPECT_FALSE(end.complete);
                        const std::int64_t last = end.written.last_order;
                        EXPECT_GE(last, begun) << "an order whose text had begun was cut";
                        EXPECT_LT(last, last_order);
                        EXPECT_EQ(end.written.bytes, capture.taken);
                        const std::string expected = whole.up_to(last);
                        ASSERT_EQ(capture.taken, expected.size()) << "the report stops after order " << last;
                        EXPECT_TRUE(capture.text() == expected) << "the text up to order " << last;
                        EXPECT_EQ(told.calls, 1);
                        EXPECT_EQ(told.order, last);
                    });
                }
            }
        }
    }
}

TEST(StopRequest, AnOrderCutIntoJobsIsFinishedOnceItsTextHasBegun) {
    // Order 770 is cut into four jobs. Its first line goes out, and the
    // stop is asked for; its second job is made only once the run has said
    // where it stops. The stop must wait for it and the two after it.
    const SyntheticReport whole(last_order);
    for (const unsigned workers : {0U, 1U, 3U, 8U}) {
        const std::string name = std::to_string(workers) + " workers";
        SCOPED_TRACE(name);
        run_without_hanging(name, [&] {
            StopRequest stop;
            PipelineSettings settings = cutting_settings(workers, true, small_chunk);
            settings.stop = &stop;
            StopsTold told;
            std::atomic<bool> stop_found{false};
            settings.on_stopping = [&](std::int64_t order, bool begun) {
                ++told.calls;
                told.order = order;
                told.begun = begun;
                stop_found = true;
            };
            const OrderTextMaker waiting = [&] {
                return [&](const OrderPart& part, TextSink& sink) {
                    // Without workers this thread also writes: it cannot wait.
                    while (workers > 0 && part.n == 770 && part.first_type == 4 && !stop_found.load()) {
                        std::this_thread::yield();
                    }
                    testing::write_through(sink, synthetic_text(part.n, part.first_type, part.end_type));
                    return std::size_t{1};
                };
            };
            Capture capture;
            const ReportWriter captured = capture.writer();
            const ReportWriter stopping = [&](std::span<const iovec> pieces) {
                const bool written = captured(pieces);
                if (!stop.requested() && capture.taken > whole.ends[769]) {
                    stop.request();
                }
                return written;
            };
            const ReportEnd end = write_report(2, last_order, waiting, stopping, settings);
            EXPECT_FALSE(end.complete);
            EXPECT_GE(end.written.last_order, 770);
            EXPECT_TRUE(capture.text() == whole.up_to(end.written.last_order))
                << "not the report up to order " << end.written.last_order;
            EXPECT_EQ(told.calls, 1);
            EXPECT_EQ(told.order, end.written.last_order);
            if (workers > 0) {
                // Each line goes out on its own: when the stop comes, the
                // text of 770 has begun and not ended.
                EXPECT_TRUE(told.begun);
            }
        });
    }
}

TEST(StopRequest, WakesAWriterThatWaitsForAnOrderStillBeingMade) {
    // Order 500 is made only once the run has said where it stops. The
    // writer waits for it, asleep; only the request can wake it, and a
    // writer that slept on would hang the run.
    const SyntheticReport whole(last_order);
    for (const bool line_buffered : {true, false}) {
        for (const unsigned workers : {1U, 2U, 4U}) {
            const std::string name =
                std::to_string(workers) + " workers, line buffered " + std::to_string(line_buffered);
            SCOPED_TRACE(name);
            run_without_hanging(name, [&] {
                StopRequest stop;
                PipelineSettings settings = cutting_settings(workers, line_buffered, small_chunk);
                settings.stop = &stop;
                std::atomic<bool> stop_found{false};
                std::atomic<bool> at_500{false};
                settings.on_stopping = [&stop_found](std::int64_t, bool) {
                    stop_found = true;
                };
                const OrderTextMaker waiting = [&] {
                    return [&](const OrderPart& part, TextSink& sink) {
                        if (part.n == 500) {
                            at_500 = true;
                            while (!stop_found.load()) {
                                std::this_thread::yield();
                            }
                        }
                        testing::write_through(sink, synthetic_text(part.n, part.first_type, part.end_type));
                        return std::size_t{1};
                    };
                };
                std::thread requester([&] {
                    while (!at_500.load()) {
                        std::this_thread::yield();
                    }
                    stop.request();
                });
                Capture capture;
                const ReportEnd end = write_report(2, last_order, waiting, capture.writer(), settings);
                requester.join();
                EXPECT_FALSE(end.complete);
                EXPECT_TRUE(capture.text() == whole.up_to(end.written.last_order))
                    << "not the report up to order " << end.written.last_order;
            });
        }
    }
}

/// The synthetic text, but for a first line of 3,000,000 bytes in order
/// 1009: it fills the buffer of a run without workers thrice.
std::string text_with_a_long_line(std::int32_t n) {
    if (n != 1009) {
        return synthetic_text(n);
    }
    return "1009:" + std::string(3'000'000, 'q') + "\n" + synthetic_text(n, 1);
}

TEST(StopRequest, WithoutWorkersAnOrderNoneOfWhoseTextIsOutIsLeftOut) {
    // The buffer fills while order 1009 is made. Asked for as the order
    // begins, the stop leaves it out; asked for once part of it is out, the
    // stop finishes it, and says so while the rest is made.
    std::string report;
    std::vector<std::size_t> ends(1101, 0);
    for (std::int32_t n = 2; n <= 1100; ++n) {
        report += text_with_a_long_line(n);
        ends[static_cast<std::size_t>(n)] = report.size();
    }
    for (const bool line_buffered : {true, false}) {
        for (const bool once_out : {false, true}) {
            SCOPED_TRACE(::testing::Message()
                         << "line buffered " << line_buffered << ", stop once 1009 is out " << once_out);
            StopRequest stop;
            PipelineSettings settings;
            settings.workers = 0;
            settings.line_buffered = line_buffered;
            settings.stop = &stop;
            StopsTold told;
            listen_for_stops(settings, told);
            const OrderTextMaker asking = [&] {
                return [&](const OrderPart& part, TextSink& sink) {
                    if (part.n == 1009 && !once_out) {
                        stop.request();
                    }
                    testing::write_through(sink, text_with_a_long_line(part.n));
                    return std::size_t{1};
                };
            };
            Capture capture;
            const ReportWriter captured = capture.writer();
            const ReportWriter stopping = [&](std::span<const iovec> pieces) {
                const bool written = captured(pieces);
                if (once_out && capture.taken > ends[1008]) {
                    stop.request();
                }
                return written;
            };
            const ReportEnd end = write_report(2, 1100, asking, stopping, settings);
            EXPECT_FALSE(end.complete);
            const std::size_t expected_last = once_out ? 1009 : 1008;
            EXPECT_EQ(end.written.last_order, static_cast<std::int64_t>(expected_last));
            EXPECT_EQ(end.written.bytes, ends[expected_last]);
            EXPECT_TRUE(capture.text() == report.substr(0, ends[expected_last]));
            EXPECT_EQ(told.calls, 1);
            EXPECT_EQ(told.order, static_cast<std::int64_t>(expected_last));
            EXPECT_EQ(told.begun, once_out);
        }
    }
}

TEST(StopRequest, ARunThatReachesItsLastOrderIsComplete) {
    // A stop asked for once the last order's text is out ends nothing.
    for (const unsigned workers : {0U, 1U, 3U}) {
        SCOPED_TRACE(::testing::Message() << workers << " workers");
        StopRequest stop;
        PipelineSettings settings = cutting_settings(workers, true, small_chunk);
        settings.stop = &stop;
        const std::string expected = testing::expected_text(2, 300);
        Capture capture;
        const ReportWriter captured = capture.writer();
        const ReportWriter stopping = [&](std::span<const iovec> pieces) {
            const bool written = captured(pieces);
            if (capture.taken > expected.size() - synthetic_text(300).size()) {
                stop.request();
            }
            return written;
        };
        const ReportEnd end = write_report(2, 300, synthetic_orders(), stopping, settings);
        EXPECT_TRUE(end.complete);
        EXPECT_EQ(end.written.last_order, 300);
        EXPECT_TRUE(capture.text() == expected);
    }
}

} // namespace
} // namespace abelian
