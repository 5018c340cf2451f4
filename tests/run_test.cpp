// The classic run on string streams and a capturing writer: reading the
// bound, the report, one write per line, and the failures of a run; a run
// stopped on request, and a full disk, with the command that writes the
// rest.

#include "capture.hpp"
#include "expected_reports.hpp"
#include "program.hpp"
#include "resume.hpp"

#include <abelian/analysis.hpp>
#include <abelian/primes.hpp>

#include <gtest/gtest.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace abelian {
namespace {

using testing::Capture;

constexpr std::int32_t int_max = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t int_min = std::numeric_limits<std::int32_t>::min();

TEST(ReadMaxOrder, TakesWhatFormattedExtractionTakes) {
    struct Case {
        std::string input;
        std::optional<std::int32_t> value;
    };
    const std::vector<Case> cases = {
        {"12", 12},
        {"  12\n", 12},
        {"12abc", 12},
        {"+7", 7},
        {"-5", -5},
        {" \t\n\v\f\r42 7", 42},
        {"2147483647", int_max},
        {"-2147483648", int_min},
        {"000000000000000000000012", 12},
        {"", std::nullopt},
        {"   \n\t", std::nullopt},
        {"abc", std::nullopt},
        {"-", std::nullopt},
        {"+", std::nullopt},
        {"--5", std::nullopt},
        {"+-5", std::nullopt},
        {"2147483648", std::nullopt},
        {"-2147483649", std::nullopt},
        {"99999999999", std::nullopt},
        {std::string(1, '\0') + "5", std::nullopt},
        {std::string(5000, '9'), std::nullopt},
    };
    for (const Case& c : cases) {
        std::istringstream input(c.input);
        EXPECT_EQ(read_max_order(input), c.value) << "input \"" << c.input << "\"";
    }
}

struct RunResult {
    int status;
    std::string out;
    std::string err;
    std::vector<std::string> writes;
    std::size_t calls_after_failure;
};

RunResult run_with(const std::string& input, unsigned workers, Capture capture = {}) {
    std::istringstream in(input);
    std::ostringstream err;
    PipelineSettings settings;
    settings.workers = workers;
    const int status = run_program(in, err, capture.writer(), settings);
    return {status, capture.text(), err.str(), capture.writes, capture.calls_after_failure};
}

constexpr unsigned worker_counts[] = {0, 1, 3};

const std::string prompt_line = "Please specify the max group order:\n";

TEST(RunProgram, ReportsEveryOrderUpToTheBound) {
    struct Case {
        std::string input;
        std::string out;
    };
    const std::vector<Case> cases = {
        {"20", testing::report_up_to_20},
        {"12abc", testing::first_lines(testing::report_up_to_20, 18)},
        {"+8", testing::first_lines(testing::report_up_to_20, 9)},
        {"4\n", testing::first_lines(testing::report_up_to_20, 3)},
        {"3", ""},
        {"1", ""},
        {"0", ""},
        {"-5", ""},
        {"-2147483648", ""},
    };
    for (const unsigned workers : worker_counts) {
        for (const Case& c : cases) {
            const RunResult run = run_with(c.input, workers);
            EXPECT_EQ(run.status, 0) << c.input;
            EXPECT_EQ(run.out, c.out) << c.input;
            EXPECT_EQ(run.err, prompt_line) << c.input;
        }
    }
}

TEST(RunProgram, WritesEveryLineInAWriteOfItsOwn) {
    std::string expected;
    {
        PrimeTable table;
        std::ostringstream out;
        ReportPrinter printer{out};
        OrderWorkspace workspace;
        for (std::int32_t n = 2; n <= 300; ++n) {
            analyse_order(n, table, printer, workspace);
        }
        expected = out.str();
    }
    for (const unsigned workers : worker_counts) {
        const RunResult run = run_with("300", workers);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, expected) << workers << " workers";
        EXPECT_GT(run.writes.size(), 1000U);
        for (const std::string& write : run.writes) {
            ASSERT_EQ(write.find('\n'), write.size() - 1) << workers << " workers: \"" << write << "\"";
        }
    }
}

TEST(RunProgram, RejectsInputWithoutAUsableBound) {
    for (const std::string input : {"", "abc", "-", "99999999999", "--5"}) {
        const RunResult run = run_with(input, 1);
        EXPECT_EQ(run.status, 1) << input;
        EXPECT_EQ(run.out, "") << input;
        EXPECT_EQ(run.err, prompt_line +
                               "abelian-sets: expected the max group order as a whole number "
                               "from -2147483648 to 2147483647\n")
            << input;
    }
}

TEST(RunProgram, StopsAtTheFirstWriteThatFails) {
    for (const unsigned workers : worker_counts) {
        Capture full;
        full.capacity = 30;
        const RunResult run = run_with("100000", workers, full);
        EXPECT_EQ(run.status, 1);
        // What was taken is the report's beginning, line by line, and the
        // run stopped at the first failure instead of going on for nobody.
        EXPECT_EQ(run.out, testing::first_lines(testing::report_up_to_20, 5));
        EXPECT_EQ(run.calls_after_failure, 1U);
        // The first write failed, and the orders 2 to 7, whose text it
        // began with, cannot be known to be complete.
        EXPECT_EQ(run.err, prompt_line +
                               "abelian-sets: cannot write the report to standard output: "
                               "No space left on device; no order is complete; to start again: "
                               "abelian-sets 2 100000\n");
    }
}

/// The number right after `start` in `text`, or -1 when `text` does not
/// begin so.
std::int64_t number_after(const std::string& text, const std::string& start) {
    std::int64_t number = -1;
    if (text.starts_with(start)) {
        std::from_chars(text.data() + start.size(), text.data() + text.size(), number);
    }
    return number;
}

/// The end of the text of every order from 2 to `last` in its report.
std::vector<std::size_t> order_ends(std::int32_t last) {
    std::vector<std::size_t> ends(static_cast<std::size_t>(last) + 1, 0);
    PrimeTable table;
    std::ostringstream out;
    ReportPrinter printer{out};
    OrderWorkspace workspace;
    for (std::int32_t n = 2; n <= last; ++n) {
        analyse_order(n, table, printer, workspace);
        ends[static_cast<std::size_t>(n)] = static_cast<std::size_t>(out.tellp());
    }
    return ends;
}

TEST(WriteOrders, AStopSaysAfterWhichOrderAndTheCommandThatWritesTheRest) {
    // Asked for before the run, the stop leaves nothing and gives the
    // command to start again; asked for once some text is out, it ends after
    // an order and gives the command for the orders after it. With
    // progress, the last line of the display says that the run was
    // interrupted.
    const std::vector<std::size_t> ends = order_ends(3000);
    for (const unsigned workers : worker_counts) {
        for (const std::size_t after : {std::size_t{0}, std::size_t{5000}}) {
            SCOPED_TRACE(::testing::Message() << workers << " workers, stopped after " << after << " bytes");
            StopRequest stop;
            RunSettings settings;
            settings.first = -5;
            settings.last = 3000;
            settings.pipeline.workers = workers;
            settings.same_options = {"-c", "-j", "3"};
            settings.stop.request = &stop;
            std::ostringstream display;
            Progress progress(display, false, settings.first, settings.last);
            settings.progress = &progress;
            Capture capture;
            const ReportWriter captured = capture.writer();
            const ReportWriter stopping = [&](std::span<const iovec> pieces) {
                const bool written = captured(pieces);
                if (capture.taken >= after) {
                    stop.request();
                }
                return written;
            };
            if (after == 0) {
                stop.request();
            }
            std::ostringstream err;
            EXPECT_EQ(write_orders(settings, err, stopping), stopped_status);
            EXPECT_NE(display.str().find("abelian-sets: interrupted, "), std::string::npos) << display.str();
            // Without workers the stop is seen before the first order; with
            // them, orders already made may still be written.
            if (err.str() ==
                "abelian-sets: interrupted before the first order was complete; to start again: "
                "abelian-sets -c -j 3 2 3000\n") {
                EXPECT_EQ(after, 0U);
                EXPECT_EQ(capture.text(), "");
                continue;
            }
            EXPECT_TRUE(after > 0 || workers > 0);
            const std::string said = err.str();
            const std::string interrupted = "abelian-sets: interrupted after order ";
            const auto last = static_cast<std::size_t>(number_after(said, interrupted));
            EXPECT_EQ(said, interrupted + std::to_string(last) + "; to continue: abelian-sets -c -j 3 " +
                                std::to_string(last + 1) + " 3000\n");
            ASSERT_LT(last, ends.size() - 1);
            EXPECT_EQ(capture.taken, ends[last]);
            EXPECT_GE(capture.taken, after);
        }
    }
}

TEST(WriteOrders, AFullDiskNamesTheLastOrderWrittenAndTheCommandForTheRest) {
    // The disk takes k bytes, the first part of a write among them, and
    // then fails. The line names an order whose text is written whole, and
    // where that text ends, so that the rest can be added once there is
    // room: the report's first bytes up to there are the report of the
    // orders up to it.
    const std::vector<std::size_t> ends = order_ends(6000);
    const std::string& report_start = testing::report_up_to_20;
    int named = 0;
    for (const bool line_buffered : {true, false}) {
        for (const unsigned workers : {0U, 1U, 2U, 4U}) {
            for (const std::size_t room : {std::size_t{0}, std::size_t{20}, std::size_t{5000},
                                           std::size_t{100'000}, std::size_t{2'500'000}}) {
                SCOPED_TRACE(::testing::Message() << workers << " workers, line buffered " << line_buffered
                                                  << ", room for " << room << " bytes");
                RunSettings settings;
                settings.last = 100'000;
                settings.pipeline.workers = workers;
                settings.pipeline.line_buffered = line_buffered;
                settings.pipeline.job_bytes = 20'000;
                std::string disk;
                const ReportWriter full = [&](std::span<const iovec> pieces) {
                    for (const iovec& piece : pieces) {
                        const std::size_t taken = std::min(piece.iov_len, room - disk.size());
                        disk.append(static_cast<const char*>(piece.iov_base), taken);
                        if (taken < piece.iov_len) {
                            errno = ENOSPC;
                            return false;
                        }
                    }
                    return true;
                };
                std::ostringstream err;
                EXPECT_EQ(write_orders(settings, err, full), 1);
                EXPECT_EQ(disk.size(), room);
                EXPECT_EQ(disk.substr(0, 20), report_start.substr(0, std::min<std::size_t>(20, disk.size())));
                const std::string said = err.str();
                const std::string failed =
                    "abelian-sets: cannot write the report to standard output: No space left on device; ";
                if (said == failed + "no order is complete; to start again: abelian-sets 2 100000\n") {
                    continue;
                }
                const auto last =
                    static_cast<std::size_t>(number_after(said, failed + "complete up to order "));
                ASSERT_LT(last, ends.size());
                EXPECT_EQ(said, failed + "complete up to order " + std::to_string(last) + ", the first " +
                                    std::to_string(ends[last]) + " bytes; to continue: abelian-sets " +
                                    std::to_string(last + 1) + " 100000\n");
                EXPECT_LE(ends[last], disk.size());
                ++named;
            }
        }
    }
    EXPECT_GE(named, 8);
}

TEST(ShellWord, QuotesWhatAShellWouldReadOtherwise) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"json", "json"},
        {"--line-buffered", "--line-buffered"},
        {"-j", "-j"},
        {"1000000", "1000000"},
        {"", "''"},
        {"two words", "'two words'"},
        {"it's", "'it'\\''s'"},
        {"$HOME", "'$HOME'"},
        {"a*b", "'a*b'"},
        {"x;y", "'x;y'"},
    };
    for (const auto& [word, quoted] : cases) {
        EXPECT_EQ(shell_word(word), quoted) << word;
    }
    EXPECT_EQ(report_command({"-f", "json", "a b"}, 10, 20), "abelian-sets -f json 'a b' 10 20");
}

} // namespace
} // namespace abelian
