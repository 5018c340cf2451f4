/// @file progress.hpp
/// @brief A run's progress on standard error while the report goes to
///        standard output: redrawn in place on a terminal, within its width,
///        or a plain line every few seconds in a log, and the totals at the
///        end.
#pragma once

#include "progress_lines.hpp"
#include "run_tally.hpp"

#include "driver/order_text.hpp"
#include "pipeline/settings.hpp"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>

namespace abelian {

/// What the progress is shown on.
struct ProgressScreen {
    /// A terminal, where the line is redrawn in place a few times a second;
    /// otherwise a log, which gets a plain line every few seconds.
    bool terminal = false;
    /// The terminal's descriptor, whose width the line keeps within, read
    /// at every redraw; -1, or a descriptor that gives no width, for 80
    /// columns.
    int descriptor = -1;
};

/// Shows the progress of a run on `out` from a thread of its own, and a
/// last line with the totals when the run ends.
class Progress {
public:
    /// Seconds since the run began.
    using Clock = std::function<double()>;

    /// The progress of the orders `first` to `last` reported with
    /// `options`, timed by the steady clock from now and redrawn by a
    /// thread of its own.
    Progress(std::ostream& out, ProgressScreen screen, std::int32_t first, std::int32_t last,
             const ReportOptions& options);

    /// The same timed by `clock` and drawn only by `redraw` and `finish`,
    /// so that a test decides what is drawn when.
    Progress(std::ostream& out, ProgressScreen screen, std::int32_t first, std::int32_t last,
             const ReportOptions& options, Clock clock);
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;
    Progress(Progress&&) = delete;
    Progress& operator=(Progress&&) = delete;
    ~Progress();

    /// The writer's side: a job's text is written.
    void written(const WrittenMark& mark) { tally_.written(mark); }

    /// The writer's side: `bytes` more of the report are written.
    void bytes_written(std::uint64_t bytes) { tally_.bytes_written(bytes); }

    /// Shows where the run stands now; the display thread calls it every
    /// quarter of a second on a terminal and every five seconds in a log.
    void redraw();

    /// Stops the display and writes the last line, which says how the run
    /// ended; only the first call writes.
    void finish(RunEnd end = RunEnd::completed);

    /// Writes `line` on a line of its own between two redraws.
    void note(const std::string& line);

private:
    /// The longest line that the screen takes without wrapping.
    [[nodiscard]] std::size_t line_width() const;

    std::ostream& out_;
    const ProgressScreen screen_;
    Clock clock_;
    RunTally tally_;
    /// Held while a line is made and written.
    std::mutex draw_mutex_;
    std::mutex stop_mutex_;
    std::condition_variable stop_;
    bool stopping_ = false;
    bool finished_ = false;
    /// Empty when the progress is drawn by hand.
    std::thread display_;
};

} // namespace abelian
