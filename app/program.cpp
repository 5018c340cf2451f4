/// @file program.cpp
/// @brief The classic run and its settings, and the
///        messages of a run that fails.

#include "program.hpp"

#include "pipeline/range_report.hpp"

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
            settings.progress->finish();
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
