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
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

namespace abelian {
namespace {

/// Cancels the queue when it goes, before the workers are joined: however
/// the writer ended, by a return or an exception, none of them may wait for
/// it any more.
class CancelOnExit {
public:
    explicit CancelOnExit(ChunkQueue& queue) : queue_(queue) {}
    CancelOnExit(const CancelOnExit&) = delete;
    CancelOnExit& operator=(const CancelOnExit&) = delete;
    CancelOnExit(CancelOnExit&&) = delete;
    CancelOnExit& operator=(CancelOnExit&&) = delete;
    ~CancelOnExit() { queue_.cancel(); }

private:
    ChunkQueue& queue_;
};

} // namespace

ReportEnd write_report(std::int32_t first, std::int32_t last, const OrderTextMaker& make_text,
                       const ReportWriter& writer, const PipelineSettings& settings) {
    PipelineSettings usable = settings;
    usable.chunk_size = std::max(usable.chunk_size, 4 * TextSink::largest_reserve);
    usable.chunks_per_worker = std::max<std::size_t>(usable.chunks_per_worker, 1);
    if (usable.workers == 0) {
        return write_directly(first, last, make_text, writer, usable);
    }
    JobPlanner planner(first, last, usable);
    ChunkQueue queue(usable, first > last);
    for (unsigned w = 0; w < usable.workers; ++w) {
        queue.add_worker();
    }
    // A stop requested while the writer sleeps wakes it.
    std::optional<StopRequest::Listener> listener;
    if (usable.stop != nullptr) {
        listener.emplace(*usable.stop, [&queue] { queue.wake_writer_for_stop(); });
    }
    std::vector<std::jthread> workers;
    workers.reserve(usable.workers);
    // Declared after the workers, so that it goes first: the workers are
    // joined once it has cancelled the queue.
    const CancelOnExit cancel_on_exit(queue);
    try {
        for (unsigned w = 0; w < usable.workers; ++w) {
            workers.emplace_back(run_worker, std::ref(planner), std::ref(queue), w, std::cref(make_text),
                                 std::cref(usable));
        }
    } catch (const std::system_error&) {
        // Fewer threads than asked for; with none, this one does it all.
        if (workers.empty()) {
            return write_directly(first, last, make_text, writer, usable);
        }
    }
    return write_everything(queue, writer, usable, first);
}

} // namespace abelian
