/// @file program.cpp
/// @brief The classic run, the settings of the program's runs, and the
///        messages of a run that fails.

#include "program.hpp"

#include "pipeline/range_report.hpp"

#include <sched.h>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <new>
#include <numeric>

namespace abelian {
namespace {

constexpr const char* expected_bound = "a whole number from -2147483648 to 2147483647";

} // namespace

std::optional<std::int32_t> read_max_order(std::istream& input) {
    std::int32_t value = 0;
    if (input >> value) {
        return value;
    }
    return std::nullopt;
}

unsigned usable_processors() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) {
        return 1;
    }
    return static_cast<unsigned>(std::max(CPU_COUNT(&allowed), 1));
}

PipelineSettings classic_settings() {
    PipelineSettings settings;
    settings.line_buffered = true;
    // On one processor a second thread would only take turns with this one.
    settings.workers = usable_processors() > 1 ? 1 : 0;
    return settings;
}

PipelineSettings range_settings(bool line_buffered, unsigned workers) {
    PipelineSettings settings;
    settings.workers = workers;
    settings.line_buffered = line_buffered;
    if (!line_buffered) {
        // A worker runs a few chunks ahead of the writer, so that a job that
        // takes long holds up the others less; chunks of a block, so that
        // every line up to a block's length stays whole.
        settings.chunks_per_worker = 3;
        // ... but not all at once: when the reader is slower than the
        // workers, every worker would hold its whole share. Two per worker
        // for one or two; from three on, one and a half, which keeps eight
        // workers busy within the memory bound.
        settings.chunks_in_all =
            workers <= 2 ? std::size_t{2} * std::max(workers, 1U) : std::size_t{3} * workers / 2;
    }
    return settings;
}

int write_orders(const RunSettings& settings, std::ostream& diagnostics, const ReportWriter& writer) {
    PipelineSettings pipeline = settings.pipeline;
    ReportWriter counted = writer;
    if (settings.progress != nullptr) {
        Progress& progress = *settings.progress;
        pipeline.on_written = [&progress](const WrittenMark& mark) {
            progress.written(mark);
        };
        counted = [&writer, &progress](std::span<const iovec> pieces) {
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
    const auto fail = [&](const auto&... parts) {
        if (settings.progress != nullptr) {
            settings.progress->finish(RunEnd::failed);
        }
        ((diagnostics << program_name << ": ") << ... << parts) << '\n' << std::flush;
        return 1;
    };
    try {
        write_range_report(settings.first, settings.last, settings.report, counted, pipeline);
    } catch (const ReportWriteError& error) {
        return fail("cannot write the report to standard output: ", error.what());
    } catch (const std::bad_alloc&) {
        return fail("out of memory");
    } catch (const std::exception& error) {
        return fail(error.what());
    }
    if (settings.progress != nullptr) {
        settings.progress->finish();
    }
    return 0;
}

int run_program(std::istream& input, std::ostream& diagnostics, const ReportWriter& writer,
                const PipelineSettings& settings) {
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
    return write_orders(run, diagnostics, writer);
}

} // namespace abelian
