/// @file worker.hpp
/// @brief A worker thread of the pipeline: it takes jobs from the planner
///        and writes their text into chunks for the queue.
#pragma once

#include "pipeline/chunk_queue.hpp"
#include "pipeline/job_planner.hpp"
#include "pipeline/settings.hpp"

namespace abelian {

/// Takes jobs from `planner` until there are none or the run stops, and
/// writes the text of each through its own `OrderText` into chunks queued
/// on `queue` as `worker`. A failure of its own is handed to the queue with
/// the complete lines of the job that failed, never thrown.
void run_worker(JobPlanner& planner, ChunkQueue& queue, unsigned worker, const OrderTextMaker& make_text,
                const PipelineSettings& settings);

} // namespace abelian
