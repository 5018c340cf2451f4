// The built executable stopped by a signal, end to end: it ends at the end
// of an order with the report of the orders up to it, byte for byte; it is
// killed by the signal, as a shell expects; its last line names the order
// and the command that writes the rest, whose output joined to the first is
// the whole report. A second signal ends it at once; a signal ignored since
// the start stays ignored.
//
// The test reads the first bytes of the report and then nothing until the
// program has taken the signal: the program, blocked on a full pipe with far
// more report to come, cannot end before the stop. That it has taken the
// signal shows on standard error: the note of a stop that takes a while, or
// the end of the run.

#include "process.hpp"

#include <malloc.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace abelian {
namespace {

using testing::ProcessOptions;
using testing::ProcessResult;
using testing::run_process;
using testing::RunningProcess;

// The tests read about a hundred MB of reports through strings that come
// and go. glibc gives large blocks back to the system when they are freed,
// so that every new string faults in fresh pages, which on some virtual
// machines costs most of the test's time; kept in the heap, they are reused.
const bool heap_kept = [] {
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    return true;
}();

const std::string program = ABELIAN_SETS_PATH;
const std::string prompt_line = "Please specify the max group order:\n";
const std::string note_end = "; signal again to end at once\n";

/// A stopped run: its options before the orders, or the classic run.
struct Case {
    std::string name;
    std::vector<std::string> options;
    bool classic;
    int signal;
    std::int32_t first;
    std::int32_t last;
};

std::string joined(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& word : words) {
        text += word + ' ';
    }
    return text;
}

/// The report of `first` to `last` with `options`, from the program.
std::string report(const std::vector<std::string>& options, std::int64_t first, std::int64_t last) {
    ProcessOptions run;
    run.arguments = options;
    run.arguments.push_back(std::to_string(first));
    run.arguments.push_back(std::to_string(last));
    const ProcessResult result = run_process(program, run);
    EXPECT_EQ(result.status, 0) << joined(run.arguments) << ": " << result.err;
    return result.out;
}

/// Starts the case, reads the first bytes of its report, signals it, and
/// waits until it has taken the signal before reading on.
ProcessResult run_and_stop(const Case& c, const ProcessOptions& options) {
    RunningProcess process(program, options);
    EXPECT_TRUE(process.read_output_until(1)) << "no report came";
    process.send(c.signal);
    process.read_errors_until(note_end);
    return process.finish();
}

/// What a stopped run wrote on standard error: the prompt, perhaps; notes of
/// a stop that took a while and, with progress, its lines; with progress a
/// last line of totals that says it was interrupted; and last the line with
/// the order and the command for the rest.
struct StoppedErrors {
    bool well_formed = false;
    bool prompt = false;
    bool interrupted_totals = false;
    std::int64_t last_order = -1;
    std::string command;
};

StoppedErrors read_stopped_errors(const std::string& err) {
    StoppedErrors read;
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < err.size();) {
        const std::size_t end = err.find('\n', start);
        if (end == std::string::npos) {
            return read; // a line without its end
        }
        lines.push_back(err.substr(start, end - start));
        start = end + 1;
    }
    if (lines.empty()) {
        return read;
    }
    const std::string last_start = "abelian-sets: interrupted after order ";
    const std::string& last = lines.back();
    const std::size_t command = last.find("; to continue: ");
    if (!last.starts_with(last_start) || command == std::string::npos) {
        return read;
    }
    std::from_chars(last.data() + last_start.size(), last.data() + command, read.last_order);
    read.command = last.substr(command + std::string("; to continue: ").size());
    lines.pop_back();
    read.interrupted_totals = !lines.empty() && lines.back().starts_with("abelian-sets: interrupted, ");
    if (read.interrupted_totals) {
        lines.pop_back();
    }
    read.prompt = !lines.empty() && lines.front() + "\n" == prompt_line;
    for (std::size_t i = read.prompt ? 1 : 0; i < lines.size(); ++i) {
        const bool note =
            lines[i].starts_with("abelian-sets: stopping ") && (lines[i] + "\n").ends_with(note_end);
        if (!note && !lines[i].starts_with("abelian-sets: order ")) {
            return read;
        }
    }
    read.well_formed = true;
    return read;
}

TEST(Signals, StopTheReportAtTheEndOfAnOrderWithTheCommandThatWritesTheRest) {
    // Each report is about 15 MB, twice what the program can have made
    // ahead of a reader that stopped reading (a few chunks of a MiB for each
    // of at most three threads, and the pipe), so the stop lands mid-run.
    const std::vector<Case> cases = {
        {"in blocks, SIGINT", {"-j", "2"}, false, SIGINT, 2, 14'000},
        {"line by line, SIGINT", {"-j", "2", "--line-buffered"}, false, SIGINT, 2, 14'000},
        {"the classic run, SIGINT", {}, true, SIGINT, 2, 14'000},
        {"in blocks, SIGTERM", {"-j", "3"}, false, SIGTERM, 2, 14'000},
        {"in blocks on one thread, SIGTERM", {"-j", "1"}, false, SIGTERM, 2, 14'000},
        {"line by line on one thread, SIGTERM", {"-j", "1", "--line-buffered"}, false, SIGTERM, 2, 14'000},
        {"the classic run, SIGTERM", {}, true, SIGTERM, 2, 14'000},
        {"in blocks, SIGHUP", {"-j", "2"}, false, SIGHUP, 2, 14'000},
        {"JSON of every type from 1000, SIGINT",
         {"-f", "json", "-a", "-j", "2"},
         false,
         SIGINT,
         1000,
         14'000},
        {"counts, with progress, SIGINT", {"-c", "-p", "-j", "2"}, false, SIGINT, 2, 300'000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProcessOptions options;
        if (c.classic) {
            options.input = std::to_string(c.last) + "\n";
        } else {
            options.arguments = c.options;
            options.arguments.push_back(std::to_string(c.first));
            options.arguments.push_back(std::to_string(c.last));
        }
        const ProcessResult stopped = run_and_stop(c, options);
        ASSERT_FALSE(stopped.timed_out);
        EXPECT_EQ(stopped.signal, c.signal) << "status " << stopped.status << ": " << stopped.err;
        const StoppedErrors errors = read_stopped_errors(stopped.err);
        ASSERT_TRUE(errors.well_formed) << stopped.err;
        EXPECT_EQ(errors.prompt, c.classic);
        const bool progress = std::find(c.options.begin(), c.options.end(), "-p") != c.options.end();
        EXPECT_EQ(errors.interrupted_totals, progress)
            << "the last progress line says the run was interrupted";
        const std::int64_t last_written = errors.last_order;
        EXPECT_GE(last_written, c.first);
        EXPECT_LT(last_written, c.last);
        // The command repeats the options (the classic run's rest is a
        // range, with the same bytes).
        EXPECT_EQ(errors.command, "abelian-sets " + joined(c.options) + std::to_string(last_written + 1) +
                                      " " + std::to_string(c.last));

        // Byte for byte the report up to the order named, and with the rest
        // that the command writes, the whole report.
        const std::string before = report(c.options, c.first, last_written);
        ASSERT_EQ(stopped.out.size(), before.size());
        EXPECT_TRUE(stopped.out == before);
        const std::string rest = report(c.options, last_written + 1, c.last);
        const std::string whole = report(c.options, c.first, c.last);
        ASSERT_EQ(stopped.out.size() + rest.size(), whole.size());
        EXPECT_TRUE(whole.compare(0, stopped.out.size(), stopped.out) == 0 &&
                    whole.compare(stopped.out.size(), rest.size(), rest) == 0)
            << "the two parts do not join to the whole";
    }
}

TEST(Signals, ASecondSignalEndsTheProgramAtOnce) {
    // The reader reads nothing more, so the stop cannot end; the second
    // signal ends the program where it is, without a last line.
    for (const bool classic : {false, true}) {
        SCOPED_TRACE(classic ? "the classic run" : "in blocks");
        ProcessOptions options;
        if (classic) {
            options.input = "30000\n";
        } else {
            options.arguments = {"-j", "2", "2", "30000"};
        }
        RunningProcess process(program, options);
        ASSERT_TRUE(process.read_output_until(1));
        process.send(SIGINT);
        ASSERT_TRUE(process.read_errors_until(note_end)) << process.errors();
        process.send(SIGTERM);
        const ProcessResult result = process.finish();
        EXPECT_FALSE(result.timed_out);
        EXPECT_EQ(result.signal, SIGTERM);
        EXPECT_EQ(result.err.find("interrupted"), std::string::npos) << result.err;
    }
}

TEST(Signals, ASignalIgnoredSinceTheStartStaysIgnored) {
    // Started as nohup starts it: SIGHUP changes nothing, and the SIGINT
    // after it is the first signal that counts.
    ProcessOptions options;
    options.arguments = {"-j", "2", "2", "30000"};
    options.ignore_sighup = true;
    RunningProcess process(program, options);
    ASSERT_TRUE(process.read_output_until(1));
    process.send(SIGHUP);
    process.send(SIGINT);
    process.read_errors_until(note_end);
    const ProcessResult result = process.finish();
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.signal, SIGINT);
    EXPECT_TRUE(read_stopped_errors(result.err).well_formed) << result.err;
}

} // namespace
} // namespace abelian
