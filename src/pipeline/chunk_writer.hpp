/// @file chunk_writer.hpp
/// @brief The calling thread's part of a run with workers: it writes the
///        queued chunks in job order.
#pragma once

#include "pipeline/chunk_queue.hpp"
#include "pipeline/output.hpp"
#include "pipeline/settings.hpp"

namespace abelian {

/// Writes every chunk of `queue` in job order through `writer` until the
/// last job, or a failure: a failed write cancels the run and throws
/// `ReportWriteError`; a worker's failure cancels the run and is thrown
/// again once the text before its job is written.
void write_everything(ChunkQueue& queue, const ReportWriter& writer, const PipelineSettings& settings);

} // namespace abelian
