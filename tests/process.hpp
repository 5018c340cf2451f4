// Runs a program as a child process with given standard input and collects
// what it writes, for end-to-end tests of the executable.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace abelian::testing {

struct ProcessOptions {
    /// The child's arguments after its name.
    std::vector<std::string> arguments;
    /// Written to the child's standard input, which is then closed.
    std::string input;
    /// When set, standard output goes to this file instead of a pipe.
    std::optional<std::string> stdout_path;
    /// When set, standard error goes to this descriptor (a terminal, for
    /// instance) instead of a pipe, and `err` stays empty.
    std::optional<int> stderr_descriptor;
    /// When set, the pipe on standard output is closed after this many bytes.
    std::optional<std::size_t> close_stdout_after;
    /// Start the child with SIGPIPE ignored, as some shells and services do.
    bool ignore_sigpipe = false;
    /// The child is killed after this many seconds: a guard against a hang.
    int timeout_seconds = 60;
};

struct ProcessResult {
    std::string out;
    std::string err;
    /// Exit status, or -1 when a signal ended the child.
    int status = -1;
    /// The signal that ended the child, or 0.
    int signal = 0;
    bool timed_out = false;
};

ProcessResult run_process(const std::string& path, const ProcessOptions& options);

} // namespace abelian::testing
