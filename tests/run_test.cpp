// The classic run on string streams and a capturing writer: reading the
// bound, the report, one write per line, and the failures of a run.

#include "capture.hpp"
#include "expected_reports.hpp"
#include "program.hpp"

#include <abelian/analysis.hpp>
#include <abelian/primes.hpp>

#include <gtest/gtest.h>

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
        EXPECT_EQ(run.err, prompt_line +
                               "abelian-sets: cannot write the report to standard output: "
                               "No space left on device\n");
    }
}

} // namespace
} // namespace abelian
