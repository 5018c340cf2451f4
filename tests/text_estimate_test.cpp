// The expected text of an order, which measures how far a large order has
// come: against the report's own text, whole and type by type, in each
// format.

#include <abelian/analysis.hpp>

#include "driver/order_text.hpp"
#include "driver/text_estimate.hpp"
#include "pipeline/range_report.hpp"
#include "pipeline/settings.hpp"
#include "report/text.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace abelian {
namespace {

constexpr std::int32_t two_to_30 = 1 << 30;

/// A text sink that only counts what is written into it: the reports of
/// the large orders here run to hundreds of megabytes.
class CountingText {
public:
    CountingText() {
        sink_.owner = this;
        sink_.refill = [](void* owner, TextSink& sink, std::size_t /*needed*/) {
            static_cast<CountingText*>(owner)->empty(sink);
        };
        sink_.line_ended = [](void* /*owner*/, TextSink& /*sink*/) {
        };
        start(sink_);
    }

    [[nodiscard]] TextSink& sink() { return sink_; }

    [[nodiscard]] std::size_t bytes() {
        empty(sink_);
        return counted_;
    }

private:
    void empty(TextSink& sink) {
        counted_ += static_cast<std::size_t>(sink.cursor - buffer_.data());
        start(sink);
    }

    void start(TextSink& sink) {
        sink.cursor = buffer_.data();
        sink.limit = buffer_.data() + buffer_.size();
        sink.line_start = buffer_.data();
    }

    std::vector<char> buffer_ = std::vector<char>(std::size_t{1} << 16);
    TextSink sink_;
    std::size_t counted_ = 0;
};

/// The bytes of the report of the types [first_type, end_type) of order n.
std::size_t report_bytes(std::int32_t n, const ReportOptions& options, std::uint32_t end_type) {
    PrimeTable table = prime_table_for(n);
    OrderWorkspace workspace;
    CountingText text;
    write_order_report(n, table, workspace, options, text.sink(), 0, end_type);
    return text.bytes();
}

TEST(TextEstimate, ComesWithinOnePerCentOfTheReportOfALargeOrderTypeByType) {
    struct Case {
        std::int32_t n;
        ReportOptions options;
    };
    const std::vector<Case> cases = {
        {1'000'000, {}},
        {1'000'000, {.format = ReportFormat::json, .all_types = true, .set_sizes = false}},
        {1 << 20, {}},
        {2'000'000, {.format = ReportFormat::json, .all_types = false, .set_sizes = false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.n << (c.options.format == ReportFormat::json ? " json" : " text"));
        PrimeTable table = prime_table_for(c.n);
        OrderWorkspace workspace;
        std::vector<double> before;
        estimate_order_text(c.n, table, workspace, c.options, before);
        const auto types = static_cast<std::uint32_t>(before.size() - 1);
        const auto whole = static_cast<double>(report_bytes(c.n, c.options, OrderPart::all_types));
        EXPECT_NEAR(before.back(), whole, 0.01 * whole);
        // What the first types of the order write, as a cut order's jobs
        // write them.
        for (const std::uint32_t end : {types / 4, types / 2, 3 * types / 4}) {
            EXPECT_NEAR(before[end], static_cast<double>(report_bytes(c.n, c.options, end)), 0.01 * whole)
                << "the first " << end << " of " << types << " types";
        }
    }
}

TEST(TextEstimate, HasAnEntryPerTypeAndNothingForTypesLeftOut) {
    struct Case {
        std::int32_t n;
        bool all_types;
        std::size_t entries;
        bool empty;
    };
    const std::vector<Case> cases = {
        // 2^30: 5,604 types; 72 = 2^3 3^2: 3 * 2 types.
        {two_to_30, false, 5605, false},
        {72, false, 7, false},
        // A prime, and a product of two primes: every type left out.
        {2'147'483'647, false, 2, true},
        {6, false, 2, true},
        {2 * 1'073'741'789, false, 2, true},
        {2'147'483'647, true, 2, false},
    };
    PrimeTable table = prime_table_for(2'147'483'647);
    OrderWorkspace workspace;
    for (const Case& c : cases) {
        std::vector<double> before;
        estimate_order_text(c.n, table, workspace, {.all_types = c.all_types}, before);
        ASSERT_EQ(before.size(), c.entries) << c.n;
        EXPECT_EQ(before.front(), 0) << c.n;
        EXPECT_EQ(before.back() == 0, c.empty) << c.n;
        EXPECT_TRUE(std::is_sorted(before.begin(), before.end())) << c.n;
    }
}

TEST(TextEstimate, TakesTheMeanLengthOfTheCodesBelowTheOrder) {
    const std::vector<std::pair<std::int32_t, double>> cases = {
        {2, 1.0}, {10, 1.0}, {11, 1.1}, {101, 1.92}, {1001, 2.893},
    };
    for (const auto& [n, digits] : cases) {
        EXPECT_DOUBLE_EQ(mean_code_digits(n), digits) << n;
    }
}

} // namespace
} // namespace abelian
