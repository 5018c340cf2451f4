/// @file progress.cpp
/// @brief The progress display's thread, the terminal's width, and the
///        lines drawn in place or logged.

#include "progress.hpp"

#include <sys/ioctl.h>

#include <chrono>
#include <string>
#include <utility>

namespace abelian {
namespace {

/// The width of a terminal whose width is not known.
constexpr std::size_t default_columns = 80;

/// The columns of the terminal open on `descriptor`, or 0 when it does not
/// say. One ioctl: cheap enough for every redraw, which follows a resized
/// window without a signal handler.
std::size_t terminal_columns(int descriptor) {
    winsize size{};
    if (descriptor < 0 || ::ioctl(descriptor, TIOCGWINSZ, &size) != 0) {
        return 0;
    }
    return size.ws_col;
}

Progress::Clock steady_clock_from_now() {
    return [start = std::chrono::steady_clock::now()] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
}

} // namespace

Progress::Progress(std::ostream& out, ProgressScreen screen, std::int32_t first, std::int32_t last,
                   const ReportOptions& options)
    : Progress(out, screen, first, last, options, steady_clock_from_now()) {
    display_ = std::thread([this] {
        // A terminal is redrawn a few times a second; a log gets a line now
        // and then, so that it stays readable.
        const auto period = screen_.terminal ? std::chrono::milliseconds(250) : std::chrono::seconds(5);
        std::unique_lock lock(stop_mutex_);
        while (!stop_.wait_for(lock, period, [this] { return stopping_; })) {
            redraw();
        }
    });
}

Progress::Progress(std::ostream& out, ProgressScreen screen, std::int32_t first, std::int32_t last,
                   const ReportOptions& options, Clock clock)
    : out_(out), screen_(screen), clock_(std::move(clock)), tally_(first, last, options) {}

Progress::~Progress() {
    finish();
}

std::size_t Progress::line_width() const {
    if (!screen_.terminal) {
        return unbounded;
    }
    const std::size_t columns = terminal_columns(screen_.descriptor);
    // The last column stays free: a character there leaves many terminals
    // waiting to wrap, and the next `\r` would go to the line below.
    return (columns > 0 ? columns : default_columns) - 1;
}

void Progress::redraw() {
    const std::lock_guard lock(draw_mutex_);
    const std::string line = status_line(tally_.standing(), clock_(), line_width());
    if (screen_.terminal) {
        // Back to the start of the line, and clear what the last one left.
        out_ << '\r' << line << "\x1b[K" << std::flush;
    } else {
        out_ << line << '\n' << std::flush;
    }
}

void Progress::note(const std::string& line) {
    const std::lock_guard lock(draw_mutex_);
    if (screen_.terminal) {
        out_ << '\r' << line << "\x1b[K\n" << std::flush;
    } else {
        out_ << line << '\n' << std::flush;
    }
}

void Progress::finish(RunEnd end) {
    {
        const std::lock_guard lock(stop_mutex_);
        if (finished_) {
            return;
        }
        finished_ = true;
        stopping_ = true;
    }
    stop_.notify_one();
    if (display_.joinable()) {
        display_.join();
    }
    const std::lock_guard lock(draw_mutex_);
    const std::string line = totals_line(tally_.standing(), end, clock_(), line_width());
    if (screen_.terminal) {
        out_ << '\r' << line << "\x1b[K\n" << std::flush;
    } else {
        out_ << line << '\n' << std::flush;
    }
}

} // namespace abelian
