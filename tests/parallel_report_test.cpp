// The real report through the program's pipeline: the same bytes for every
// number of workers and both kinds of buffering, one write per line where
// lines are asked for, and sets written in pieces that read as the listed
// sets.

#include "capture.hpp"
#include "program.hpp"

#include <abelian/analysis.hpp>
#include <abelian/enumerate.hpp>
#include <abelian/group.hpp>
#include <abelian/primes.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace abelian {
namespace {

/// The classic report of a range, order by order through a printer.
std::string printed_report(std::int32_t first, std::int32_t last) {
    PrimeTable table;
    std::ostringstream out;
    ReportPrinter printer{out};
    OrderWorkspace workspace;
    for (std::int32_t n = first; n <= last; ++n) {
        analyse_order(n, table, printer, workspace);
    }
    return out.str();
}

/// The same report built from whole lists: every set made with
/// `selector_elements` and printed at once.
std::string listed_report(std::int32_t n) {
    PrimeTable table;
    Factorization factorization;
    factorize(n, table, factorization);
    AbelianTypeList types;
    enumerate_types(factorization, types);
    std::ostringstream out;
    ReportPrinter printer{out};
    ElementSetWorkspace workspace;
    for (const AbelianType& type : types) {
        CyclicOrders orders;
        cyclic_orders(factorization, type, orders);
        if (!is_reported(factorization, orders)) {
            continue;
        }
        PlaceValues values;
        place_values(orders, values);
        IntListList selectors;
        enumerate_selectors(type, selectors);
        IntListList sets(selectors.size());
        for (std::size_t s = 0; s < selectors.size(); ++s) {
            selector_elements(factorization, type, values, selectors[s], sets[s], workspace);
        }
        end_line(printer);
        printer.print_list(orders);
        end_line(printer);
        printer.print_list_list(sets);
        end_line(printer);
    }
    return out.str();
}

TEST(ParallelReport, SameBytesForEveryNumberOfThreadsAndBothBufferings) {
    struct Range {
        std::int32_t first;
        std::int32_t last;
    };
    // A range of small orders; the single order 2^16, whose 231 types are
    // shared out among the workers a few at a time; and whole orders on
    // either side of 2^15, which is shared out too.
    for (const Range range : {Range{2, 3000}, Range{65536, 65536}, Range{32'760, 32'800}}) {
        const std::string expected = printed_report(range.first, range.last);
        for (const bool line_buffered : {true, false}) {
            for (const unsigned workers : {0U, 1U, 2U, 3U, 8U}) {
                SCOPED_TRACE(::testing::Message() << "orders " << range.first << " to " << range.last << ", "
                                                  << workers << " workers, line buffered " << line_buffered);
                RunSettings settings;
                settings.first = range.first;
                settings.last = range.last;
                settings.pipeline = range_settings(line_buffered, workers);
                testing::Capture capture;
                std::ostringstream diagnostics;
                ASSERT_EQ(write_orders(settings, diagnostics, capture.writer()), 0) << diagnostics.str();
                ASSERT_EQ(capture.text(), expected);
                if (line_buffered) {
                    // Every line in a write of its own (none is longer than a
                    // chunk here).
                    for (const std::string& write : capture.writes) {
                        ASSERT_EQ(write.find('\n'), write.size() - 1);
                    }
                } else {
                    // Blocks end at the end of a line.
                    for (const std::string& write : capture.writes) {
                        ASSERT_EQ(write.back(), '\n');
                    }
                }
            }
        }
    }
}

TEST(ParallelReport, SetsWrittenInPiecesReadAsTheListedSets) {
    // Sets of up to 2^15 codes, written as the engine hands them over, row by
    // row, across many windows of the text.
    for (const std::int32_t n : {65536, 110'880, 131'200}) {
        EXPECT_EQ(printed_report(n, n), listed_report(n)) << n;
    }
}

} // namespace
} // namespace abelian
