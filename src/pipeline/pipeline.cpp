/// @file pipeline.cpp
/// @brief The run of the pipeline wired: a planner, a queue, the workers on
///        their threads and this thread as the writer, or no workers at all.

#include "pipeline/pipeline.hpp"

#include "pipeline/chunk_queue.hpp"
#include "pipeline/chunk_writer.hpp"
#include "pipeline/direct_text.hpp"
#include "pipeline/job_planner.hpp"
#include "pipeline/worker.hpp"

#include <algorithm>
#include <cstddef>
#include <functional>
#include <system_error>
#include <thread>
#include <vector>

namespace abelian {

void write_report(std::int32_t first, std::int32_t last, const OrderTextMaker& make_text,
                  const ReportWriter& writer, const PipelineSettings& settings) {
    PipelineSettings usable = settings;
    usable.chunk_size = std::max(usable.chunk_size, 4 * TextSink::largest_reserve);
    usable.chunks_per_worker = std::max<std::size_t>(usable.chunks_per_worker, 1);
    if (usable.workers == 0) {
        write_directly(first, last, make_text, writer, usable);
        return;
    }
    JobPlanner planner(first, last, usable);
    ChunkQueue queue(usable, first > last);
    std::vector<std::jthread> workers;
    for (unsigned w = 0; w < usable.workers; ++w) {
        queue.add_worker();
    }
    try {
        for (unsigned w = 0; w < usable.workers; ++w) {
            workers.emplace_back(run_worker, std::ref(planner), std::ref(queue), w, std::cref(make_text),
                                 std::cref(usable));
        }
    } catch (const std::system_error&) {
        // Fewer threads than asked for; with none, this one does it all.
        if (workers.empty()) {
            write_directly(first, last, make_text, writer, usable);
            return;
        }
    }
    // The workers are joined when `workers` goes, also when writing fails.
    write_everything(queue, writer, usable);
}

} // namespace abelian
