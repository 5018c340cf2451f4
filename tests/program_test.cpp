// The built executable end to end: exact bytes on both streams and the exit
// status, for good bounds, bad input and output that cannot be written.

#include "expected_reports.hpp"
#include "process.hpp"

#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <utility>
#include <vector>

namespace abelian {
namespace {

using testing::first_lines;
using testing::ProcessOptions;
using testing::ProcessResult;
using testing::report_up_to_20;
using testing::run_process;

// ABELIAN_SETS_PATH gives the path of the executable. Every test in this file starts it as a child
// process through run_process and judges it by the bytes on both streams and the exit status.
const std::string program = ABELIAN_SETS_PATH;
// The prompt is written to standard error, not standard output. A run that reads its bound from
// standard input therefore expects this line at the start of err, and a run given arguments
// expects no prompt at all.
const std::string prompt_line = "Please specify the max group order:\n";

// Only standard input varies here. Output goes to a pipe, there are no arguments, and the default
// 60-second guard applies.
ProcessResult run_with_input(const std::string& input) {
    ProcessOptions options;
    options.input = input;
    return run_process(program, options);
}

/// Runs `options` with a reader that leaves after 100 bytes: the program
/// ends by SIGPIPE after the start of the report, or, with SIGPIPE ignored,
/// with status 1 and the broken pipe said after `prompt`.
void expect_an_end_when_the_reader_goes_away(ProcessOptions options, const std::string& prompt) {
    // The reader closes its end after 100 bytes. The 30-second limit means a child that computes
    // on after the pipe breaks shows up as timed_out instead of holding the suite for the default
    // 60 seconds.
    options.close_stdout_after = 100;
    options.timeout_seconds = 30;
    ProcessResult result = run_process(program, options);
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.signal, SIGPIPE);
    // How much reaches the reader before the close is not fixed. Only the first 30 bytes are
    // compared, and they must match the start of the report up to 20.
    EXPECT_EQ(result.out.substr(0, 30), report_up_to_20.substr(0, 30));

    // The same run again with SIGPIPE ignored. The write then fails with EPIPE instead of killing
    // the child, so the program must notice the failure itself and end with status 1. Unlike the
    // full-disk message, this one has no hint on how to start again.
    options.ignore_sigpipe = true;
    result = run_process(program, options);
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, prompt + "abelian-sets: cannot write the report to standard output: Broken pipe\n");
}

// The count given to first_lines follows the bound: 4 keeps 3 lines, 8 keeps 9, and 12 keeps 18.
// Leading blanks, a plus sign and junk after the digits are all accepted, so "+7" reports as 4
// does. Bounds below 4, zero and negatives included, give status 0 and no report.
TEST(Program, WritesTheReportByteForByte) {
    struct Case {
        std::string input;
        std::string out;
    };
    const std::vector<Case> cases = {
        {"4\n", first_lines(report_up_to_20, 3)},
        {"8\n", first_lines(report_up_to_20, 9)},
        {"12\n", first_lines(report_up_to_20, 18)},
        {"20\n", report_up_to_20},
        {"  12\n", first_lines(report_up_to_20, 18)},
        {"12abc", first_lines(report_up_to_20, 18)},
        {"+7", first_lines(report_up_to_20, 3)},
        {"1\n", ""},
        {"2\n", ""},
        {"3\n", ""},
        {"0\n", ""},
        {"-5\n", ""},
    };
    for (const Case& c : cases) {
        const ProcessResult result = run_with_input(c.input);
        // The input is streamed after each check so that a failure names its case.
        EXPECT_EQ(result.status, 0) << "input \"" << c.input << "\"";
        EXPECT_EQ(result.out, c.out) << "input \"" << c.input << "\"";
        EXPECT_EQ(result.err, prompt_line) << "input \"" << c.input << "\"";
    }
}

// The bound is read as a signed 32-bit whole number. One past either end fails, while -2147483648
// itself is accepted and reports nothing.
TEST(Program, HandlesEveryKindOfInput) {
    const std::string bad_bound =
        prompt_line +
        "abelian-sets: expected the max group order as a whole number from -2147483648 to 2147483647\n";
    struct Case {
        std::string name;
        std::string input;
        int status;
        std::string out;
        std::string err;
    };
    // Each NUL case is built with an explicit length of 3 so that the NUL byte stays in the
    // string. A NUL before the digits is a bad bound, while a NUL after them ends the number as
    // other trailing junk does.
    const std::vector<Case> cases = {
        {"empty", "", 1, "", bad_bound},
        {"white space only", " \t\n\n ", 1, "", bad_bound},
        {"letters", "abc", 1, "", bad_bound},
        {"a lone minus", "-", 1, "", bad_bound},
        {"a lone plus", "+\n", 1, "", bad_bound},
        {"two signs", "--5", 1, "", bad_bound},
        {"just above the range", "2147483648", 1, "", bad_bound},
        {"just below the range", "-2147483649", 1, "", bad_bound},
        {"far out of range", "99999999999", 1, "", bad_bound},
        {"a very long run of digits", std::string(100'000, '7'), 1, "", bad_bound},
        {"a NUL byte first",
         std::string("\0"
                     "20",
                     3),
         1, "", bad_bound},
        {"the smallest value", "-2147483648", 0, "", prompt_line},
        {"a NUL byte after the number",
         std::string("4\0"
                     "9",
                     3),
         0, first_lines(report_up_to_20, 3), prompt_line},
        {"leading zeros", "0000000000000000000000000012", 0, first_lines(report_up_to_20, 18), prompt_line},
    };
    for (const Case& c : cases) {
        const ProcessResult result = run_with_input(c.input);
        EXPECT_EQ(result.status, c.status) << c.name;
        EXPECT_EQ(result.out, c.out) << c.name;
        EXPECT_EQ(result.err, c.err) << c.name;
    }
}

// Every write to /dev/full fails with ENOSPC. Since no order finished, the hint restarts from
// order 2 with the same last bound, 20.
TEST(Program, FailsWhenStandardOutputIsFull) {
    ProcessOptions options;
    options.input = "20\n";
    options.stdout_path = "/dev/full";
    const ProcessResult result = run_process(program, options);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, prompt_line +
                              "abelian-sets: cannot write the report to standard output: No space left on "
                              "device; no order is complete; to start again: abelian-sets 2 20\n");
}

TEST(Program, EndsPromptlyWhenTheReaderGoesAway) {
    // The bound would take a long time to report in full: the program must
    // stop when nobody reads any more, not compute on.
    ProcessOptions options;
    // At a bound of one million the full report would take long to write. A prompt end therefore
    // shows that the program stops on the broken pipe instead of computing on.
    options.input = "1000000\n";
    expect_an_end_when_the_reader_goes_away(options, prompt_line);
}

// Every case also feeds "20\n" on standard input, which must stay unread. Usage errors end with
// status 2, while write failures end with 1. "20 4" is an empty range, so it succeeds with no
// output.
TEST(Program, ArgumentsRunWithoutPromptOrInput) {
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string out;
        std::string err;
    };
    const std::vector<Case> cases = {
        // Standard input holds a bound that must be ignored.
        {{"12"}, 0, first_lines(report_up_to_20, 18), ""},
        {{"9", "9"}, 0, "\n[3, 3]\n[[1, 4, 7]]\n", ""},
        {{"-f", "json", "4", "4"},
         0,
         "{\"order\":4,\"primes\":[2],\"partitions\":[[1,1]],\"reported\":true,\"cyclic_orders\":[2,2],"
         "\"selectors\":[[1,0]],\"sets\":[[1,3]]}\n",
         ""},
        {{"20", "4"}, 0, "", ""},
        // A prime near the top of the range: no rebuild of the prime table.
        {{"2147483029", "2147483029"}, 0, "", ""},
        {{"--bogus", "12"},
         2,
         "",
         "abelian-sets: unknown option --bogus (run 'abelian-sets --help' for usage)\n"},
        {{"12", "x"},
         2,
         "",
         "abelian-sets: 'x' is not an order: expected a whole number from -2147483648 to 2147483647 "
         "(run 'abelian-sets --help' for usage)\n"},
    };
    for (const Case& c : cases) {
        ProcessOptions options;
        options.arguments = c.arguments;
        options.input = "20\n";
        const ProcessResult result = run_process(program, options);
        // PrintToString renders the argument vector, so a failing case can be told apart.
        const std::string name = ::testing::PrintToString(c.arguments);
        EXPECT_EQ(result.status, c.status) << name;
        EXPECT_EQ(result.out, c.out) << name;
        EXPECT_EQ(result.err, c.err) << name;
    }

    ProcessOptions help;
    help.arguments = {"--help"};
    const ProcessResult usage = run_process(program, help);
    EXPECT_EQ(usage.status, 0);
    // Only the first line of the usage text is pinned.
    EXPECT_TRUE(usage.out.starts_with("Usage: abelian-sets\n")) << usage.out;
    EXPECT_EQ(usage.err, "");

    ProcessOptions full;
    full.arguments = {"20"};
    full.stdout_path = "/dev/full";
    // With arguments there is no prompt, so the message stands alone on standard error.
    const ProcessResult failed = run_process(program, full);
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(
        failed.err,
        "abelian-sets: cannot write the report to standard output: No space left on device; no order is "
        "complete; to start again: abelian-sets 2 20\n");
}

TEST(Program, HelpAndVersionThatCannotBeWrittenFail) {
    // The test is skipped where /dev/full cannot be opened for writing.
    if (::access("/dev/full", W_OK) != 0) {
        GTEST_SKIP() << "this system has no /dev/full to write to";
    }
    for (const auto& [option, what] : std::vector<std::pair<std::string, std::string>>{
             {"--help", "the help"}, {"--version", "the version"}}) {
        ProcessOptions options;
        options.arguments = {option};
        options.stdout_path = "/dev/full";
        const ProcessResult result = run_process(program, options);
        EXPECT_EQ(result.status, 1) << option;
        // Unlike report failures, these messages carry no hint on how to start again.
        EXPECT_EQ(result.err,
                  "abelian-sets: cannot write " + what + " to standard output: No space left on device\n");
    }
}

TEST(Program, FailuresWithSeveralThreadsEndAsTheyDoWithOne) {
    // Far more report than anyone reads: every worker must stop.
    const std::vector<std::string> arguments = {"-j", "8", "1000000"};
    ProcessOptions full;
    full.arguments = arguments;
    full.stdout_path = "/dev/full";
    const ProcessResult no_space = run_process(program, full);
    EXPECT_FALSE(no_space.timed_out);
    EXPECT_EQ(no_space.status, 1);
    // The hint repeats the -j 8 arguments before the range, so the restart runs with the same
    // settings.
    EXPECT_EQ(
        no_space.err,
        "abelian-sets: cannot write the report to standard output: No space left on device; no order is "
        "complete; to start again: abelian-sets -j 8 2 1000000\n");

    ProcessOptions closed;
    closed.arguments = arguments;
    // The prompt given is empty because a run with arguments writes none.
    expect_an_end_when_the_reader_goes_away(closed, "");
}

} // namespace
} // namespace abelian
