// The analysis of single orders, the report test, the loop over orders,
// reading the bound, and whole runs on string streams.

#include "driver.hpp"
#include "expected_reports.hpp"
#include "primes.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace abelian {
namespace {

// These bounds feed the overflow edge cases of for_each_order and read_max_order.
constexpr std::int32_t int_max = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t int_min = std::numeric_limits<std::int32_t>::min();

// Analyses one order with a fresh table extended to n and returns only the text that the printer
// wrote.
std::string analysis_of(std::int32_t n) {
    PrimeTable table;
    extend_prime_table(n, table);
    std::ostringstream out;
    ReportPrinter printer{out};
    analyse_order(n, table, printer);
    return out.str();
}

TEST(AnalyseOrder, WritesTheBlockOfEveryReportedType) {
    struct Case {
        std::int32_t n;
        std::string text;
    };
    // Each reported type writes a blank line, its cyclic orders, and then one bracketed element
    // set per selector. For example, 8 writes [4, 2] with two sets and then [2, 2, 2] with one.
    const std::vector<Case> cases = {
        // Primes and products of two distinct primes write nothing.
        {2, ""},
        {7, ""},
        {6, ""},
        {10, ""},
        {15, ""},
        {21, ""},
        {4, "\n[2, 2]\n[[1, 3]]\n"},
        {8, "\n[4, 2]\n[[1, 2, 5, 6], [4, 6]]\n\n[2, 2, 2]\n[[1, 3, 5, 7]]\n"},
        {12, "\n[4, 3]\n[[1, 2, 4, 7, 10]]\n\n[2, 2, 3]\n[[1, 3, 4, 9, 11]]\n"},
        {30, "\n[2, 3, 5]\n[[1, 2, 5, 6, 9, 16, 19]]\n"},
        {36,
         "\n[4, 9]\n[[1, 2, 4, 12, 15, 22, 26, 29]]\n"
         "\n[2, 2, 9]\n[[1, 3, 4, 12, 21, 23, 25, 27]]\n"
         "\n[4, 3, 3]\n[[1, 2, 4, 7, 10, 16, 19, 22, 28, 31, 34]]\n"
         "\n[2, 2, 3, 3]\n[[1, 3, 4, 9, 11, 16, 21, 23, 28, 33, 35]]\n"},
        // A type with two selectors followed by one with a single selector.
        {24,
         "\n[8, 3]\n[[1, 2, 4, 8, 14, 19, 20]]\n"
         "\n[4, 2, 3]\n[[1, 2, 5, 6, 8, 11, 15, 18, 22], [4, 6, 8, 20, 22]]\n"
         "\n[2, 2, 2, 3]\n[[1, 3, 5, 7, 8, 17, 19, 21, 23]]\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(analysis_of(c.n), c.text) << "n = " << c.n;
    }
}

// The table holds only the primes up to 7, but 121 = 11^2 needs 11. The call grows the caller's
// table in place, and the test expects its last entry afterwards to be 113.
TEST(AnalyseOrder, ExtendsAShortTableAsFactorizationNeeds) {
    PrimeTable table = {2, 3, 5, 7};
    std::ostringstream out;
    ReportPrinter printer{out};
    analyse_order(121, table, printer);
    EXPECT_EQ(out.str(), "\n[11, 11]\n[[1, 12, 23, 34, 45, 56, 67, 78, 89, 100, 111]]\n");
    EXPECT_EQ(table.back(), 113);
}

TEST(IsReported, LeavesOutPrimePowerCyclicGroupsAndProductsOfTwoPrimes) {
    struct Case {
        Factorization factorization;
        CyclicOrders orders;
        bool reported;
    };
    // A factorization is a flat list of prime, exponent pairs. Only a single cyclic prime power
    // and the cyclic group of two distinct primes are expected to go unreported.
    const std::vector<Case> cases = {
        {{7, 1}, {7}, false},
        {{2, 3}, {8}, false},
        {{2, 3}, {4, 2}, true},
        {{2, 1, 3, 1}, {2, 3}, false},
        {{2, 2, 3, 1}, {4, 3}, true},
        {{2, 1, 3, 2}, {2, 9}, true},
        {{2, 1, 3, 1, 5, 1}, {2, 3, 5}, true},
        {{3, 2}, {3, 3}, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_reported(c.factorization, c.orders), c.reported)
            << ::testing::PrintToString(c.factorization) << " " << ::testing::PrintToString(c.orders);
    }
}

// Both bounds are inclusive, and first > last visits nothing. last = int_max must end the loop
// without the counter overflowing past it.
TEST(ForEachOrder, VisitsEveryOrderOnceAndNeverWraps) {
    struct Case {
        std::int32_t first;
        std::int32_t last;
        std::vector<std::int32_t> visited;
    };
    const std::vector<Case> cases = {
        {2, 5, {2, 3, 4, 5}},
        {2, 2, {2}},
        {2, 1, {}},
        {2, int_min, {}},
        {int_max - 3, int_max, {int_max - 3, int_max - 2, int_max - 1, int_max}},
        {int_max, int_max, {int_max}},
    };
    for (const Case& c : cases) {
        std::vector<std::int32_t> visited;
        for_each_order(c.first, c.last, [&](std::int32_t n) {
            visited.push_back(n);
            // A wrapped counter would run on for billions of calls.
            ASSERT_LE(visited.size(), 10U);
        });
        EXPECT_EQ(visited, c.visited) << c.first << " to " << c.last;
    }
}

// Expects what formatted extraction into a 32-bit int accepts: leading whitespace, one sign, and
// trailing text that is ignored. Empty input, a lone or doubled sign, a leading NUL and
// out-of-range values give nullopt.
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

// Holds the exit status and the full text of both streams from one run.
struct RunResult {
    int status;
    std::string out;
    std::string err;
};

// Always uses the structured pipeline; the report goes through the printer to out and the prompt
// and diagnostics to err.
RunResult run_with(const std::string& input, Overlap overlap) {
    std::istringstream in(input);
    std::ostringstream out;
    std::ostringstream err;
    ReportPrinter printer{out};
    const int status = run_program(in, err, printer, Pipeline::structured, overlap);
    return {status, out.str(), err.str()};
}

// Each run test loops over both overlap modes, and the output must not depend on which one runs.
constexpr Overlap both_overlaps[] = {Overlap::none, Overlap::threaded};

// The prompt is written to the error stream, so out carries only the report.
const std::string prompt_line = "Please specify the max group order:\n";

TEST(RunProgram, ReportsEveryOrderUpToTheBound) {
    struct Case {
        std::string input;
        std::string out;
    };
    // Text after the number is ignored and a leading plus is accepted. Bounds below 4 give an
    // empty report but still a status of 0.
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
    for (const Overlap overlap : both_overlaps) {
        for (const Case& c : cases) {
            const RunResult run = run_with(c.input, overlap);
            EXPECT_EQ(run.status, 0) << c.input;
            EXPECT_EQ(run.out, c.out) << c.input;
            EXPECT_EQ(run.err, prompt_line) << c.input;
        }
    }
}

// Two runs per pipeline, one for each overlap mode. The first must flush exactly after each
// newline, and the second must match it byte for byte and flush for flush.
TEST(RunProgram, FlushesAfterEveryLineWhicheverThreadComputesIt) {
    // Counts the text at each flush.
    struct FlushPoints : std::streambuf {
        std::string text;
        std::vector<std::size_t> flushes;
        // Keeps every byte written, so that a flush can record the offset reached so far.
        std::streamsize xsputn(const char* s, std::streamsize count) override {
            text.append(s, static_cast<std::size_t>(count));
            return count;
        }
        int_type overflow(int_type c) override {
            text.push_back(traits_type::to_char_type(c));
            return c;
        }
        int sync() override {
            flushes.push_back(text.size());
            return 0;
        }
    };
    for (const Pipeline pipeline : {Pipeline::structured, Pipeline::reference}) {
        // Each run writes into its own buffer; run i uses both_overlaps[i].
        std::vector<FlushPoints> runs(2);
        for (std::size_t i = 0; i < 2; ++i) {
            std::istringstream in("300");
            std::ostringstream err;
            std::ostream out(&runs[i]);
            ReportPrinter printer{out};
            EXPECT_EQ(run_program(in, err, printer, pipeline, both_overlaps[i]), 0);
        }
        std::vector<std::size_t> line_ends;
        // line_ends holds the offset just past each newline, which is where a flush is expected.
        for (std::size_t i = 0; i < runs[0].text.size(); ++i) {
            if (runs[0].text[i] == '\n') {
                line_ends.push_back(i + 1);
            }
        }
        // A bound of 300 must give over 1000 lines, so the comparison covers many flushes.
        EXPECT_GT(line_ends.size(), 1000U);
        EXPECT_EQ(runs[0].flushes, line_ends);
        EXPECT_EQ(runs[1].text, runs[0].text);
        EXPECT_EQ(runs[1].flushes, runs[0].flushes);
    }
}

// Input without a usable bound gives status 1 and an empty report. After the prompt comes a single
// diagnostic naming the int32 range.
TEST(RunProgram, RejectsInputWithoutAUsableBound) {
    for (const std::string input : {"", "abc", "-", "99999999999", "--5"}) {
        const RunResult run = run_with(input, Overlap::threaded);
        EXPECT_EQ(run.status, 1) << input;
        EXPECT_EQ(run.out, "") << input;
        EXPECT_EQ(run.err, prompt_line +
                               "abelian-sets: expected the max group order as a whole number "
                               "from -2147483648 to 2147483647\n")
            << input;
    }
}

TEST(RunProgram, StopsAtTheFirstLineThatCannotBeWritten) {
    // Accepts `capacity` bytes, then fails every write, like a full disk.
    struct FullAfter : std::streambuf {
        std::string accepted;
        std::size_t capacity;
        std::size_t calls_after_full = 0;
        explicit FullAfter(std::size_t bytes) : capacity(bytes) {}
        std::streamsize xsputn(const char* s, std::streamsize count) override {
            // This cannot underflow, because accepted never grows past capacity.
            const std::size_t room = capacity - accepted.size();
            const std::size_t taken = std::min(room, static_cast<std::size_t>(count));
            accepted.append(s, taken);
            if (taken < static_cast<std::size_t>(count)) {
                ++calls_after_full;
            }
            return static_cast<std::streamsize>(taken);
        }
        int overflow(int c) override {
            if (accepted.size() >= capacity) {
                ++calls_after_full;
                return traits_type::eof();
            }
            accepted.push_back(static_cast<char>(c));
            return c;
        }
    };
    for (const Overlap overlap : both_overlaps) {
        FullAfter buffer(30);
        std::ostream out(&buffer);
        // A bound of 100000 would write far more than 30 bytes, so a failing write is certain.
        std::istringstream in("100000");
        std::ostringstream err;
        ReportPrinter printer{out};
        EXPECT_EQ(run_program(in, err, printer, Pipeline::structured, overlap), 1);
        // What was accepted is the report's beginning, and the run stopped at
        // the first failure instead of going on for nobody.
        EXPECT_EQ(buffer.accepted, testing::report_up_to_20.substr(0, 30));
        // Exactly one write was refused, so the run made no further attempts after its first
        // failure.
        EXPECT_EQ(buffer.calls_after_full, 1U);
        const std::string diagnostics = err.str();
        EXPECT_EQ(diagnostics.substr(0, prompt_line.size()), prompt_line);
        EXPECT_EQ(
            diagnostics.find("abelian-sets: cannot write the report to standard output", prompt_line.size()),
            prompt_line.size());
        // Two newlines mean the error stream holds the prompt and exactly one diagnostic line.
        EXPECT_EQ(std::count(diagnostics.begin(), diagnostics.end(), '\n'), 2);
        // The stream is handed back without exceptions switched on.
        EXPECT_EQ(out.exceptions(), std::ios::goodbit);
    }
}

} // namespace
} // namespace abelian
