// The analysis of single orders as report text and as values, and the
// report test.

#include <abelian/analysis.hpp>
#include <abelian/primes.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace abelian {
namespace {

// Builds a fresh prime table for each call, so every expected text below comes from an analysis
// that shares no state with any other order.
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
    // A reported type's block is a blank line, its list of cyclic orders, then its list of sets,
    // each ending a line; order 8 shows that the cyclic type [8] writes nothing while [4, 2] and
    // [2, 2, 2] do.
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

TEST(AnalyseOrder, ExtendsAShortTableAsFactorizationNeeds) {
    PrimeTable table = {2, 3, 5, 7};
    std::ostringstream out;
    ReportPrinter printer{out};
    // The table stops at 7, but 121 = 11 * 11, so factorizing it needs the prime 11 that the table
    // lacks.
    analyse_order(121, table, printer);
    EXPECT_EQ(out.str(), "\n[11, 11]\n[[1, 12, 23, 34, 45, 56, 67, 78, 89, 100, 111]]\n");
    // Extended, with the primes it listed kept in their places; how far is
    // the library's choice.
    ASSERT_GT(table.size(), 4U);
    EXPECT_EQ(PrimeTable(table.begin(), table.begin() + 4), (PrimeTable{2, 3, 5, 7}));
    // 11 follows 7 directly: the extension appends the next primes rather than re-sorting or
    // skipping any.
    EXPECT_EQ(table[4], 11);
}

TEST(IsReported, LeavesOutPrimePowerCyclicGroupsAndProductsOfTwoPrimes) {
    struct Case {
        Factorization factorization;
        CyclicOrders orders;
        bool reported;
    };
    // From these cases, a factorization is a flat list of prime and exponent pairs: {2, 1, 3, 1,
    // 5, 1} is 30, and the orders are the cyclic factors of one type of that order.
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

TEST(DescribeOrder, GivesEveryTypeWithItsSelectorsAndSetsInReportOrder) {
    PrimeTable table;
    // describe_order, unlike the report, returns unreported types as well: the cyclic [8] comes
    // first, with one selector and one set.
    const std::vector<TypeAnalysis> types = describe_order(8, table);
    ASSERT_EQ(types.size(), 3U);
    const IntList primes{2};
    EXPECT_EQ(types[0].primes, primes);
    // The type holds one exponent partition per prime: {{3}} is 2^3, so its orders are {8}; {{2,
    // 1}} gives orders {4, 2}.
    EXPECT_EQ(types[0].type, (AbelianType{{3}}));
    EXPECT_FALSE(types[0].reported);
    EXPECT_EQ(types[0].orders, (CyclicOrders{8}));
    EXPECT_EQ(types[0].selectors, (IntListList{{1}}));
    EXPECT_EQ(types[0].sets, (IntListList{{1, 2, 4}}));

    EXPECT_EQ(types[1].type, (AbelianType{{2, 1}}));
    EXPECT_TRUE(types[1].reported);
    EXPECT_EQ(types[1].orders, (CyclicOrders{4, 2}));
    EXPECT_EQ(types[1].selectors, (IntListList{{1, 0}, {0, 1}}));
    EXPECT_EQ(types[1].sets, (IntListList{{1, 2, 5, 6}, {4, 6}}));

    EXPECT_EQ(types[2].type, (AbelianType{{1, 1, 1}}));
    EXPECT_TRUE(types[2].reported);
    EXPECT_EQ(types[2].sets, (IntListList{{1, 3, 5, 7}}));

    // Order 1 has no types; the table already grown for 8 is reused here.
    EXPECT_TRUE(describe_order(1, table).empty());
}

TEST(DescribeOrder, AgreesWithTheReportTextOfEveryOrderUpTo300) {
    // The reported types' values, printed the report's way, are the report.
    PrimeTable table;
    for (std::int32_t n = 2; n <= 300; ++n) {
        std::ostringstream from_values;
        ReportPrinter values_printer{from_values};
        std::size_t types = 0;
        for (const TypeAnalysis& analysis : describe_order(n, table)) {
            ++types;
            // Each selector pairs with one set, so both lists must have the same length.
            ASSERT_EQ(analysis.selectors.size(), analysis.sets.size()) << n;
            // The primes and the partitions give back the order.
            ASSERT_EQ(analysis.primes.size(), analysis.type.size()) << n;
            // Rebuilds n as the product of prime^part over every part: for 36, type {{2}, {2}}
            // with primes {2, 3} gives 4 * 9.
            std::int64_t order = 1;
            for (std::size_t i = 0; i < analysis.type.size(); ++i) {
                for (const std::int32_t part : analysis.type[i]) {
                    for (std::int32_t k = 0; k < part; ++k) {
                        order *= analysis.primes[i];
                    }
                }
            }
            EXPECT_EQ(order, n);
            // Only reported types are printed, with the same blank line, orders and sets lines as
            // the report, so the text must equal analysis_of(n).
            if (analysis.reported) {
                end_line(values_printer);
                values_printer.print_list(analysis.orders);
                end_line(values_printer);
                values_printer.print_list_list(analysis.sets);
                end_line(values_printer);
            }
        }
        // Even primes, which write nothing, have one (unreported) type.
        EXPECT_GE(types, 1U) << n;
        EXPECT_EQ(from_values.str(), analysis_of(n)) << n;
    }
}

TEST(AnalyseOrder, LeavesTheStreamAsItFoundIt) {
    // The exception mask and the state are the caller's: the analysis
    // writes and flushes, and changes neither.
    for (const std::ios::iostate mask : {std::ios::goodbit, std::ios::badbit | std::ios::failbit}) {
        std::ostringstream out;
        out.exceptions(mask);
        ReportPrinter printer{out};
        PrimeTable table;
        analyse_order(8, table, printer);
        EXPECT_EQ(out.exceptions(), mask);
        EXPECT_TRUE(out.good());
        EXPECT_EQ(out.str(), analysis_of(8));
    }
}

TEST(AnalyseOrder, FlushesRightAfterEveryLineAndNowhereElse) {
    // A stream buffer that records what had arrived at each flush: with a
    // flush at every end of line and none elsewhere, that is the text up to
    // each newline in turn.
    struct FlushRecorder : std::stringbuf {
        std::vector<std::string> at_flush;
        // str() is the whole text written so far, so each entry is everything that had arrived at
        // that flush.
        int sync() override {
            at_flush.push_back(str());
            return 0;
        }
    };
    FlushRecorder buffer;
    std::ostream out(&buffer);
    ReportPrinter printer{out};
    PrimeTable table;
    OrderWorkspace workspace;
    for (std::int32_t n = 2; n <= 72; ++n) {
        // One table and one workspace over all the orders, so the flushes are checked while both
        // are reused.
        analyse_order(n, table, printer, workspace);
    }
    const std::string text = buffer.str();
    std::vector<std::string> line_prefixes;
    // One prefix for each newline, ending just after it.
    for (std::size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', end + 1)) {
        line_prefixes.push_back(text.substr(0, end + 1));
    }
    // Guards against a vacuous pass: orders 2 to 72 must write over 100 lines.
    ASSERT_GT(line_prefixes.size(), 100U);
    // Equal lists mean exactly one flush per newline, in order, and no flush between two line
    // ends.
    EXPECT_EQ(buffer.at_flush, line_prefixes);
}

} // namespace
} // namespace abelian
