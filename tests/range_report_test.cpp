// The report of a range as the library writes it: the prime table a range
// needs, and what a failing writer leaves.

#include "capture.hpp"
#include "expected_reports.hpp"

#include "pipeline/range_report.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace abelian {
namespace {

constexpr std::int32_t int_max = std::numeric_limits<std::int32_t>::max();

TEST(PrimeTableFor, EndsAtTheFirstPrimeWhoseSquarePassesTheBound) {
    struct Case {
        std::int32_t last;
        std::int32_t last_prime;
    };
    const std::vector<Case> cases = {
        {1, 0}, // no table at all
        {3, 0}, // 2 and 3 are found prime without one
        {4, 3}, // 2 * 2 = 4 is not above 4
        {24, 5},
        {25, 7},
        {48, 7},
        {49, 11},
        {1'000'000, 1'009},
        // 46,337^2 is below 2^31 - 1, so the table needs the next prime.
        {int_max, 46'349},
    };
    for (const Case& c : cases) {
        const PrimeTable table = prime_table_for(c.last);
        EXPECT_EQ(table.empty() ? 0 : table.back(), c.last_prime) << c.last;
    }
}

TEST(WriteRangeReport, WritesTheOrdersFromTwoOnAndThrowsAtTheFirstWriteThatFails) {
    for (const bool line_buffered : {true, false}) {
        for (const unsigned workers : {0U, 1U, 3U}) {
            SCOPED_TRACE(::testing::Message() << workers << " workers, line buffered " << line_buffered);
            PipelineSettings settings;
            settings.workers = workers;
            settings.line_buffered = line_buffered;
            testing::Capture whole;
            write_range_report(-5, 20, ReportOptions{}, whole.writer(), settings);
            EXPECT_EQ(whole.text(), testing::report_up_to_20);

            // The range holds megabytes of text; the writer takes 30 bytes.
            testing::Capture full;
            full.capacity = 30;
            try {
                write_range_report(2, 100'000, ReportOptions{}, full.writer(), settings);
                ADD_FAILURE() << "no ReportWriteError";
            } catch (const ReportWriteError& error) {
                EXPECT_EQ(error.error(), ENOSPC);
            }
            const std::string written = full.text();
            EXPECT_EQ(written, testing::report_up_to_20.substr(0, written.size()));
            EXPECT_EQ(full.calls_after_failure, 1U);
        }
    }
}

} // namespace
} // namespace abelian
