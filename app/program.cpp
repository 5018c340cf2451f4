/// @file program.cpp
/// @brief The classic run, the prime table a run needs, and the messages of
///        a run that fails.

#include "program.hpp"

#include "driver/order_text.hpp"
#include "pipeline/job_planner.hpp"
#include "pipeline/pipeline.hpp"

#include <abelian/analysis.hpp>
#include <abelian/primes.hpp>

#include <sched.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <memory>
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

PrimeTable prime_table_for(std::int32_t last) {
    PrimeTable table;
    if (last < 4) {
        return table;
    }
    // Below 2^31 the gaps between primes near the square root are far
    // below 64, so this loop runs once or twice.
    auto limit = static_cast<std::int64_t>(std::sqrt(static_cast<double>(last))) + 1;
    while (true) {
        extend_prime_table(static_cast<std::int32_t>(limit), table);
        const auto beyond =
            std::find_if(table.begin(), table.end(), [last](std::int64_t p) { return p * p > last; });
        if (beyond != table.end()) {
            table.erase(beyond + 1, table.end());
            return table;
        }
        limit += 64;
    }
}

int write_orders(const RunSettings& settings, std::ostream& diagnostics, const ReportWriter& writer) {
    const PrimeTable primes = prime_table_for(settings.last);
    // Every worker has its own copy of the table and its own workspace.
    const OrderTextMaker make_text = [&primes, &settings] {
        return [table = primes, workspace = std::make_shared<OrderWorkspace>(), &settings](
                   const OrderPart& part, TextSink& sink) mutable {
            return write_order_report(part.n, table, *workspace, settings.report, sink, part.first_type,
                                      part.end_type);
        };
    };
    PipelineSettings pipeline = settings.pipeline;
    // Jobs of about a quarter of a MiB of text by the estimates, and an
    // order with more text than that shared out among the workers, so that
    // no job takes much longer than the others while they wait for the
    // writer. Planning asks for every order, so its shape comes from a
    // sieve. A single worker has nobody to share with.
    if (pipeline.workers > 1) {
        constexpr double job_bytes = 256.0 * 1024;
        pipeline.job_bytes = job_bytes;
        pipeline.estimate = [shapes = std::make_shared<OrderShapes>(settings.last)](std::int32_t n) {
            return estimate_order(n, *shapes, job_bytes);
        };
    }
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
        // There are no groups of order below 2.
        write_report(std::max(settings.first, 2), settings.last, make_text, counted, pipeline);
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
