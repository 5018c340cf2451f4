/// @file chunk_writer.cpp
/// @brief Batches of ready chunks taken from the queue and written, line by
///        line or in one call, outside the queue's lock.

#include "pipeline/chunk_writer.hpp"

#include "pipeline/chunk.hpp"
#include "pipeline/locking.hpp"

#include <sys/uio.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <limits>
#include <mutex>
#include <span>
#include <utility>
#include <vector>

namespace abelian {
namespace {

/// Chunks joined into one write without line buffering: up to this many,
/// and about a block of text.
constexpr std::size_t largest_batch = 64;

/// Hands a chunk's text to the writer: with line buffering one call per
/// line, and the unfinished line at the end in a call of its own.
bool write_lines(const ReportWriter& writer, const Chunk& chunk) {
    // writev only reads the pieces; iovec simply has no const member.
    char* const data = const_cast<char*>(text_of(chunk));
    const auto write = [&](std::size_t from, std::size_t to) {
        const iovec piece{data + from, to - from};
        return writer(std::span<const iovec>(&piece, 1));
    };
    std::size_t start = 0;
    for (const std::uint32_t end : chunk.line_ends) {
        if (!write(start, end)) {
            return false;
        }
        start = end;
    }
    return start == chunk.size || write(start, chunk.size);
}

/// Writes a batch of chunks: line by line, or all in one call.
bool write_batch(const ReportWriter& writer, const std::vector<ChunkPointer>& batch, bool line_buffered) {
    if (line_buffered) {
        return std::all_of(batch.begin(), batch.end(),
                           [&writer](const ChunkPointer& chunk) { return write_lines(writer, *chunk); });
    }
    std::array<iovec, largest_batch> pieces{};
    std::size_t count = 0;
    for (const ChunkPointer& chunk : batch) {
        if (chunk->size > 0) {
            pieces[count++] = {const_cast<char*>(text_of(*chunk)), chunk->size};
        }
    }
    return count == 0 || writer(std::span<const iovec>(pieces.data(), count));
}

/// Moves the chunks ready to be written next, from the `taken`-th of `job`
/// on, into `batch`, up to the end of the order `last_order` at the latest;
/// returns how many of the last job it took from are taken now. The lock is
/// held.
std::size_t take_batch(ChunkQueue& queue, std::uint64_t job, std::size_t taken,
                       std::vector<ChunkPointer>& batch, bool line_buffered, std::int64_t last_order) {
    // With line buffering the writer goes chunk by chunk, line by line;
    // otherwise it joins the chunks that are ready, in order, into one
    // write of about a block.
    const std::size_t most = line_buffered ? 1 : largest_batch;
    std::size_t bytes = 0;
    while (batch.size() < most && bytes < block_size) {
        ChunkPointer chunk = queue.take_ready(job, taken);
        if (!chunk) {
            break;
        }
        ++taken;
        bytes += chunk->size;
        const bool last_wanted = chunk->last_order >= last_order && ends_at_order_boundary(*chunk);
        if (chunk->ends_job) {
            ++job;
            taken = 0;
        }
        batch.push_back(std::move(chunk));
        if (last_wanted) {
            break;
        }
    }
    return taken;
}

/// The calling thread's side of the queue: it takes batches of ready
/// chunks, writes them outside the lock, and keeps count of what is written
/// for certain.
class ChunkWriter {
public:
    ChunkWriter(ChunkQueue& queue, const ReportWriter& writer, const PipelineSettings& settings,
                std::int64_t first)
        : queue_(queue), writer_(writer), settings_(settings), touched_(first - 1) {
        written_.last_order = first - 1;
        batch_.reserve(largest_batch);
    }

    ReportEnd run();

private:
    /// Finds where a requested stop ends the report: after the order whose
    /// text has begun to go out, or after the orders already made, whichever
    /// comes later. The lock is held, and let go of around the call that
    /// tells it.
    void find_stop(std::unique_lock<std::mutex>& lock);

    /// Writes the batch outside the lock and finishes it; a failed write
    /// cancels the run and throws. The lock is held, and is held again after.
    void write_batch_out(std::unique_lock<std::mutex>& lock);

    /// After a batch is written: returns its buffers to the pool, leaving the
    /// copies to be freed, moves past the jobs that it ended, counts what is
    /// written for certain, and lists in `wake_` the workers that may now
    /// have room. The lock is held.
    void finish_batch(bool written);

    [[nodiscard]] bool stop_reached() const { return written_.last_order >= last_order_; }

    ChunkQueue& queue_;
    const ReportWriter& writer_;
    const PipelineSettings& settings_;
    std::vector<ChunkPointer> batch_;
    std::vector<unsigned> wake_;     // the workers that have room again
    std::size_t taken_from_job_ = 0; // chunks of the head job written so far
    WrittenText written_;
    /// The bytes written so far, and the last order that the text written
    /// so far reaches: past `written_.last_order` when an order has begun.
    std::uint64_t bytes_ = 0;
    std::int64_t touched_;
    /// The last order to write: the end of the range until a stop is found.
    std::int64_t last_order_ = std::numeric_limits<std::int64_t>::max();
};

ReportEnd ChunkWriter::run() {
    auto lock = queue_.writer_lock();
    while (true) {
        const std::uint64_t head = queue_.head_job();
        if (queue_.finished(head)) {
            return {true, written_};
        }
        if (stop_reached()) {
            lock.unlock();
            queue_.cancel();
            return {false, written_};
        }
        queue_.wait_for_work(lock);
        if (queue_.stop_pending()) {
            find_stop(lock);
            continue;
        }
        taken_from_job_ =
            take_batch(queue_, head, taken_from_job_, batch_, settings_.line_buffered, last_order_);
        if (!batch_.empty()) {
            write_batch_out(lock);
            continue;
        }
        if (queue_.failed_at(head)) {
            std::exception_ptr failure = queue_.failure();
            lock.unlock();
            queue_.cancel();
            std::rethrow_exception(failure);
        }
    }
}

void ChunkWriter::find_stop(std::unique_lock<std::mutex>& lock) {
    const bool begun = touched_ > written_.last_order;
    const std::int64_t begun_order = std::max(touched_, written_.last_order);
    last_order_ = std::max(begun_order, queue_.made_orders_end(written_.last_order));
    queue_.stop_after(last_order_);
    lock.unlock();
    // Workers of jobs after the stop, asleep for room, stop now.
    queue_.wake_every_worker();
    if (settings_.on_stopping) {
        settings_.on_stopping(last_order_, begun);
    }
    relock_briefly(lock);
}

void ChunkWriter::write_batch_out(std::unique_lock<std::mutex>& lock) {
    lock.unlock();
    const bool written = write_batch(writer_, batch_, settings_.line_buffered);
    const int error = errno;
    relock_briefly(lock);
    finish_batch(written);
    // Wakes and frees outside the lock, so that no worker waits on the
    // writer's calls into the kernel.
    lock.unlock();
    queue_.wake_workers(wake_);
    batch_.clear();
    if (!written) {
        queue_.cancel();
        throw ReportWriteError(error, written_);
    }
    relock_briefly(lock);
}

void ChunkWriter::finish_batch(bool written) {
    for (ChunkPointer& chunk : batch_) {
        queue_.release(*chunk);
        if (written) {
            bytes_ += chunk->size;
            if (chunk->size > 0) {
                touched_ = chunk->reaches_order;
            }
            if (chunk->ends_job && chunk->last_order > written_.last_order) {
                written_ = {chunk->last_order, bytes_};
            }
        }
        if (chunk->ends_job) {
            queue_.pop_head();
            if (written && settings_.on_written) {
                settings_.on_written(chunk->last_order, chunk->types);
            }
        }
        if (chunk->data && chunk->capacity == settings_.chunk_size) {
            queue_.recycle(std::move(chunk));
        }
    }
    queue_.workers_with_room(wake_);
}

} // namespace

ReportEnd write_everything(ChunkQueue& queue, const ReportWriter& writer, const PipelineSettings& settings,
                           std::int64_t first) {
    ChunkWriter chunk_writer(queue, writer, settings, first);
    try {
        return chunk_writer.run();
    } catch (...) {
        // Whatever failed here, no worker may wait for this writer any more.
        queue.cancel();
        throw;
    }
}

} // namespace abelian
