// Bracket forms of the report printer, chaining, and the ends of lines.

#include <abelian/report.hpp>

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace abelian {
namespace {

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
