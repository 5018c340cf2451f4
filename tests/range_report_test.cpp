// The report of a range as the library writes it: the prime table a range
// needs, what a failing writer leaves, and how far the written text has come
// as the run tells it.

#include "capture.hpp"
#include "expected_reports.hpp"

#include "pipeline/range_report.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <limits>
#include <span>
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

TEST(WriteRangeReport, TellsHowFarTheTextHasComeJobByJob) {
    // 2^16 has more text than a job (231 types of about 8.5 kB by the
    // estimate), so with workers it is cut into jobs of its types, and each
    // tells how many of them are written; without workers every order is
    // told on its own once its text is made.
    constexpr std::int32_t cut = 1 << 16;
    constexpr std::uint32_t cut_types = 231;
    for (const unsigned workers : {0U, 1U, 3U}) {
        SCOPED_TRACE(::testing::Message() << workers << " workers");
        PipelineSettings settings;
        settings.workers = workers;
        settings.line_buffered = false;
        std::vector<WrittenMark> marks;
        settings.on_written = [&marks](const WrittenMark& mark) {
            marks.push_back(mark);
        };
        std::uint64_t lines = 0;
        const ReportWriter count_lines = [&lines](std::span<const iovec> pieces) {
            for (const iovec& piece : pieces) {
                const char* const text = static_cast<const char*>(piece.iov_base);
                lines += static_cast<std::uint64_t>(std::count(text, text + piece.iov_len, '\n'));
            }
            return true;
        };
        write_range_report(cut - 1, cut + 1, ReportOptions{}, count_lines, settings);
        ASSERT_FALSE(marks.empty());
        EXPECT_EQ(marks.back().complete, cut + 1);
        std::uint64_t types = 0;
        std::int64_t complete = cut - 2;
        std::uint32_t types_of_cut = 0;
        std::size_t parts = 0;
        for (const WrittenMark& mark : marks) {
            EXPECT_GE(mark.complete, complete);
            EXPECT_LE(mark.complete, cut + 1);
            complete = mark.complete;
            types += mark.types;
            if (mark.next_types > 0) {
                // Only 2^16 is cut, and its types come in order.
                EXPECT_EQ(mark.complete, cut - 1);
                EXPECT_GT(mark.next_types, types_of_cut);
                EXPECT_LT(mark.next_types, cut_types);
                types_of_cut = mark.next_types;
                ++parts;
            }
        }
        // Three lines per type.
        EXPECT_EQ(types * 3, lines);
        EXPECT_EQ(parts > 0, workers > 0) << parts << " parts of 2^16 told";
    }
}

} // namespace
} // namespace abelian
