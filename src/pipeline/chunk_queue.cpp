/// @file chunk_queue.cpp
/// @brief Queueing chunks in job order, and the room that a worker waits
///        for before it fills the next.

#include "pipeline/chunk_queue.hpp"

#include <algorithm>
#include <cassert>
#include <memory>
#include <utility>

namespace abelian {

ChunkPointer ChunkQueue::acquire(unsigned worker, const Job& job, ChunkPointer spare, std::size_t capacity,
                                 ChunkPointer* filled) {
    capacity = std::max(capacity, settings_.chunk_size);
    auto lock = lock_briefly(mutex_);
    bool wake_writer = false;
    if (filled != nullptr) {
        queue_locked(*filled);
        wake_writer = writer_should_wake();
    }
    while (true) {
        if (cancelled_ || job.number > failed_job_ || job.first > stop_order_) {
            // The chunk queued above may be what the writer waits for.
            if (wake_writer) {
                lock.unlock();
                writer_wake_.notify_one();
            }
            throw Stopped{};
        }
        if (has_room(worker, capacity)) {
            break;
        }
        // The writer may be holding on for a full block: it must write
        // what it has so that this worker gets room.
        ++workers_waiting_;
        wanted_[worker] = capacity;
        wake_writer_if_worth_it();
        wake_writer = false;
        worker_wakes_[worker].wait(lock);
        wanted_[worker] = 0;
        --workers_waiting_;
    }
    ChunkPointer chunk;
    if (capacity == settings_.chunk_size) {
        chunk = std::move(spare);
        if (!chunk && !free_.empty()) {
            chunk = std::move(free_.back());
            free_.pop_back();
        }
    }
    lock.unlock();
    if (wake_writer) {
        writer_wake_.notify_one();
    }
    if (!chunk) {
        chunk = std::make_unique<Chunk>();
        // Lines that go out one by one touch little of a buffer before it
        // is written, and a huge page would make each buffer 2 MiB of
        // memory at once.
        const bool pooled = capacity == settings_.chunk_size && !settings_.line_buffered;
        chunk->data = pooled ? buffers_.take() : own_text_memory(capacity);
        chunk->capacity = capacity;
    }
    chunk->size = 0;
    chunk->line_ends.clear();
    chunk->job = job.number;
    chunk->reaches_order = job.last;
    chunk->ends_job = false;
    chunk->worker = worker;
    return chunk;
}

void ChunkQueue::push(ChunkPointer& chunk) {
    bool wake_writer = false;
    {
        const auto lock = lock_briefly(mutex_);
        queue_locked(chunk);
        wake_writer = writer_should_wake();
    }
    // Woken after the unlock, so that it does not wake into a held lock.
    if (wake_writer) {
        writer_wake_.notify_one();
    }
}

void ChunkQueue::fail(std::uint64_t job, std::exception_ptr failure) {
    {
        const auto lock = lock_briefly(mutex_);
        if (job < failed_job_) {
            failed_job_ = job;
            failure_ = std::move(failure);
        }
    }
    writer_wake_.notify_one();
    wake_every_worker();
}

void ChunkQueue::cancel() {
    {
        const auto lock = lock_briefly(mutex_);
        cancelled_ = true;
    }
    wake_every_worker();
}

std::int64_t ChunkQueue::made_orders_end(std::int64_t otherwise) const {
    const std::uint64_t head = head_.load(std::memory_order_relaxed);
    std::int64_t end = otherwise;
    for (std::uint64_t job = head; job < frontier_; ++job) {
        const Chunk& last = *queued_[static_cast<std::size_t>(job - head)].back();
        if (ends_at_order_boundary(last)) {
            end = last.last_order;
        }
    }
    return end;
}

void ChunkQueue::workers_with_room(std::vector<unsigned>& wake) const {
    // Only the waiting workers that have room now are woken, and no more of
    // them than the shared room holds: the others would only wake to sleep
    // again. One that is passed over is woken by a later batch, at the
    // latest by the one that writes the last of its own chunks.
    wake.clear();
    std::size_t promised = 0;
    for (unsigned worker = 0; workers_waiting_ > 0 && worker < wanted_.size(); ++worker) {
        if (wanted_[worker] > 0 && has_room(worker, wanted_[worker], promised)) {
            wake.push_back(worker);
            promised += wanted_[worker];
        }
    }
}

void ChunkQueue::wake_workers(const std::vector<unsigned>& wake) {
    for (const unsigned worker : wake) {
        worker_wakes_[worker].notify_all();
    }
}

void ChunkQueue::advance_frontier() {
    while (true) {
        const std::vector<ChunkPointer>* const found = find_job(frontier_);
        if (found == nullptr) {
            return;
        }
        const std::vector<ChunkPointer>& chunks = *found;
        for (; frontier_counted_ < chunks.size(); ++frontier_counted_) {
            ++ready_count_;
            ready_bytes_ += chunks[frontier_counted_]->size;
        }
        if (chunks.empty() || !chunks.back()->ends_job) {
            return;
        }
        ++frontier_;
        frontier_counted_ = 0;
    }
}

void ChunkQueue::queue_locked(ChunkPointer& chunk) {
    const std::size_t held = footprint(*chunk);
    const unsigned worker = chunk->worker;
    const std::uint64_t job = chunk->job;
    queued_job(job).push_back(std::move(chunk));
    queued_by_worker_[worker] += held;
    queued_in_all_ += held;
    if (job == frontier_) {
        advance_frontier();
    }
}

std::vector<ChunkPointer>& ChunkQueue::queued_job(std::uint64_t job) {
    const std::uint64_t head = head_.load(std::memory_order_relaxed);
    assert(job >= head);
    const auto index = static_cast<std::size_t>(job - head);
    if (queued_.size() <= index) {
        queued_.resize(index + 1);
    }
    return queued_[index];
}

} // namespace abelian
