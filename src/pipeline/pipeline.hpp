/// @file pipeline.hpp
/// @brief The report of a range of orders, analysed on worker threads and
///        written strictly in order by the calling thread.
///
/// The range is cut into jobs, runs of consecutive orders. A worker takes
/// the next job and writes its text into chunks, buffers of a fixed size
/// that end at a line's end wherever the line fits; it queues each full
/// chunk, and the calling thread writes the chunks of one job after the
/// other in job order. So the bytes are the same for every number of
/// workers. A worker has only a few chunks queued at a time, which bounds
/// the memory of the run whatever the size of an order.
///
/// The parts, one file each: the planner cuts the jobs (job_planner), the
/// queue holds the chunks and keeps each worker within its room
/// (chunk_queue), the workers fill the chunks (worker), the writer writes
/// them (chunk_writer), and a run without workers writes directly
/// (direct_text); everything reaches the output through a `ReportWriter`.
///
/// A stop request (stop_request) ends a run early at the end of an order.
/// The writer notices it wherever it is about to wait, and is woken for it
/// by the request; it then sets the last order of the report: the order
/// whose text has begun to go out, or the last of those already made,
/// whichever is later. Jobs that begin after it are not planned, and their
/// workers stop at their next chunk.
#pragma once

#include "pipeline/output.hpp"
#include "pipeline/report_end.hpp"
#include "pipeline/settings.hpp"

#include <cstdint>

namespace abelian {

/// Writes the text of the orders `first` to `last` in order through
/// `writer`, and returns how far it got: every order, or, when
/// `settings.stop` is requested, the orders up to the end of one and
/// nothing after them. A failed write throws `ReportWriteError`, which tells
/// what was written for certain, once every worker has stopped. An
/// exception in a worker is thrown here after the text of the orders before
/// it, and the complete lines of its own order, have been written.
ReportEnd write_report(std::int32_t first, std::int32_t last, const OrderTextMaker& make_text,
                       const ReportWriter& writer, const PipelineSettings& settings);

} // namespace abelian
