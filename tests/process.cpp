/*
 * Runs a program under test as a child process and collects what it prints. The constructor makes
 * three pipes, forks, and writes all input to the child's standard input before closing it. `pump`
 * polls standard output and standard error into `result_` until a condition holds, both streams
 * end, or the deadline passes. `read_output_until` and `read_errors_until` use it while the child
 * still runs, and `finish` drains both streams, reaps the child under the same deadline and
 * records its exit status or signal. If `finish` was never called, the destructor kills and reaps
 * the child.
 */
#include "process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

namespace abelian::testing {
namespace {

// A cross build starts the program through the emulator that runs this
// test: the kernel cannot start a binary of another architecture itself.
#ifdef ABELIAN_TEST_LAUNCHER
constexpr std::array launcher{ABELIAN_TEST_LAUNCHER};
#else
// Without a launcher, `argv` begins with the program's own path.
constexpr std::array<const char*, 0> launcher{};
#endif

// Turns a failed system call into a `std::runtime_error` named after the call.
void check(bool ok, const char* what) {
    if (!ok) {
        throw std::runtime_error(what);
    }
}

/// In the child: the standard streams on the pipes (or the file), then the
/// program.
[[noreturn]] void start_child(const std::string& path, const ProcessOptions& options, int in, int out,
                              int err) {
    ::signal(SIGPIPE, options.ignore_sigpipe ? SIG_IGN : SIG_DFL);
    ::signal(SIGHUP, options.ignore_sighup ? SIG_IGN : SIG_DFL);
    ::dup2(in, STDIN_FILENO);
    // A failed `open` exits with 126, apart from the 127 that a failed `execv` gives.
    if (options.stdout_path) {
        const int fd = ::open(options.stdout_path->c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0) {
            ::_exit(126);
        }
        ::dup2(fd, STDOUT_FILENO);
    } else {
        ::dup2(out, STDOUT_FILENO);
    }
    ::dup2(err, STDERR_FILENO);
    // The words are the launcher's, then the path, then the arguments, ending in null; `execv`
    // runs `argv.front()`, so with a launcher the emulator starts and gets the path as its
    // argument.
    std::vector<char*> argv;
    for (const char* word : launcher) {
        argv.push_back(const_cast<char*>(word));
    }
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const std::string& argument : options.arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    ::execv(argv.front(), argv.data());
    ::_exit(127);
}

} // namespace

RunningProcess::RunningProcess(const std::string& path, const ProcessOptions& options)
    : options_(options),
      deadline_(std::chrono::steady_clock::now() + std::chrono::seconds(options.timeout_seconds)) {
    // The test process itself must survive writing to a child that exits.
    ::signal(SIGPIPE, SIG_IGN);

    std::array<int, 2> in_pipe{};
    std::array<int, 2> out_pipe{};
    std::array<int, 2> err_pipe{};
    // With `O_CLOEXEC`, every pipe end closes in the child at `execv`, while the `dup2` copies on
    // the standard streams lack the flag and survive. So the child reaches end of input once the
    // parent closes its write end.
    check(::pipe2(in_pipe.data(), O_CLOEXEC) == 0, "pipe");
    check(::pipe2(out_pipe.data(), O_CLOEXEC) == 0, "pipe");
    check(::pipe2(err_pipe.data(), O_CLOEXEC) == 0, "pipe");

    child_ = ::fork();
    check(child_ >= 0, "fork");
    if (child_ == 0) {
        start_child(path, options_, in_pipe[0], out_pipe[1], err_pipe[1]);
    }
    ::close(in_pipe[0]);
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    // Only the read ends of the output pipes stay open in the parent.
    out_fd_ = out_pipe[0];
    err_fd_ = err_pipe[0];

    // The input is small; a child that stops reading early makes the rest
    // of the write fail, which is fine.
    std::size_t written = 0;
    while (written < options_.input.size()) {
        const ssize_t n =
            ::write(in_pipe[1], options_.input.data() + written, options_.input.size() - written);
        // A failed write ends the loop; since `SIGPIPE` is ignored, a closed pipe fails rather
        // than killing the test.
        if (n <= 0) {
            break;
        }
        written += static_cast<std::size_t>(n);
    }
    ::close(in_pipe[1]);
}

RunningProcess::~RunningProcess() {
    if (out_fd_ >= 0) {
        ::close(out_fd_);
    }
    if (err_fd_ >= 0) {
        ::close(err_fd_);
    }
    // `child_` is still positive only when `finish` did not run.
    if (child_ > 0) {
        ::kill(child_, SIGKILL);
        int status = 0;
        ::waitpid(child_, &status, 0);
    }
}

template <typename Done>
bool RunningProcess::pump(bool read_output, Done done) {
    std::array<char, 65536> buffer{};
    while (!done()) {
        // A negative fd is ignored by `poll`, so with `read_output` false standard output is left
        // unread.
        const int out_fd = read_output ? out_fd_ : -1;
        // False means both streams ended before `done()` held.
        if (out_fd < 0 && err_fd_ < 0) {
            return false;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline_ - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            result_.timed_out = true;
            ::kill(child_, SIGKILL);
            return false;
        }
        // `poll` waits at most the milliseconds left before the deadline.
        std::array<pollfd, 2> fds = {pollfd{out_fd, POLLIN, 0}, pollfd{err_fd_, POLLIN, 0}};
        ::poll(fds.data(), fds.size(), static_cast<int>(left.count()));
        for (std::size_t i = 0; i < fds.size(); ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) {
                continue;
            }
            // At end of stream `read` returns 0 and the fd is closed and set to -1.
            const ssize_t n = ::read(fds[i].fd, buffer.data(), buffer.size());
            std::string& sink = i == 0 ? result_.out : result_.err;
            if (n > 0) {
                sink.append(buffer.data(), static_cast<std::size_t>(n));
            }
            // Once at least `close_stdout_after` bytes are collected, the parent closes its end,
            // so the child's later writes hit a closed pipe.
            const bool stop_reading =
                i == 0 && options_.close_stdout_after && result_.out.size() >= *options_.close_stdout_after;
            if (n <= 0 || stop_reading) {
                ::close(fds[i].fd);
                (i == 0 ? out_fd_ : err_fd_) = -1;
            }
        }
    }
    return true;
}

bool RunningProcess::read_output_until(std::size_t bytes) {
    return pump(true, [&] { return result_.out.size() >= bytes; });
}

bool RunningProcess::read_errors_until(const std::string& text) {
    return pump(false, [&] { return result_.err.find(text) != std::string::npos; });
}

void RunningProcess::send(int signal) const {
    ::kill(child_, signal);
}

ProcessResult RunningProcess::finish() {
    // A condition that never holds drains both streams until they end or time runs out.
    pump(true, [] { return false; });
    if (out_fd_ >= 0) {
        ::close(out_fd_);
        out_fd_ = -1;
    }
    if (err_fd_ >= 0) {
        ::close(err_fd_);
        err_fd_ = -1;
    }

    // Reading stops at the end of both streams; the child may still be
    // running, so wait for it under the same deadline.
    int wait_status = 0;
    // `waitpid` is polled once per millisecond until the child exits or the deadline passes.
    while (true) {
        const pid_t done = ::waitpid(child_, &wait_status, WNOHANG);
        if (done == child_) {
            break;
        }
        if (std::chrono::steady_clock::now() > deadline_) {
            result_.timed_out = true;
            ::kill(child_, SIGKILL);
            ::waitpid(child_, &wait_status, 0);
            break;
        }
        ::usleep(1000);
    }
    // Marks the child reaped, so the destructor does not kill it again.
    child_ = -1;
    // After a timeout the recorded signal is `SIGKILL`.
    if (WIFEXITED(wait_status)) {
        result_.status = WEXITSTATUS(wait_status);
    } else if (WIFSIGNALED(wait_status)) {
        result_.signal = WTERMSIG(wait_status);
    }
    return result_;
}

ProcessResult run_process(const std::string& path, const ProcessOptions& options) {
    RunningProcess process(path, options);
    return process.finish();
}

} // namespace abelian::testing
