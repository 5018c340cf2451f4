/// @file chunk_writer.hpp
/// @brief The calling thread's part of a run with workers: it writes the
///        queued chunks in job order.
#pragma once

#include "pipeline/chunk_queue.hpp"
#include "pipeline/output.hpp"
#include "pipeline/report_end.hpp"
#include "pipeline/settings.hpp"

#include <cstdint>

namespace abelian {

/// Writes every chunk of `queue` in job order through `writer` until the
/// last job, a requested stop, or a failure: a failed write cancels the run
/// and throws `ReportWriteError`; a worker's failure cancels the run and is
/// thrown again once the text before its job is written. A stop ends the
/// run at the end of an order (see `PipelineSettings::stop`). `first` is the
/// first order of the run.
ReportEnd write_everything(ChunkQueue& queue, const ReportWriter& writer, const PipelineSettings& settings,
                           std::int64_t first);

} // namespace abelian
