/// @file progress.hpp
/// @brief Where a long run is: the order reached, the share of the range,
///        the bytes written, the time so far and an estimate of the rest, on
///        standard error while the report goes to standard output.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>

namespace abelian {

/// Shows the progress of a run on `out`: redrawn in place a few times a
/// second on a terminal, a plain line every few seconds elsewhere, and a
/// last line with the totals when the run ends.
class Progress {
public:
    Progress(std::ostream& out, bool terminal, std::int32_t first, std::int32_t last);
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;
    Progress(Progress&&) = delete;
    Progress& operator=(Progress&&) = delete;
    ~Progress();

    /// The text of every order up to `order` has been written, `types`
    /// more types among them.
    void orders_written(std::int64_t order, std::uint64_t types);
    void bytes_written(std::uint64_t bytes);

    /// Stops the display and writes the line with the totals, which says
    /// whether the run was interrupted.
    void finish(bool interrupted = false);

    /// Writes `line` on a line of its own between two redraws.
    void note(const std::string& line);

    /// The line shown while the run goes on, and the last one.
    [[nodiscard]] std::string status_line() const;
    [[nodiscard]] std::string totals_line(bool interrupted = false) const;

private:
    void show();

    using Clock = std::chrono::steady_clock;
    std::ostream& out_;
    const bool terminal_;
    const std::int64_t first_;
    const std::int64_t last_;
    const Clock::time_point start_;
    std::atomic<std::int64_t> reached_;
    std::atomic<std::uint64_t> types_{0};
    std::atomic<std::uint64_t> bytes_{0};
    std::mutex mutex_;
    std::condition_variable stop_;
    bool stopping_ = false;
    bool finished_ = false;
    std::thread display_;
};

/// `bytes` with a unit: 512 B, 12.3 kB, 7.3 GB.
std::string format_bytes(std::uint64_t bytes);

/// `seconds` as m:ss, or h:mm:ss from an hour on.
std::string format_duration(double seconds);

} // namespace abelian
