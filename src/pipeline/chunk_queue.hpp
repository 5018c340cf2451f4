/// @file chunk_queue.hpp
/// @brief The chunks on their way from the workers to the writer, in job
///        order, and the room that keeps each worker a few chunks ahead.
#pragma once

#include "pipeline/chunk.hpp"
#include "pipeline/job_planner.hpp"
#include "pipeline/locking.hpp"
#include "pipeline/settings.hpp"
#include "pipeline/text_buffers.hpp"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <limits>
#include <mutex>
#include <utility>
#include <vector>

namespace abelian {

/// Thrown inside a worker when the run has no use for its work any more.
struct Stopped {};

/// What the workers, the planner and the writer share: the chunks queued
/// for every job not yet written, the frontier up to which they are ready,
/// the room of every worker, and the failure, stop or end of the run. Its
/// lock is held for a few hundred instructions at a time; what the writer
/// does under it, it does through the calls below marked "the lock is
/// held".
class ChunkQueue {
public:
    /// `settings` gives the sizes of chunks and rooms, and outlives this;
    /// `all_planned` is true for a run without jobs.
    ChunkQueue(const PipelineSettings& settings, bool all_planned)
        : settings_(settings), buffers_(settings.chunk_size), all_planned_(all_planned) {}

    void add_worker() {
        queued_by_worker_.push_back(0);
        wanted_.push_back(0);
        worker_wakes_.emplace_back();
    }

    // The workers' side.

    /// An empty chunk of `job` for `worker`, once its queued chunks leave
    /// room for one more: `spare` if it has one, else one from the pool; a
    /// chunk of more than the chunk size, for a long line, is made afresh.
    /// The chunk in `filled` is queued first, under the same hold of the
    /// lock, and taken from it once it is queued. Throws `Stopped` when the
    /// run has no use for the job any more.
    ChunkPointer acquire(unsigned worker, const Job& job, ChunkPointer spare = nullptr,
                         std::size_t capacity = 0, ChunkPointer* filled = nullptr);

    /// Queues `chunk`, taking it only once it is queued.
    void push(ChunkPointer& chunk);

    /// A worker failed in `job`: the text before it is still written.
    void fail(std::uint64_t job, std::exception_ptr failure);

    /// True when the writer waits for the text of `job`, so that a line
    /// finished now is worth handing on at once.
    [[nodiscard]] bool writer_waits_for(std::uint64_t job) const {
        return writer_waiting_.load(std::memory_order_relaxed) &&
               head_.load(std::memory_order_relaxed) == job;
    }

    // The planner's side.

    /// Whether nothing more will be written.
    [[nodiscard]] bool cancelled() const { return cancelled_.load(); }

    /// Whether a job before `job` failed, so that `job` is not wanted.
    [[nodiscard]] bool failed_before(std::uint64_t job) const { return job > failed_job_.load(); }

    /// Whether the report stops before `order`, so that no job from it on
    /// is wanted.
    [[nodiscard]] bool stops_before(std::int64_t order) const { return order > stop_order_.load(); }

    /// The planner has planned the last job: there are `jobs` in all.
    void last_job_planned(std::uint64_t jobs) {
        const auto lock = lock_briefly(mutex_);
        jobs_taken_ = jobs;
        all_planned_ = true;
    }

    // The writer's side.

    /// The lock, which the writer lets go of around its writes.
    [[nodiscard]] std::unique_lock<std::mutex> writer_lock() { return lock_briefly(mutex_); }

    /// Waits until the writer has something to do; the lock is held.
    void wait_for_work(std::unique_lock<std::mutex>& lock) {
        if (!writer_has_work()) {
            writer_waiting_.store(true, std::memory_order_relaxed);
            writer_wake_.wait(lock, [this] { return writer_has_work(); });
            writer_waiting_.store(false, std::memory_order_relaxed);
        }
    }

    /// The job that the writer writes next.
    [[nodiscard]] std::uint64_t head_job() const { return head_.load(std::memory_order_relaxed); }

    /// Takes the `index`-th chunk of `job` from the ready ones, or null when
    /// it is not queued yet; the lock is held.
    ChunkPointer take_ready(std::uint64_t job, std::size_t index) {
        std::vector<ChunkPointer>* const found = find_job(job);
        if (found == nullptr || index == found->size()) {
            return nullptr;
        }
        ChunkPointer chunk = std::move((*found)[index]);
        --ready_count_;
        ready_bytes_ -= chunk->size;
        return chunk;
    }

    /// A chunk is written: the room it held is free; the lock is held.
    void release(const Chunk& chunk) {
        const std::size_t held = footprint(chunk);
        queued_by_worker_[chunk.worker] -= held;
        queued_in_all_ -= held;
    }

    /// The head job is written: the writer moves on to the next; the lock
    /// is held.
    void pop_head() {
        const std::uint64_t head = head_.load(std::memory_order_relaxed);
        queued_.pop_front();
        head_.store(head + 1, std::memory_order_relaxed);
    }

    /// Keeps a written chunk's buffer for the next chunk; the lock is held.
    void recycle(ChunkPointer chunk) { free_.push_back(std::move(chunk)); }

    /// Lists in `wake` the waiting workers that have room now; the lock is
    /// held.
    void workers_with_room(std::vector<unsigned>& wake) const;

    void wake_workers(const std::vector<unsigned>& wake);

    /// Whether the job `head` failed; the lock is held.
    [[nodiscard]] bool failed_at(std::uint64_t head) const { return head == failed_job_; }

    /// What the failed job threw; the lock is held.
    [[nodiscard]] std::exception_ptr failure() const { return failure_; }

    /// Whether every job before `head` is written and there are no more;
    /// the lock is held.
    [[nodiscard]] bool finished(std::uint64_t head) const { return all_planned_ && head == jobs_taken_; }

    /// Nothing more will be written: every worker stops at its next chunk.
    void cancel();

    // A requested stop, found by the writer.

    /// Wakes the writer, should it sleep, to see a stop requested since.
    void wake_writer_for_stop() {
        { const auto lock = lock_briefly(mutex_); }
        writer_wake_.notify_one();
    }

    /// Whether a stop is requested and the writer has not yet said where
    /// the report ends.
    [[nodiscard]] bool stop_pending() const {
        return settings_.stop != nullptr && !stopping() && settings_.stop->requested();
    }

    [[nodiscard]] bool stopping() const { return stop_order_.load(std::memory_order_relaxed) != no_stop; }

    /// The report ends after `order`: the jobs that begin after it are not
    /// wanted, and the workers that make them stop at their next chunk. The
    /// lock is held; the workers are woken once it is let go.
    void stop_after(std::int64_t order) { stop_order_.store(order); }

    void wake_every_worker() {
        for (std::condition_variable& wake : worker_wakes_) {
            wake.notify_all();
        }
    }

    /// The last order completed by the jobs from the head on whose chunks
    /// are all queued, at the end of one that ends at an order boundary, or
    /// `otherwise` when there is none: the orders made already. The lock is
    /// held, and none of their chunks is taken.
    [[nodiscard]] std::int64_t made_orders_end(std::int64_t otherwise) const;

private:
    /// Counts the chunks of the frontier job that were not counted yet as
    /// ready for the writer, and moves the frontier past every job whose
    /// last chunk is queued.
    void advance_frontier();

    [[nodiscard]] bool all_jobs_ready() const { return all_planned_ && frontier_ == jobs_taken_; }

    /// Whether the writer has something to do: ready text worth a write (a
    /// line, or a block, or whatever there is once a worker waits for room,
    /// nothing more will come or the run stops), or the end of the run, its
    /// failure, or a stop to find the end of.
    [[nodiscard]] bool writer_has_work() const {
        const std::uint64_t head = head_.load(std::memory_order_relaxed);
        if (ready_count_ > 0) {
            return settings_.line_buffered || ready_bytes_ >= block_size || workers_waiting_ > 0 ||
                   all_jobs_ready() || frontier_ >= failed_job_ || stopping() || stop_pending();
        }
        return head == failed_job_ || (all_planned_ && head == jobs_taken_) || stop_pending();
    }

    [[nodiscard]] bool writer_should_wake() const {
        return writer_waiting_.load(std::memory_order_relaxed) && writer_has_work();
    }

    void wake_writer_if_worth_it() {
        if (writer_should_wake()) {
            writer_wake_.notify_one();
        }
    }

    /// Whether `worker` may take a chunk of `capacity` bytes. A worker with
    /// nothing queued always may: the worker of the job that the writer
    /// waits for has either nothing queued or only text that the writer can
    /// write, so the run always moves on.
    [[nodiscard]] bool has_room(unsigned worker, std::size_t capacity, std::size_t promised = 0) const {
        const std::size_t own = queued_by_worker_[worker];
        const std::size_t own_budget = settings_.chunks_per_worker * settings_.chunk_size;
        const std::size_t shared_budget = settings_.chunks_in_all * settings_.chunk_size;
        return own == 0 || (own + capacity <= own_budget &&
                            (shared_budget == 0 || queued_in_all_ + promised + capacity <= shared_budget));
    }

    /// Queues a chunk for the writer, taking it from `chunk` only once it
    /// is queued; the lock is held.
    void queue_locked(ChunkPointer& chunk);

    /// The chunks of `job`, which is not written yet, making its place.
    std::vector<ChunkPointer>& queued_job(std::uint64_t job);

    /// The chunks queued for `job`, or null when it has no place yet.
    std::vector<ChunkPointer>* find_job(std::uint64_t job) {
        const std::uint64_t head = head_.load(std::memory_order_relaxed);
        if (job < head || job - head >= queued_.size()) {
            return nullptr;
        }
        return &queued_[static_cast<std::size_t>(job - head)];
    }

    const PipelineSettings& settings_;
    /// The memory of the chunks of the chunk size in a run in blocks: it
    /// goes after every chunk below, which may hold their text in it.
    TextBufferPool buffers_;
    std::mutex mutex_;
    std::condition_variable writer_wake_;
    /// Where each worker waits for room: woken when its own chunks are
    /// written, or when the run ends for it.
    std::deque<std::condition_variable> worker_wakes_;
    // What the writer knows of the plan, under the lock.
    std::uint64_t jobs_taken_ = 0;
    bool all_planned_;
    /// The chunks queued for every job from the head on, the job that the
    /// writer writes next: job j at j - head. A job's place is made when its
    /// first chunk comes and goes once it is written.
    std::deque<std::vector<ChunkPointer>> queued_;
    /// Every job before the frontier has all its chunks queued; the chunks
    /// up to it that the writer has not taken are ready, and counted here.
    std::uint64_t frontier_ = 0;
    std::size_t frontier_counted_ = 0;
    std::size_t ready_count_ = 0;
    std::size_t ready_bytes_ = 0;
    std::size_t workers_waiting_ = 0;
    /// The bytes that each waiting worker waits to have room for; 0 for a
    /// worker that does not wait.
    std::vector<std::size_t> wanted_;
    std::vector<std::size_t> queued_by_worker_;
    std::size_t queued_in_all_ = 0;
    std::vector<ChunkPointer> free_;
    // Written under the lock, read also by the planner without it.
    std::atomic<bool> cancelled_{false};
    std::atomic<std::uint64_t> failed_job_{std::numeric_limits<std::uint64_t>::max()};
    std::exception_ptr failure_;
    /// The last order of the report once a stop is found, written under
    /// the lock and read by the planner without it.
    static constexpr std::int64_t no_stop = std::numeric_limits<std::int64_t>::max();
    std::atomic<std::int64_t> stop_order_{no_stop};
    // Read without the lock by the workers' hand-over test.
    std::atomic<std::uint64_t> head_{0};
    std::atomic<bool> writer_waiting_{false};
};

} // namespace abelian
