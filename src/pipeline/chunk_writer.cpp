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
/// on, into `batch`; returns how many of the last job it took from are
/// taken now. The lock is held.
std::size_t take_batch(ChunkQueue& queue, std::uint64_t job, std::size_t taken,
                       std::vector<ChunkPointer>& batch, bool line_buffered) {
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
        if (chunk->ends_job) {
            ++job;
            taken = 0;
        }
        batch.push_back(std::move(chunk));
    }
    return taken;
}

/// After a batch is written: returns its buffers to the pool, leaving the
/// copies to be freed, moves past the jobs that it ended, and lists in
/// `wake` the workers that may now have room. The lock is held.
void finish_batch(ChunkQueue& queue, std::vector<ChunkPointer>& batch, std::vector<unsigned>& wake,
                  const PipelineSettings& settings) {
    for (ChunkPointer& chunk : batch) {
        queue.release(*chunk);
        if (chunk->ends_job) {
            queue.pop_head();
            if (settings.on_written) {
                settings.on_written(WrittenMark{chunk->last_order, chunk->types, chunk->next_types});
            }
        }
        if (chunk->data && chunk->capacity == settings.chunk_size) {
            queue.recycle(std::move(chunk));
        }
    }
    queue.workers_with_room(wake);
}

} // namespace

void write_everything(ChunkQueue& queue, const ReportWriter& writer, const PipelineSettings& settings) {
    std::vector<ChunkPointer> batch;
    batch.reserve(largest_batch);
    std::vector<unsigned> wake; // the workers that have room again
    auto lock = queue.writer_lock();
    std::size_t taken_from_job = 0; // chunks of the head job written so far
    while (true) {
        queue.wait_for_work(lock);
        const std::uint64_t head = queue.head_job();
        taken_from_job = take_batch(queue, head, taken_from_job, batch, settings.line_buffered);
        if (!batch.empty()) {
            lock.unlock();
            const bool written = write_batch(writer, batch, settings.line_buffered);
            const int error = errno;
            relock_briefly(lock);
            finish_batch(queue, batch, wake, settings);
            // Wakes and frees outside the lock, so that no worker waits on
            // the writer's calls into the kernel.
            lock.unlock();
            queue.wake_workers(wake);
            batch.clear();
            if (!written) {
                queue.cancel();
                throw ReportWriteError(error);
            }
            relock_briefly(lock);
            continue;
        }
        if (queue.failed_at(head)) {
            std::exception_ptr failure = queue.failure();
            lock.unlock();
            queue.cancel();
            std::rethrow_exception(failure);
        }
        if (queue.finished(head)) {
            return;
        }
    }
}

} // namespace abelian
