/// @file range_report.cpp
/// @brief The prime table of a range, the settings of a run, the text of
///        every order made on each worker with its own workspace, and the
///        estimates that cut the jobs.

#include "pipeline/range_report.hpp"

#include <abelian/analysis.hpp>
#include <abelian/primes.hpp>

#include "pipeline/job_planner.hpp"
#include "pipeline/pipeline.hpp"

#include <sched.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>

namespace abelian {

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

unsigned usable_processors() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) {
        return 1;
    }
    return static_cast<unsigned>(std::max(CPU_COUNT(&allowed), 1));
}

PipelineSettings range_settings(bool line_buffered, unsigned workers) {
    PipelineSettings settings;
    settings.workers = workers;
    settings.line_buffered = line_buffered;
    if (!line_buffered) {
        // A worker runs several chunks ahead of the writer, so that a job
        // that takes long (one type of a large order can make 3 MB of text)
        // holds up the others less; chunks of a block, so that every line
        // up to a block's length stays whole.
        settings.chunks_per_worker = 8;
        // ... but not all at once: when the reader is slower than the
        // workers, every worker would hold its whole share. Four per worker
        // in all keep eight workers busy behind a long job for 16 MiB more
        // than two; with many workers, two per worker and 32 more.
        const std::size_t per_worker = std::max(workers, 1U);
        settings.chunks_in_all = std::min(4 * per_worker, 2 * per_worker + 32);
    }
    return settings;
}

ReportEnd write_range_report(std::int32_t first, std::int32_t last, const ReportOptions& options,
                             const ReportWriter& writer, const PipelineSettings& settings) {
    const PrimeTable primes = prime_table_for(last);
    // Every worker has its own copy of the table and its own workspace.
    const OrderTextMaker make_text = [&primes, &options] {
        return [table = primes, workspace = std::make_shared<OrderWorkspace>(), &options](
                   const OrderPart& part, TextSink& sink) mutable {
            return write_order_report(part.n, table, *workspace, options, sink, part.first_type,
                                      part.end_type);
        };
    };
    PipelineSettings pipeline = settings;
    // Jobs of about half a MiB of text by the estimates, and an order with
    // more text than that shared out among the workers, so that no job takes
    // much longer than the others while they wait for the writer; smaller
    // jobs cost more in hand-overs and copies of their last chunks than they
    // gain in balance. Planning asks for every order, so its shape comes from a
    // sieve. A single worker has nobody to share with: its jobs of whole
    // orders are cut by the mean text of an order, as without estimates,
    // but its large orders are cut all the same, so that each job that is
    // written tells how far the text has come, a large order type by type.
    if (pipeline.workers > 0) {
        const bool shared = pipeline.workers > 1;
        const double job_bytes = shared ? std::min(settings.job_bytes, 512.0 * 1024) : settings.job_bytes;
        pipeline.job_bytes = job_bytes;
        pipeline.estimate = [shapes = std::make_shared<OrderShapes>(last), job_bytes,
                             shared](std::int32_t n) {
            OrderEstimate estimate = estimate_order(n, *shapes, job_bytes);
            if (!shared && estimate.types == 0) {
                estimate.bytes = mean_order_bytes(n);
            }
            return estimate;
        };
    }
    // There are no groups of order below 2.
    return write_report(std::max(first, 2), last, make_text, writer, pipeline);
}

} // namespace abelian
