// The progress of a run: the share and the totals at chosen points; the
// share moving within a large order, cut or not, and never naming an order
// outside the range; the lines shortened to a width without cutting a
// number; and the lines on a pseudo-terminal of 80 and of 40 columns.

#include "progress.hpp"
#include "capture.hpp"
#include "command_line.hpp"
#include "expected_reports.hpp"
#include "run_tally.hpp"
#include "terminal.hpp"

#include <abelian/analysis.hpp>

#include "driver/order_text.hpp"
#include "driver/text_estimate.hpp"
#include "pipeline/range_report.hpp"
#include "pipeline/settings.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace abelian {
namespace {

using testing::Capture;
using testing::PseudoTerminal;
using testing::terminal_lines;

constexpr std::int32_t two_to_30 = 1 << 30;

/// Whether `text` is a duration as the lines give it: m:ss or h:mm:ss.
bool is_duration(std::string_view text) {
    const auto digits = [](std::string_view part) {
        return !part.empty() && part.find_first_not_of("0123456789") == std::string_view::npos;
    };
    std::size_t parts = 0;
    while (true) {
        const std::size_t colon = text.find(':');
        const std::string_view part = text.substr(0, colon);
        if (!digits(part) || (parts > 0 && part.size() != 2)) {
            return false;
        }
        ++parts;
        if (colon == std::string_view::npos) {
            return parts == 2 || parts == 3;
        }
        text.remove_prefix(colon + 1);
    }
}

/// The numbers, times and shares of a line: runs of digits, '.', ':' and
/// '%' that begin with a digit.
std::vector<std::string> numbers(const std::string& line) {
    std::vector<std::string> found;
    const auto in_number = [](char c) {
        return (c >= '0' && c <= '9') || c == '.' || c == ':' || c == '%';
    };
    for (std::size_t i = 0; i < line.size();) {
        if (line[i] < '0' || line[i] > '9') {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < line.size() && in_number(line[end])) {
            ++end;
        }
        found.push_back(line.substr(i, end - i));
        i = end;
    }
    return found;
}

/// The lines of `text`, each without its newline.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        lines.push_back(line);
    }
    return lines;
}

/// Where a run stands after `marks`.
RunStanding after(std::int32_t first, std::int32_t last, const std::vector<WrittenMark>& marks) {
    RunTally tally(first, last, ReportOptions{});
    for (const WrittenMark& mark : marks) {
        tally.written(mark);
    }
    return tally.standing();
}

TEST(ProgressShare, IsTheOrdersDoneOverTheOrdersOfTheRange) {
    struct Case {
        std::int32_t first;
        std::int32_t last;
        std::vector<WrittenMark> marks;
        std::string shown;
    };
    const std::vector<Case> cases = {
        {2, 11, {}, "order 2 of 2-11 (0.0%)"},
        {2, 11, {{2, 0, 0}}, "order 3 of 2-11 (10.0%)"},
        {2, 11, {{2, 0, 0}, {10, 8, 0}}, "order 11 of 2-11 (90.0%)"},
        {2, 11, {{11, 8, 0}}, "order 11 of 2-11 (100.0%)"},
        // One order.
        {5, 5, {}, "order 5 of 5-5 (0.0%)"},
        {5, 5, {{5, 0, 0}}, "order 5 of 5-5 (100.0%)"},
        // The range starts at 2, whatever FIRST says.
        {-7, 3, {}, "order 2 of 2-3 (0.0%)"},
        {-7, 3, {{2, 0, 0}}, "order 3 of 2-3 (50.0%)"},
        // Rounded down: two thirds are 66.6%, and 100% only at the end.
        {2, 3001, {{2001, 0, 0}}, "order 2002 of 2-3001 (66.6%)"},
        {2, 1001, {{1000, 0, 0}}, "order 1001 of 2-1001 (99.9%)"},
        {1'000'000, 1'999'999, {{1'000'000, 0, 0}}, "order 1000001 of 1000000-1999999 (0.0%)"},
    };
    for (const Case& c : cases) {
        const std::string line = status_line(after(c.first, c.last, c.marks), 0);
        EXPECT_TRUE(line.starts_with("abelian-sets: " + c.shown)) << line;
    }
    EXPECT_EQ(status_line(after(10, 5, {}), 0), "abelian-sets: no orders in 10-5");
}

TEST(ProgressShare, MovesWithinAnOrderCutIntoJobsOfItsTypes) {
    // 2^30 alone, and 2^20 between two orders: the jobs of a cut order say
    // how many of its types are written, and the order before it is done.
    struct Case {
        std::int32_t first;
        std::int32_t last;
        std::int32_t cut;
        std::uint32_t types;
    };
    for (const Case& c :
         {Case{two_to_30, two_to_30, two_to_30, 5604}, Case{(1 << 20) - 1, (1 << 20) + 1, 1 << 20, 627}}) {
        SCOPED_TRACE(c.cut);
        RunTally tally(c.first, c.last, ReportOptions{});
        tally.written({c.cut - 1, 1, 0});
        std::int64_t shown = tally.standing().thousandths();
        // Nearly all of the text of 2^30 comes in its later types.
        for (const std::uint32_t written : {c.types / 5, 2 * c.types / 5, 3 * c.types / 5, 4 * c.types / 5}) {
            tally.written({c.cut - 1, 1, written});
            const RunStanding standing = tally.standing();
            EXPECT_EQ(standing.order(), c.cut);
            EXPECT_GT(standing.thousandths(), shown) << written << " types";
            shown = standing.thousandths();
            const std::string line = status_line(standing, 60);
            EXPECT_TRUE(line.starts_with("abelian-sets: order " + std::to_string(c.cut) + " of ")) << line;
            EXPECT_NE(line.find(" left"), std::string::npos) << line;
        }
        tally.written({c.cut, 1, 0});
        EXPECT_EQ(tally.standing().order(), std::min(c.cut + 1, c.last));
        EXPECT_GT(tally.standing().thousandths(), shown);
    }
}

TEST(ProgressShare, MovesWithinAnOrderByItsBytesAndTellsTheTimeLeft) {
    // One worker or none: a large order is one job, and only its bytes
    // move. 2^30 - 1 writes 2,505 bytes; 2^30 about 1.97 TB.
    RunTally tally(two_to_30 - 1, two_to_30, ReportOptions{});
    tally.bytes_written(2505);
    tally.written({two_to_30 - 1, 2, 0});
    std::vector<double> expected;
    {
        PrimeTable table = prime_table_for(two_to_30);
        OrderWorkspace workspace;
        estimate_order_text(two_to_30, table, workspace, ReportOptions{}, expected);
    }
    const double whole = expected.back();
    const std::vector<std::pair<double, std::string>> steps = {
        {0.2001, "order 1073741824 of 1073741823-1073741824 (60.0%)"},
        {0.4001, "order 1073741824 of 1073741823-1073741824 (70.0%)"},
        {0.9001, "order 1073741824 of 1073741823-1073741824 (95.0%)"},
        // More than the estimate: all but done until the order is whole.
        {1.1, "order 1073741824 of 1073741823-1073741824 (99.9%)"},
    };
    double written = 0;
    for (const auto& [share, shown] : steps) {
        const double more = share * whole - written;
        tally.bytes_written(static_cast<std::uint64_t>(std::ceil(more)));
        written += std::ceil(more);
        const std::string line = status_line(tally.standing(), 100 * share);
        EXPECT_TRUE(line.starts_with("abelian-sets: " + shown)) << line;
    }
    // 40% written in 40 s: a minute to go, at the same pace.
    RunTally paced(two_to_30, two_to_30, ReportOptions{});
    paced.bytes_written(static_cast<std::uint64_t>(0.4 * whole));
    EXPECT_TRUE(status_line(paced.standing(), 40).ends_with(", 0:40 elapsed, about 1:00 left"));
}

TEST(ProgressLines, DropWholePartsToFitAWidthAndNeverCutANumber) {
    RunStanding standing;
    standing.first = 2;
    standing.last = 2'147'483'647;
    standing.orders_done = 1'073'741'822;
    standing.order_part = 0.5;
    standing.types = 123'456'789;
    standing.bytes = 123'456'789'012'345;
    standing.work_done = 0.25;
    const std::string full_status = status_line(standing, 3725);
    EXPECT_EQ(full_status,
              "abelian-sets: order 1073741824 of 2-2147483647 (49.9%), 123.5 TB written, 1:02:05 elapsed, "
              "about 3:06:15 left");
    const std::string full_totals = totals_line(standing, RunEnd::completed, 3725);
    EXPECT_EQ(full_totals, "abelian-sets: 1073741822 orders, 123456789 types, 123.5 TB in 1:02:05");
    // Every number of a shortened line is one of the full line's, whole.
    for (const std::string* full : {&full_status, &full_totals}) {
        const std::vector<std::string> all = numbers(*full);
        std::size_t previous = 0;
        for (std::size_t width = 0; width <= full->size() + 1; ++width) {
            const std::string line = full == &full_status
                                         ? status_line(standing, 3725, width)
                                         : totals_line(standing, RunEnd::completed, 3725, width);
            EXPECT_LE(line.size(), width) << line;
            EXPECT_GE(line.size(), previous) << "narrower at " << width << ": " << line;
            previous = line.size();
            for (const std::string& number : numbers(line)) {
                EXPECT_NE(std::find(all.begin(), all.end(), number), all.end())
                    << "cut at " << width << ": " << line;
            }
        }
        EXPECT_EQ(previous, full->size());
    }
    // What stays on a terminal of 80 and of 40 columns.
    EXPECT_EQ(status_line(standing, 3725, 79),
              "order 1073741824 of 2-2147483647 (49.9%), 123.5 TB written, about 3:06:15 left");
    EXPECT_EQ(status_line(standing, 3725, 39), "order 1073741824 (49.9%), 3:06:15 left");
    EXPECT_EQ(totals_line(standing, RunEnd::completed, 3725, 39), "1073741822 orders, 123.5 TB in 1:02:05");
}

/// The outcome of a run of the command line.
struct Outcome {
    int status;
    std::string report;
    std::string err;
};

Outcome run(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "abelian-sets");
    std::vector<const char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(argument.c_str());
    }
    std::ostringstream out;
    std::ostringstream err;
    Capture capture;
    const int status =
        run_command_line(static_cast<int>(argv.size()), argv.data(), out, err, capture.writer(), Terminals{});
    return {status, capture.text(), err.str()};
}

TEST(ProgressTotals, CountTheOrdersTypesAndBytesOfTheRun) {
    EXPECT_EQ(testing::report_up_to_20.size(), 448U);
    struct Case {
        std::vector<std::string> arguments;
        std::string totals;
    };
    const std::vector<Case> cases = {
        {{"-p", "2", "20"}, "abelian-sets: 19 orders, 14 types, 448 B in "},
        {{"-p", "-j", "3", "2", "20"}, "abelian-sets: 19 orders, 14 types, 448 B in "},
        {{"-p", "-j", "1", "2", "20"}, "abelian-sets: 19 orders, 14 types, 448 B in "},
        // 16: five types, of which Z/16 is left out.
        {{"-p", "16", "16"}, "abelian-sets: 1 order, 4 types, 172 B in "},
        {{"-p", "4", "4"}, "abelian-sets: 1 order, 1 type, 17 B in "},
        // Primes only: no type is reported.
        {{"-p", "2", "3"}, "abelian-sets: 2 orders, 0 types, 0 B in "},
        {{"-p", "10", "5"}, "abelian-sets: 0 orders, 0 types, 0 B in "},
    };
    for (const Case& c : cases) {
        const std::string arguments = ::testing::PrintToString(c.arguments);
        const Outcome outcome = run(c.arguments);
        ASSERT_EQ(outcome.status, 0) << arguments << outcome.err;
        ASSERT_TRUE(outcome.err.ends_with('\n')) << arguments << ": " << outcome.err;
        // The last line; a log gets a line every five seconds before it.
        const std::string line = lines_of(outcome.err).back();
        EXPECT_TRUE(line.starts_with(c.totals)) << arguments << ": " << line;
        EXPECT_TRUE(is_duration(line.substr(std::min(line.size(), c.totals.size()))))
            << arguments << ": " << line;
    }
    EXPECT_EQ(run({"-p", "2", "20"}).report, testing::report_up_to_20);
}

TEST(ProgressTotals, SayTheRunFailedBeforeTheMessageOfTheFailure) {
    std::vector<const char*> argv = {"abelian-sets", "-p", "2", "3000"};
    std::ostringstream out;
    std::ostringstream err;
    Capture capture;
    capture.capacity = 0;
    const int status =
        run_command_line(static_cast<int>(argv.size()), argv.data(), out, err, capture.writer(), Terminals{});
    EXPECT_EQ(status, 1);
    const std::vector<std::string> lines = lines_of(err.str());
    ASSERT_GE(lines.size(), 2U) << err.str();
    // Nothing was written: how many orders were made before the first
    // write depends on the number of workers.
    const std::string& totals = lines[lines.size() - 2];
    EXPECT_TRUE(totals.starts_with("abelian-sets: failed after ")) << totals;
    const std::size_t bytes = totals.find(", 0 B in ");
    ASSERT_NE(bytes, std::string::npos) << totals;
    EXPECT_TRUE(is_duration(totals.substr(bytes + 9))) << totals;
    EXPECT_EQ(lines.back(),
              "abelian-sets: cannot write the report to standard output: No space left on "
              "device; no order is complete; to start again: abelian-sets -p 2 3000");
}

/// Checks what a terminal of `columns` received: every line, and every
/// redraw of one, fits in all but the last column, so that nothing wraps.
void expect_within(const std::string& shown, std::size_t columns) {
    for (const std::string& line : terminal_lines(shown)) {
        EXPECT_LT(line.size(), columns) << line;
    }
}

TEST(ProgressOnATerminal, RedrawsInPlaceWithinTheWidthAsTheWindowChanges) {
    PseudoTerminal terminal(80);
    std::ostringstream out;
    double now = 0;
    Progress progress(out, ProgressScreen{true, terminal.slave()}, two_to_30, two_to_30, ReportOptions{},
                      [&now] { return now; });
    std::string shown_before;
    for (const unsigned short columns : std::vector<unsigned short>{80, 40, 132, 40}) {
        terminal.resize(columns);
        for (int redraw = 0; redraw < 3; ++redraw) {
            progress.bytes_written(150'000'000'000);
            now += 90;
            progress.redraw();
        }
        terminal.write(out.str());
        out.str("");
        const std::string shown = terminal.take_output();
        SCOPED_TRACE(::testing::Message() << columns << " columns: " << ::testing::PrintToString(shown));
        expect_within(shown, columns);
        // Three redraws of one line: each back to its start, the rest of
        // the last one cleared, and never a new line.
        EXPECT_EQ(std::count(shown.begin(), shown.end(), '\r'), 3);
        EXPECT_EQ(shown.find('\n'), std::string::npos);
        for (const std::string& line : terminal_lines(shown)) {
            EXPECT_TRUE(line.starts_with("order 1073741824") ||
                        line.starts_with("abelian-sets: order 1073741824"))
                << line;
            EXPECT_NE(line.find(" left"), std::string::npos) << line;
        }
        EXPECT_NE(shown, shown_before);
        shown_before = shown;
    }
    progress.finish();
    terminal.write(out.str());
    const std::string last = terminal.take_output();
    expect_within(last, 40);
    // The totals on a line of their own, which the terminal ends with
    // "\r\n".
    EXPECT_TRUE(last.starts_with("\r0 orders, 0 types, 1.8 TB in 18:00\x1b[K"))
        << ::testing::PrintToString(last);
    EXPECT_TRUE(last.ends_with("\x1b[K\r\n")) << ::testing::PrintToString(last);
}

} // namespace
} // namespace abelian
