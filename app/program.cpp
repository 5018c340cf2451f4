/// @file program.cpp
/// @brief The classic run and its settings, and the messages of a run that
///        fails or stops.

#include "program.hpp"

#include "interruption.hpp"
#include "resume.hpp"

#include "pipeline/range_report.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <exception>
#include <new>
#include <numeric>
#include <string>

namespace abelian {
namespace {

constexpr const char* expected_bound = "a whole number from -2147483648 to 2147483647";

/// The writer that also counts the bytes written for the progress display.
ReportWriter counting_writer(const ReportWriter& writer, Progress& progress) {
    return [&writer, &progress](std::span<const iovec> pieces) {
        const std::uint64_t bytes =
            std::accumulate(pieces.begin(), pieces.end(), std::uint64_t{0},
                            [](std::uint64_t sum, const iovec& piece) { return sum + piece.iov_len; });
        const bool written = writer(pieces);
        if (written) {
            progress.bytes_written(bytes);
        }
        return written;
    };
}

/// The first order of the run: there are none below 2.
std::int64_t first_order(const RunSettings& settings) {
    return std::max(settings.first, 2);
}

/// How a run that a stop ended goes on: after the last order written, or
/// from the start when none was complete.
std::string interrupted_text(const RunSettings& settings, const WrittenText& written) {
    const std::int64_t first = first_order(settings);
    if (written.last_order < first) {
        return "interrupted before the first order was complete; to start again: " +
               report_command(settings.same_options, first, settings.last);
    }
    return "interrupted after order " + std::to_string(written.last_order) +
           "; to continue: " + report_command(settings.same_options, written.last_order + 1, settings.last);
}

/// The line of a failed write: its error and how the run can go on once
/// there is room, after the last order written for certain, in the
/// report's first bytes, or from the start. The failed write may have left
/// part of the text after them. A reader that went away wants no more.
std::string failed_write_text(const RunSettings& settings, const ReportWriteError& error) {
    std::string text = std::string("cannot write the report to standard output: ") + error.what();
    if (error.error() == EPIPE) {
        return text;
    }
    const WrittenText& written = error.written();
    const std::int64_t first = first_order(settings);
    if (written.last_order < first) {
        return text + "; no order is complete; to start again: " +
               report_command(settings.same_options, first, settings.last);
    }
    return text + "; complete up to order " + std::to_string(written.last_order) + ", the first " +
           std::to_string(written.bytes) + " bytes; to continue: " +
           report_command(settings.same_options, written.last_order + 1, settings.last);
}

/// Where a note on a stop that takes a while goes: between the progress
/// display's lines, or alone.
SignalStop::Say note_writer(Progress* progress, std::ostream& diagnostics) {
    if (progress != nullptr) {
        return [progress](const std::string& line) {
            progress->note(line);
        };
    }
    return [&diagnostics](const std::string& line) {
        diagnostics << line << '\n' << std::flush;
    };
}

} // namespace

std::optional<std::int32_t> read_max_order(std::istream& input) {
    std::int32_t value = 0;
    if (input >> value) {
        return value;
    }
    return std::nullopt;
}

PipelineSettings classic_settings() {
    PipelineSettings settings;
    settings.line_buffered = true;
    // On one processor a second thread would only take turns with this one.
    settings.workers = usable_processors() > 1 ? 1 : 0;
    return settings;
}

int write_orders(const RunSettings& settings, std::ostream& diagnostics, const ReportWriter& writer) {
    PipelineSettings pipeline = settings.pipeline;
    ReportWriter counted = writer;
    if (settings.progress != nullptr) {
        Progress& progress = *settings.progress;
        pipeline.on_written = [&progress](std::int64_t order, std::uint64_t types) {
            progress.orders_written(order, types);
        };
        counted = counting_writer(writer, progress);
    }
    pipeline.stop = settings.stop.request;
    StopRequest signalled;
    std::optional<SignalStop> signals;
    if (settings.stop.signals) {
        pipeline.stop = &signalled;
        signals.emplace(signalled, note_writer(settings.progress, diagnostics));
        pipeline.on_stopping = [&signals](std::int64_t order, bool begun) {
            signals->stopping_after(order, begun);
        };
    }
    // Once the run is over, the display and the notes end before the last
    // line, if any, is written.
    const auto end_run = [&](bool interrupted, const std::string& line) {
        if (signals) {
            signals->run_ended();
        }
        if (settings.progress != nullptr) {
            settings.progress->finish(interrupted);
        }
        if (!line.empty()) {
            diagnostics << program_name << ": " << line << '\n' << std::flush;
        }
    };
    ReportEnd end;
    try {
        end = write_range_report(settings.first, settings.last, settings.report, counted, pipeline);
    } catch (const ReportWriteError& error) {
        end_run(false, failed_write_text(settings, error));
        return 1;
    } catch (const std::bad_alloc&) {
        end_run(false, "out of memory");
        return 1;
    } catch (const std::exception& error) {
        end_run(false, error.what());
        return 1;
    }
    if (!end.complete) {
        end_run(true, interrupted_text(settings, end.written));
        return stopped_status;
    }
    end_run(false, "");
    return 0;
}

int run_program(std::istream& input, std::ostream& diagnostics, const ReportWriter& writer,
                const PipelineSettings& settings, StopSource stop) {
    diagnostics << prompt_text << '\n' << std::flush;
    const std::optional<std::int32_t> max_order = read_max_order(input);
    if (!max_order) {
        diagnostics << program_name << ": expected the max group order as " << expected_bound << '\n'
                    << std::flush;
        return 1;
    }
    RunSettings run;
    run.last = *max_order;
    run.pipeline = settings;
    run.stop = stop;
    // The rest of a classic report is a range: the same bytes.
    return write_orders(run, diagnostics, writer);
}

} // namespace abelian
