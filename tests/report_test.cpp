// Bracket forms of the report printer, chaining, and the ends of lines.

#include <abelian/report.hpp>

#include "report/text.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace abelian {
namespace {

/// The text that `write_list` writes, collected through a sink whose window
/// is a buffer of its own, emptied into a string whenever it fills.
std::string written_by_write_list(const IntList& values) {
    struct Collector {
        std::array<char, 2 * TextSink::largest_reserve> buffer{};
        std::string text;
        TextSink sink;
    } collector;
    const auto empty = [](void* owner, TextSink& sink, std::size_t /*needed*/) {
        auto& self = *static_cast<Collector*>(owner);
        self.text.append(self.buffer.data(), sink.cursor);
        sink.cursor = self.buffer.data();
        sink.line_start = self.buffer.data();
    };
    collector.sink.cursor = collector.buffer.data();
    collector.sink.limit = collector.buffer.data() + collector.buffer.size();
    collector.sink.line_start = collector.buffer.data();
    collector.sink.owner = &collector;
    collector.sink.refill = empty;
    write_list(collector.sink, values);
    empty(&collector, collector.sink, 0);
    return collector.text;
}

/// Every width of a decimal integer and both sides of every boundary of its
/// three-digit groups, with the negatives of all of them and the most
/// negative 32-bit value.
IntList digit_group_boundaries() {
    const std::int32_t max = std::numeric_limits<std::int32_t>::max();
    const IntList positives = {0,       9,         10,        99,          100,           999,
                               1'000,   1'001,     9'999,     10'000,      99'999,        100'000,
                               999'999, 1'000'000, 1'000'001, 999'999'999, 1'000'000'000, 1'000'000'001,
                               max};
    IntList values = positives;
    for (const std::int32_t value : positives) {
        if (value != 0) {
            values.push_back(-value);
        }
    }
    values.push_back(std::numeric_limits<std::int32_t>::min());
    return values;
}

TEST(ReportText, IntegersAtEveryDigitGroupBoundary) {
    const IntList values = digit_group_boundaries();
    std::string whole = "[";
    for (const std::int32_t value : values) {
        const std::string expected = std::string("[").append(std::to_string(value)).append("]");
        std::ostringstream out;
        ReportPrinter printer{out};
        printer.print_list({value});
        EXPECT_EQ(out.str(), expected) << "print_list of " << value;
        EXPECT_EQ(written_by_write_list({value}), expected) << "write_list of " << value;
        if (whole.size() > 1) {
            whole += ", ";
        }
        whole += std::to_string(value);
    }
    whole += "]";
    // All of them in one list: each entry ends exactly where the next begins.
    std::ostringstream out;
    ReportPrinter printer{out};
    printer.print_list(values);
    EXPECT_EQ(out.str(), whole);
    EXPECT_EQ(written_by_write_list(values), whole);
}

TEST(ReportPrinter, WritesListsInBracketForm) {
    struct Case {
        IntList list;
        std::string text;
    };
    const std::vector<Case> cases = {
        {{}, "[]"},
        {{7}, "[7]"},
        {{4, 2}, "[4, 2]"},
        {{0, -5, 2147483647, -2147483647 - 1}, "[0, -5, 2147483647, -2147483648]"},
    };
    for (const Case& c : cases) {
        std::ostringstream out;
        ReportPrinter printer{out};
        printer.print_list(c.list);
        EXPECT_EQ(out.str(), c.text);
    }
}

TEST(ReportPrinter, WritesListsOfListsInBracketForm) {
    struct Case {
        IntListList lists;
        std::string text;
    };
    const std::vector<Case> cases = {
        {{}, "[]"},
        {{{}}, "[[]]"},
        {{{1, 3}}, "[[1, 3]]"},
        {{{1, 2, 5, 6}, {4, 6}}, "[[1, 2, 5, 6], [4, 6]]"},
        {{{}, {8}, {}}, "[[], [8], []]"},
    };
    for (const Case& c : cases) {
        std::ostringstream out;
        ReportPrinter printer{out};
        printer.print_list_list(c.lists);
        EXPECT_EQ(out.str(), c.text);
    }
}

TEST(ReportPrinter, TakesAnEmptyBracedListOfLists) {
    std::ostringstream out;
    ReportPrinter printer{out};
    printer.print_list_list({}).print_list({});
    EXPECT_EQ(out.str(), "[][]");
}

TEST(ReportPrinter, CallsChainWithNothingBetweenThem) {
    std::ostringstream out;
    ReportPrinter printer{out};
    ReportPrinter& returned = printer.print_list({4, 2}).print_list_list({{1, 2, 5, 6}, {4, 6}});
    EXPECT_EQ(&returned, &printer);
    EXPECT_EQ(out.str(), "[4, 2][[1, 2, 5, 6], [4, 6]]");
}

TEST(ReportPrinter, LongListsComeOutWhole) {
    // Far more text than the printer formats at a time, with entries of
    // every width, so that pieces end at every kind of boundary.
    IntList list;
    IntListList lists;
    std::string expected_list = "[";
    std::string expected_lists = "[";
    for (std::int32_t i = 0; i < 20'000; ++i) {
        const std::int32_t value = i * 104'729 % 1'000'003;
        list.push_back(value);
        expected_list += (i > 0 ? ", " : "") + std::to_string(value);
    }
    expected_list += "]";
    for (int k = 0; k < 3; ++k) {
        lists.push_back(list);
        expected_lists += (k > 0 ? ", " : "") + expected_list;
    }
    expected_lists += "]";

    std::ostringstream out;
    ReportPrinter printer{out};
    printer.print_list(list).print_list_list(lists);
    EXPECT_EQ(out.str(), expected_list + expected_lists);
}

TEST(ReportPrinter, EndOfLineIsANewlineAndAFlush) {
    // A stream buffer that records what had arrived at each flush.
    struct FlushRecorder : std::stringbuf {
        std::vector<std::string> at_flush;
        int sync() override {
            at_flush.push_back(str());
            return 0;
        }
    };
    FlushRecorder buffer;
    std::ostream out(&buffer);
    ReportPrinter printer{out};
    end_line(printer);
    printer.print_list({2, 2});
    end_line(printer);
    EXPECT_EQ(buffer.at_flush, (std::vector<std::string>{"\n", "\n[2, 2]\n"}));
}

} // namespace
} // namespace abelian
