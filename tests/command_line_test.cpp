// The command line in process: good and bad arguments with their status and
// output, JSON Lines checked field by field against the text report and the
// library's values, counts against the listed sets, adjacent ranges against
// their union, and progress kept off standard output.

#include "command_line.hpp"
#include "capture.hpp"
#include "expected_reports.hpp"
#include "progress.hpp"

#include "kernels/kernel_path.hpp"

#include <abelian/analysis.hpp>
#include <abelian/enumerate.hpp>
#include <abelian/primes.hpp>
#include <abelian/version.hpp>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <random>
#include <sstream>
#include <streambuf>
#include <string>
#include <utility>
#include <vector>

namespace abelian {
namespace {

using nlohmann::json;
using testing::Capture;

// Runs `run_command_line` in process, with string streams for standard output and error and a
// `Capture` for the report writer, so each call's status and all three outputs can be compared
// exactly. `run` and `report` put the program name in front of the arguments and gather an
// `Outcome`. `text_blocks`, `bracket` and `json_lines` turn a report into pieces that can be
// compared. `check_json_range` and `check_counts` run the same range in several formats, and
// `check_json_range` also checks it against `describe_order` from the library. `parse_order`,
// `parse_threads`, `format_bytes` and `format_duration` are tested directly on their own.
struct Outcome {
    int status;
    // What went through the report writer; help and version text go to `out` instead.
    std::string report;
    std::string out;
    std::string err;
};

// `terminals` defaults to a value-initialized `Terminals`. The `Capture` has no capacity, so no
// report write fails here.
Outcome run(std::vector<std::string> arguments, Terminals terminals = {}) {
    // The program name becomes argv[0], the name every error message starts with.
    arguments.insert(arguments.begin(), "abelian-sets");
    std::vector<const char*> argv;
    for (const std::string& argument : arguments) {
        // These pointers stay valid because `arguments` is not changed again before the call
        // returns.
        argv.push_back(argument.c_str());
    }
    std::ostringstream out;
    std::ostringstream err;
    Capture capture;
    const int status =
        run_command_line(static_cast<int>(argv.size()), argv.data(), out, err, capture.writer(), terminals);
    return {status, capture.text(), out.str(), err.str()};
}

/// The report of a range, in the given format, through the command line.
std::string report(std::int32_t first, std::int32_t last, std::vector<std::string> options = {}) {
    // The orders go after any options, in the shape [OPTIONS] [FIRST] LAST.
    options.push_back(std::to_string(first));
    options.push_back(std::to_string(last));
    const Outcome outcome = run(options);
    // A nonzero status is recorded as a failure, but the report is still returned so the caller's
    // comparison also shows what was written.
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    return outcome.report;
}

// Every rejection ends with this hint, so the error tests compare the whole of standard error as
// "abelian-sets: " + message + hint.
const std::string usage_hint = " (run 'abelian-sets --help' for usage)\n";

TEST(CommandLine, RunsWhatGoodArgumentsAskFor) {
    using testing::first_lines;
    using testing::report_up_to_20;
    struct Case {
        std::vector<std::string> arguments;
        std::string report;
    };
    // A block is three lines (an empty one, the cyclic orders, the sets), so 18 lines are six
    // blocks and 3 lines are the one block of order 4. Orders below 2 add nothing ("-5" to 4 gives
    // the same as 2 to 4), FIRST > LAST writes nothing with status 0, a prime such as 7 is
    // reported only with -a, and after "--" a negative number is read as an order.
    const std::vector<Case> cases = {
        {{"20"}, report_up_to_20},
        {{"12"}, first_lines(report_up_to_20, 18)},
        {{"2", "4"}, first_lines(report_up_to_20, 3)},
        {{"-5", "4"}, first_lines(report_up_to_20, 3)},
        {{"-2147483648", "3"}, ""},
        {{"9", "12"},
         "\n[3, 3]\n[[1, 4, 7]]\n" + report_up_to_20.substr(first_lines(report_up_to_20, 12).size(),
                                                            first_lines(report_up_to_20, 18).size() -
                                                                first_lines(report_up_to_20, 12).size())},
        {{"12", "8"}, ""},
        {{"2147483647", "2147483646"}, ""},
        {{"--", "4"}, first_lines(report_up_to_20, 3)},
        {{"--", "-3", "4"}, first_lines(report_up_to_20, 3)},
        {{"0004"}, first_lines(report_up_to_20, 3)},
        {{"7", "7"}, ""},
        {{"-a", "7", "7"}, "\n[7]\n[[1]]\n"},
        {{"--all-types", "6", "6"}, "\n[2, 3]\n[[1, 2, 5]]\n"},
        {{"-c", "8", "8"}, "\n[4, 2]\n[4, 2]\n\n[2, 2, 2]\n[4]\n"},
        {{"-ac", "4", "4"}, "\n[4]\n[2]\n\n[2, 2]\n[2]\n"},
        {{"-f", "json", "4", "4"},
         "{\"order\":4,\"primes\":[2],\"partitions\":[[1,1]],\"reported\":true,\"cyclic_orders\":[2,2],"
         "\"selectors\":[[1,0]],\"sets\":[[1,3]]}\n"},
        {{"--format=json", "-c", "6", "6"}, ""},
        {{"--format", "json", "-a", "-c", "6", "6"},
         "{\"order\":6,\"primes\":[2,3],\"partitions\":[[1],[1]],\"reported\":false,\"cyclic_orders\":[2,3],"
         "\"selectors\":[[1,1]],\"set_sizes\":[3]}\n"},
        {{"-f", "text", "-j", "3", "--line-buffered", "4"}, first_lines(report_up_to_20, 3)},
        {{"--threads=1", "4"}, first_lines(report_up_to_20, 3)},
        {{"-j04", "4"}, first_lines(report_up_to_20, 3)},
        {{"-acj", "2", "4", "4"}, "\n[4]\n[2]\n\n[2, 2]\n[2]\n"},
    };
    // Each good case must exit 0, write exactly the expected report and leave both standard output
    // and standard error empty.
    for (const Case& c : cases) {
        const Outcome outcome = run(c.arguments);
        const std::string name = ::testing::PrintToString(c.arguments);
        EXPECT_EQ(outcome.status, 0) << name;
        EXPECT_EQ(outcome.report, c.report) << name;
        EXPECT_EQ(outcome.out, "") << name;
        EXPECT_EQ(outcome.err, "") << name;
    }
}

TEST(CommandLine, RejectsBadArgumentsWithOneLineAndStatusTwo) {
    // The full range of std::int32_t is named, because any text outside it or not made of plain
    // decimal digits is rejected.
    const std::string not_an_order =
        " is not an order: expected a whole number from -2147483648 to 2147483647";
    struct Case {
        std::vector<std::string> arguments;
        std::string message;
    };
    // A sign '+', spaces, an empty string and values one past either end of the 32-bit range are
    // all rejected, as is a third positional argument.
    const std::vector<Case> cases = {
        {{"abc"}, "'abc'" + not_an_order},
        {{"12abc"}, "'12abc'" + not_an_order},
        {{"1.5"}, "'1.5'" + not_an_order},
        {{"+5"}, "'+5'" + not_an_order},
        {{" 12"}, "' 12'" + not_an_order},
        {{""}, "''" + not_an_order},
        {{"2147483648"}, "'2147483648'" + not_an_order},
        {{"2", "-2147483649"}, "'-2147483649'" + not_an_order},
        {{"1", "2", "3"}, "too many arguments: expected [FIRST] LAST"},
        {{"-a"}, "missing LAST, the largest order to report"},
        {{"--"}, "missing LAST, the largest order to report"},
        {{"--foo", "5"}, "unknown option --foo"},
        {{"-x", "5"}, "unknown option -x"},
        {{"5", "--all-type"}, "unknown option --all-type"},
        {{"-f"}, "--format needs a value"},
        {{"5", "--threads"}, "--threads needs a value"},
        {{"-f", "xml", "5"}, "'xml' is not a format: expected text or json"},
        {{"-j", "0", "5"}, "'0' is out of range for --threads: expected a whole number from 1 to 1024"},
    };
    // A rejection writes no report and nothing to standard output: only one line on standard
    // error, with status 2.
    for (const Case& c : cases) {
        const Outcome outcome = run(c.arguments);
        const std::string name = ::testing::PrintToString(c.arguments);
        EXPECT_EQ(outcome.status, 2) << name;
        EXPECT_EQ(outcome.report, "") << name;
        EXPECT_EQ(outcome.out, "") << name;
        EXPECT_EQ(outcome.err, "abelian-sets: " + c.message + usage_hint) << name;
    }
}

TEST(CommandLine, FlagsTakeNoValueAndOptionValuesAreCheckedStrictly) {
    // The two messages tell apart text that is not a number at all from a number outside 1 to
    // 1024.
    const std::string not_threads = " is not a number of threads: expected a whole number from 1 to 1024";
    const std::string too_many = " is out of range for --threads: expected a whole number from 1 to 1024";
    struct Case {
        std::vector<std::string> arguments;
        std::string message;
    };
    const std::vector<Case> cases = {
        // CLI11 alone reads these as true or false, or takes the next
        // argument as the value.
        {{"--count=no", "8", "8"}, "--count takes no value"},
        {{"--count=false", "8", "8"}, "--count takes no value"},
        {{"--count=2", "8", "8"}, "--count takes no value"},
        {{"--count=true", "8", "8"}, "--count takes no value"},
        {{"--progress=false", "8", "8"}, "--progress takes no value"},
        {{"--line-buffered=0", "8", "8"}, "--line-buffered takes no value"},
        {{"--all-types=", "8", "8"}, "--all-types takes no value"},
        {{"-c=1", "8", "8"}, "-c takes no value"},
        {{"-ap=1", "8", "8"}, "-p takes no value"},
        {{"--help=1"}, "--help takes no value"},
        {{"-V=yes"}, "-V takes no value"},
        {{"--threads=", "8"}, "--threads needs a value"},
        {{"--format=", "8", "8"}, "--format needs a value"},
        // Threads are decimal digits, like the orders.
        {{"-j", "0x4", "8", "8"}, "'0x4'" + not_threads},
        {{"-j", "2.5", "8", "8"}, "'2.5'" + not_threads},
        {{"-j", "", "8", "8"}, "''" + not_threads},
        {{"-j", "+4", "8", "8"}, "'+4'" + not_threads},
        {{"-j", " 4", "8", "8"}, "' 4'" + not_threads},
        {{"-j", "-1", "8", "8"}, "'-1'" + not_threads},
        {{"-j", "4k", "8", "8"}, "'4k'" + not_threads},
        {{"-j", "1025", "8", "8"}, "'1025'" + too_many},
        {{"--threads=99999999999999999999", "8", "8"}, "'99999999999999999999'" + too_many},
        // Every value counts, not only the last.
        {{"-j", "x", "-j", "4", "8", "8"}, "'x'" + not_threads},
        {{"-f", "xml", "-f", "text", "8", "8"}, "'xml' is not a format: expected text or json"},
        {{"--format=JSON", "8", "8"}, "'JSON' is not a format: expected text or json"},
        // Several unknown options: the first is named.
        {{"--foo", "--bar", "5"}, "unknown option --foo"},
        {{"-ax", "5"}, "unknown option -x"},
    };
    for (const Case& c : cases) {
        const Outcome outcome = run(c.arguments);
        const std::string name = ::testing::PrintToString(c.arguments);
        EXPECT_EQ(outcome.status, 2) << name;
        EXPECT_EQ(outcome.report, "") << name;
        EXPECT_EQ(outcome.out, "") << name;
        // Same check as for bad arguments: the whole of standard error is one prefixed line ending
        // in the hint.
        EXPECT_EQ(outcome.err, "abelian-sets: " + c.message + usage_hint) << name;
    }
    // After `--` nothing is an option: there `--count=no` is a wrong order.
    EXPECT_EQ(run({"--", "--count=no"}).err,
              "abelian-sets: '--count=no' is not an order: expected a whole number from -2147483648 to "
              "2147483647" +
                  usage_hint);
}

// "04" is accepted, so leading zeros are allowed. 4294967297 is 2^32 + 1, which would wrap to 1,
// inside the range, if it were reduced modulo 2^32; it must be rejected instead.
TEST(ParseThreads, TakesDecimalDigitsFromOneTo1024Only) {
    struct Case {
        std::string text;
        std::optional<unsigned> value;
    };
    const std::vector<Case> cases = {
        {"1", 1U},    {"4", 4U},  {"04", 4U},  {"1024", 1024U},    {"0", {}},
        {"1025", {}}, {"", {}},   {"+4", {}},  {"-4", {}},         {"0x4", {}},
        {"4.0", {}},  {"4 ", {}}, {"1e3", {}}, {"4294967297", {}}, {"99999999999999999999", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parse_threads(c.text), c.value) << "\"" << c.text << "\"";
    }
}

TEST(CommandLine, HelpAndVersionGoToStandardOutput) {
    // Help wins over everything else on the line, including an order and a format, and it writes
    // no report.
    for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
             {"--help"}, {"-h"}, {"-h", "5"}, {"5", "--help", "-f", "json"}}) {
        const Outcome outcome = run(arguments);
        EXPECT_EQ(outcome.status, 0);
        // The text opens with two usage lines: one for the bare name, one with options and orders.
        EXPECT_TRUE(
            outcome.out.starts_with("Usage: abelian-sets\n       abelian-sets [OPTIONS] [FIRST] LAST\n"));
        for (const char* option : {"--format", "--all-types", "--count", "--progress", "--threads",
                                   "--line-buffered", "--help", "--version"}) {
            EXPECT_NE(outcome.out.find(option), std::string::npos) << option;
        }
        // It ends with examples and the way to the manual page.
        const std::size_t examples = outcome.out.find("\nExamples:\n  abelian-sets ");
        EXPECT_NE(examples, std::string::npos);
        EXPECT_TRUE(outcome.out.ends_with("\n\nMore in the manual page: man abelian-sets\n"));
        EXPECT_EQ(outcome.report, "");
        EXPECT_EQ(outcome.err, "");
    }
    // Both spellings of the version flag are checked against the compiled version string.
    for (const char* option : {"-V", "--version"}) {
        const Outcome outcome = run({option});
        EXPECT_EQ(outcome.status, 0);
        // The version, then the kernel path in use with its instructions.
        const std::string first_line = std::string("abelian-sets ") + ABELIAN_VERSION_STRING + "\n";
        EXPECT_EQ(outcome.out.substr(0, first_line.size()), first_line);
        const std::string kernels = "kernels: " + std::string(kernel_path_name(kernel_path())) + " (" +
                                    std::string(kernel_path_instructions(kernel_path())) + ")";
        // Finding the kernels text exactly at the end of the first line means it is the second
        // line, right after the version.
        EXPECT_EQ(outcome.out.find(kernels, first_line.size()), first_line.size()) << outcome.out;
    }
}

/// A stream buffer that takes nothing, as a full disk: every write fails
/// with ENOSPC.
class FullBuffer : public std::streambuf {
protected:
    // Returning eof tells the stream that nothing was taken. Setting errno lets the error message
    // quote the system text for ENOSPC.
    int_type overflow(int_type /*c*/) override {
        errno = ENOSPC;
        return traits_type::eof();
    }
    // Writing 0 of the requested characters makes the stream set badbit. This is how the command
    // line can see that the write failed.
    std::streamsize xsputn(const char* /*text*/, std::streamsize /*count*/) override {
        errno = ENOSPC;
        return 0;
    }
};

// A help or version text that cannot be written exits with status 1, not 2, and names what was
// lost together with the errno text.
TEST(CommandLine, HelpAndVersionThatCannotBeWrittenFail) {
    for (const auto& [option, what] :
         std::vector<std::pair<std::string, std::string>>{{"--help", "the help"},
                                                          {"-h", "the help"},
                                                          {"--version", "the version"},
                                                          {"-V", "the version"}}) {
        FullBuffer full;
        std::ostream out(&full);
        std::ostringstream err;
        Capture capture;
        // Built by hand, with no `run`, so that `out` can be the stream over `FullBuffer`.
        const char* const argv[] = {"abelian-sets", option.c_str()};
        EXPECT_EQ(run_command_line(2, argv, out, err, capture.writer(), Terminals{}), 1) << option;
        EXPECT_EQ(err.str(),
                  "abelian-sets: cannot write " + what + " to standard output: No space left on device\n");
    }
}

// The lowest value is written -2147483647 - 1 because the literal 2147483648 does not fit in int,
// so -2147483648 would not be an int expression.
TEST(ParseOrder, TakesWholeDecimalNumbersInTheSignedRangeOnly) {
    struct Case {
        std::string text;
        std::optional<std::int32_t> value;
    };
    const std::vector<Case> cases = {
        {"0", 0},
        {"7", 7},
        {"-7", -7},
        {"007", 7},
        {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"", {}},
        {"-", {}},
        {"+7", {}},
        {"7 ", {}},
        {" 7", {}},
        {"0x10", {}},
        {"1e5", {}},
        {"--7", {}},
        {"7-", {}},
        {"2147483648", {}},
        {"-2147483649", {}},
        {"99999999999999999999", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parse_order(c.text), c.value) << "\"" << c.text << "\"";
    }
}

/// The blocks of a text report: (cyclic orders line, sets line) pairs.
std::vector<std::pair<std::string, std::string>> text_blocks(const std::string& text) {
    // Reads the report three lines at a time. The EXPECT on the first line checks that each block
    // starts with its empty separator.
    std::vector<std::pair<std::string, std::string>> blocks;
    std::istringstream lines(text);
    std::string empty;
    std::string orders;
    std::string sets;
    while (std::getline(lines, empty)) {
        EXPECT_EQ(empty, "");
        std::getline(lines, orders);
        std::getline(lines, sets);
        blocks.emplace_back(orders, sets);
    }
    return blocks;
}

/// A list in the text report's bracket form.
std::string bracket(const json& list) {
    // Rebuilds the text report's form from JSON, recursing into nested arrays: [1,[2,3]] becomes
    // "[1, [2, 3]]", with ", " between items.
    std::string text = "[";
    for (std::size_t i = 0; i < list.size(); ++i) {
        text += (i > 0 ? ", " : "") +
                (list[i].is_array() ? bracket(list[i]) : std::to_string(list[i].get<std::int64_t>()));
    }
    return text + "]";
}

// Each line must be one whole JSON object. `json::parse` throws on a malformed line, and the test
// fails on that exception.
std::vector<json> json_lines(const std::string& text) {
    std::vector<json> objects;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        objects.push_back(json::parse(line));
    }
    return objects;
}

/// Checks JSON Lines of a range field by field: against the text report of
/// the same range, and with --all-types against the library's values.
void check_json_range(std::int32_t first, std::int32_t last) {
    // Labels every failure below with the range, since several ranges share this check.
    SCOPED_TRACE(::testing::Message() << "orders " << first << " to " << last);
    const std::vector<std::pair<std::string, std::string>> blocks = text_blocks(report(first, last));
    const std::vector<json> reported = json_lines(report(first, last, {"-f", "json"}));
    // Without --all-types, JSON gives one object per reported type, the same as the text blocks,
    // so the counts must match one to one.
    ASSERT_EQ(reported.size(), blocks.size());
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        EXPECT_EQ(reported[i]["reported"], true);
        EXPECT_EQ(bracket(reported[i]["cyclic_orders"]), blocks[i].first);
        EXPECT_EQ(bracket(reported[i]["sets"]), blocks[i].second);
    }

    const std::vector<json> all = json_lines(report(first, last, {"-f", "json", "--all-types"}));
    std::vector<json> all_reported;
    PrimeTable table;
    // `k` walks through the --all-types output in the order `describe_order` gives the types,
    // order by order.
    std::size_t k = 0;
    // Orders below 2 have no types, so the walk starts at 2 even when `first` is lower.
    for (std::int32_t n = std::max(first, 2); n <= last; ++n) {
        for (const TypeAnalysis& type : describe_order(n, table)) {
            // Checked before indexing, so a short output stops the test instead of reading past
            // the end.
            ASSERT_LT(k, all.size());
            const json& object = all[k++];
            EXPECT_EQ(object["order"], n);
            EXPECT_EQ(object["primes"].get<IntList>(), type.primes);
            EXPECT_EQ(object["partitions"].get<IntListList>(), type.type);
            EXPECT_EQ(object["reported"], type.reported);
            EXPECT_EQ(object["cyclic_orders"].get<IntList>(), type.orders);
            EXPECT_EQ(object["selectors"].get<IntListList>(), type.selectors);
            EXPECT_EQ(object["sets"].get<IntListList>(), type.sets);
            // Left out are exactly the cyclic groups of prime-power order
            // and the type of a product of two primes.
            const bool product_of_two_primes =
                type.primes.size() == 2 && type.type[0] == Partition{1} && type.type[1] == Partition{1};
            // Order 7 has cyclic orders [7] and is left out; order 6 has type [1],[1] over two
            // primes and is left out; order 4 with partitions [[1,1]] has orders [2,2] and is
            // reported.
            EXPECT_EQ(type.reported, type.orders.size() > 1 && !product_of_two_primes);
            if (object["reported"] == true) {
                all_reported.push_back(object);
            }
        }
    }
    // Every object must have been matched: extra lines in the output fail here.
    EXPECT_EQ(k, all.size());
    // The reported subset of --all-types must equal the plain JSON output, in the same order.
    EXPECT_EQ(all_reported, reported);
}

TEST(CommandLine, JsonAgreesWithTheTextReportFieldByField) {
    check_json_range(2, 1000);
    check_json_range(1000, 1200);
    // Single orders with many types: 2^10, 2^6 * 3^4, 2^4 * 3^2 * 5^2 * 7.
    check_json_range(1024, 1024);
    check_json_range(5184, 5184);
    check_json_range(25200, 25200);
}

/// Checks that --count gives the lengths of the listed sets, in both formats.
void check_counts(std::int32_t first, std::int32_t last) {
    SCOPED_TRACE(::testing::Message() << "orders " << first << " to " << last);
    // With -a every type is listed, reported or not, so the counts are checked on all of them.
    const std::vector<json> sets = json_lines(report(first, last, {"-f", "json", "-a"}));
    const std::vector<json> sizes = json_lines(report(first, last, {"-f", "json", "-a", "-c"}));
    ASSERT_EQ(sets.size(), sizes.size());
    for (std::size_t i = 0; i < sets.size(); ++i) {
        // The expected object is the one with sets, with "sets" replaced by "set_sizes".
        // nlohmann::json objects are kept sorted by key, so the equality does not depend on field
        // order.
        json expected = sets[i];
        json lengths = json::array();
        for (const json& set : expected["sets"]) {
            lengths.push_back(set.size());
        }
        expected.erase("sets");
        expected["set_sizes"] = lengths;
        ASSERT_EQ(sizes[i], expected);
    }
    // The text form keeps the layout, with the sizes in place of the sets.
    const auto text_sets = text_blocks(report(first, last));
    const auto text_sizes = text_blocks(report(first, last, {"--count"}));
    ASSERT_EQ(text_sets.size(), text_sizes.size());
    for (std::size_t i = 0; i < text_sets.size(); ++i) {
        // Only the cyclic orders lines are compared: the second line holds sizes in one report and
        // sets in the other.
        EXPECT_EQ(text_sizes[i].first, text_sets[i].first);
    }
}

TEST(CommandLine, CountsAreTheSizesOfTheListedSets) {
    check_counts(2, 2000);
    // A seeded sample of larger orders; replay a failure with the seed.
    const char* const seed_text = std::getenv("ABELIAN_TEST_SEED");
    // `std::stoull` throws on a seed that is not a number. With no variable set, each run draws a
    // new seed, which the trace prints.
    const auto seed = seed_text != nullptr ? std::stoull(seed_text) : std::random_device{}();
    SCOPED_TRACE(::testing::Message() << "seed " << seed << " (set ABELIAN_TEST_SEED to replay)");
    std::mt19937_64 random(seed);
    for (int i = 0; i < 8; ++i) {
        // Drawn from 2001 to 200000 inclusive, above the range already checked in full.
        const auto n =
            static_cast<std::int32_t>(std::uniform_int_distribution<std::int32_t>(2001, 200'000)(random));
        check_counts(n, n);
    }
}

TEST(CommandLine, AdjacentRangesJoinToTheirUnion) {
    // Split points between and inside the orders that write the most.
    for (const std::vector<std::string>& options :
         std::vector<std::vector<std::string>>{{}, {"-f", "json", "-a"}, {"-c"}}) {
        const std::string whole = report(2, 3000, options);
        // Each split must give the same bytes as the whole range. A split at 2 leaves order 2
        // alone, and 2999 leaves 3000 alone; the splits also fall beside 1024 and 2048, which have
        // many types.
        for (const std::int32_t split : {2, 3, 4, 7, 8, 15, 16, 17, 1023, 1024, 1025, 2047, 2048, 2999}) {
            EXPECT_EQ(report(2, split, options) + report(split + 1, 3000, options), whole)
                << "split after " << split << " with " << ::testing::PrintToString(options);
        }
    }
}

TEST(CommandLine, ProgressGoesToStandardErrorOnly) {
    // Reference output without progress; the report with -p must not differ by a byte.
    const Outcome plain = run({"2", "3000"});
    for (const bool terminal : {false, true}) {
        // The second `Terminals` value is tried both ways; standard output must stay empty in each
        // case.
        const Outcome shown = run({"-p", "2", "3000"}, Terminals{false, terminal});
        EXPECT_EQ(shown.status, 0);
        EXPECT_EQ(shown.report, plain.report);
        EXPECT_EQ(shown.out, "");
        // The last line gives the totals.
        const std::string totals = "abelian-sets: 2999 orders, " +
                                   std::to_string(text_blocks(plain.report).size()) + " types, " +
                                   format_bytes(plain.report.size()) + " in ";
        const std::size_t last_line = shown.err.rfind(totals);
        ASSERT_NE(last_line, std::string::npos) << shown.err;
        // The totals line must be the last one: its newline is the final byte on standard error.
        EXPECT_EQ(shown.err.find('\n', last_line), shown.err.size() - 1) << shown.err;
    }
}

TEST(CommandLine, LinesGoOutOneByOneToATerminalOrWhenAskedFor) {
    // Every write holds exactly one line where someone may be watching
    // (standard output a terminal) or where the lines were asked for; into a
    // file or a pipe the report goes in blocks of many lines. The bytes are
    // the same either way.
    struct Case {
        std::vector<std::string> options;
        bool terminal;
        bool line_by_line;
    };
    // A terminal on standard output, or --line-buffered, means one line per write, whatever the
    // thread count. Otherwise the writes are batched.
    const std::vector<Case> cases = {
        {{}, true, true},          {{"-j", "1"}, true, true},
        {{"-j", "3"}, true, true}, {{"--line-buffered"}, false, true},
        {{}, false, false},        {{"-j", "1"}, false, false},
    };
    const std::string whole = report(2, 400);
    for (const Case& c : cases) {
        std::vector<std::string> arguments = c.options;
        // The orders go after the options, as in `run`.
        arguments.insert(arguments.end(), {"2", "400"});
        std::vector<const char*> argv = {"abelian-sets"};
        for (const std::string& argument : arguments) {
            argv.push_back(argument.c_str());
        }
        std::ostringstream out;
        std::ostringstream err;
        Capture capture;
        const int status = run_command_line(static_cast<int>(argv.size()), argv.data(), out, err,
                                            capture.writer(), Terminals{c.terminal, false});
        const std::string options =
            ::testing::PrintToString(c.options) + (c.terminal ? " on a terminal" : "");
        ASSERT_EQ(status, 0) << options << ": " << err.str();
        // The bytes must be the same whichever way they were split into writes.
        EXPECT_EQ(capture.text(), whole) << options;
        std::size_t many_lines = 0;
        for (const std::string& write : capture.writes) {
            const auto newlines = static_cast<std::size_t>(std::count(write.begin(), write.end(), '\n'));
            if (c.line_by_line) {
                EXPECT_TRUE(newlines == 1 && write.back() == '\n') << options << ": a write of " << write;
            }
            // Counts writes holding more than one line; in batched mode at least one must exist,
            // or the output was not batched.
            many_lines += newlines > 1 ? 1 : 0;
        }
        if (!c.line_by_line) {
            EXPECT_GE(many_lines, 1U) << options << ": every write held one line";
        }
    }
}

TEST(Progress, FormatsBytesAndDurations) {
    // Decimal units with one decimal place. 999949 rounds to 999.9 kB, but 999950 would round to
    // 1000.0 kB, so it must be shown as 1.0 MB: the unit is chosen after rounding.
    const std::vector<std::pair<std::uint64_t, std::string>> bytes = {
        {0, "0 B"},
        {999, "999 B"},
        {1000, "1.0 kB"},
        {1234, "1.2 kB"},
        {999'949, "999.9 kB"},
        {999'950, "1.0 MB"},
        {7'300'000'000, "7.3 GB"},
        {2'000'000'000'000, "2.0 TB"},
    };
    for (const auto& [value, text] : bytes) {
        EXPECT_EQ(format_bytes(value), text) << value;
    }
    // Rounded to whole seconds first: 59.6 becomes 60, shown as "1:00". Hours appear only from
    // 3600, and 7384 is 2 h 3 min 4 s.
    const std::vector<std::pair<double, std::string>> durations = {
        {0, "0:00"},     {0.4, "0:00"},     {59.6, "1:00"},    {65, "1:05"},
        {3599, "59:59"}, {3600, "1:00:00"}, {7384, "2:03:04"},
    };
    for (const auto& [value, text] : durations) {
        EXPECT_EQ(format_duration(value), text) << value;
    }
}

} // namespace
} // namespace abelian
