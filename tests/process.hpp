// Runs a program as a child process with given standard input and collects
// what it writes, for end-to-end tests of the executable.
#pragma once

#include <chrono>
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
    /// When set, the pipe on standard output is closed after this many bytes.
    std::optional<std::size_t> close_stdout_after;
    /// Start the child with SIGPIPE ignored, as some shells and services do.
    bool ignore_sigpipe = false;
    /// Start the child with SIGHUP ignored, as nohup does.
    bool ignore_sighup = false;
    /// The child is killed after this many seconds: a guard against a hang,
    /// never a measure of speed.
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

/// A child process that a test reads as it goes: it may stop reading
/// standard output for a while, so that the child blocks mid-report (a slow
/// reader), and send signals at chosen points of the output. Every wait ends
/// at the options' deadline, when the child is killed.
class RunningProcess {
public:
    RunningProcess(const std::string& path, const ProcessOptions& options);
    RunningProcess(const RunningProcess&) = delete;
    RunningProcess& operator=(const RunningProcess&) = delete;
    RunningProcess(RunningProcess&&) = delete;
    RunningProcess& operator=(RunningProcess&&) = delete;
    /// Kills and reaps a child that still runs.
    ~RunningProcess();

    /// Reads both streams until standard output holds at least `bytes`;
    /// false when it ended first.
    bool read_output_until(std::size_t bytes);

    /// Reads standard error alone until it holds `text`; false when it
    /// ended first. Standard output is left unread meanwhile.
    bool read_errors_until(const std::string& text);

    void send(int signal) const;

    [[nodiscard]] const std::string& output() const { return result_.out; }
    [[nodiscard]] const std::string& errors() const { return result_.err; }

    /// Reads both streams to their end and waits for the child.
    ProcessResult finish();

private:
    /// Reads what comes until `done` holds or the streams read end; returns
    /// `done()`.
    template <typename Done>
    bool pump(bool read_output, Done done);

    ProcessOptions options_;
    int child_ = -1;
    int out_fd_ = -1;
    int err_fd_ = -1;
    ProcessResult result_;
    std::chrono::steady_clock::time_point deadline_;
};

ProcessResult run_process(const std::string& path, const ProcessOptions& options);

} // namespace abelian::testing
