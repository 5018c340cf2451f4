/// @file pipeline.cpp
/// @brief Jobs of consecutive orders, chunks of text, one writer.

#include "pipeline/pipeline.hpp"

#include <time.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cassert>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace abelian {

ReportWriteError::ReportWriteError(int error)
    : std::runtime_error(std::generic_category().message(error)), error_(error) {}

namespace {

/// A run of consecutive whole orders, or some of the types of one order;
/// numbered in the order its text is written.
struct Job {
    std::uint64_t number = 0;
    std::int64_t first = 0;
    std::int64_t last = 0;
    std::uint32_t first_type = 0;
    std::uint32_t end_type = OrderPart::all_types;
    /// The last order whose text is complete once this job's is written.
    std::int64_t completes = 0;
};

/// Text of one job, or part of it: in a buffer of the chunk size from the
/// pool, or, for little text, in a copy of its own, so that a job that
/// writes little does not hold a whole buffer while it waits in the queue.
struct Chunk {
    std::unique_ptr<char[]> data;
    /// The bytes `data` holds: the chunk size, or more for a long line.
    std::size_t capacity = 0;
    std::vector<char> copy;
    std::size_t size = 0;
    /// With line buffering: the offset just past every newline.
    std::vector<std::uint32_t> line_ends;
    std::uint64_t job = 0;
    bool ends_job = false;
    unsigned worker = 0;
    /// For the last chunk of a job: its last order, and its types.
    std::int64_t last_order = 0;
    std::uint64_t types = 0;
};
using ChunkPointer = std::unique_ptr<Chunk>;

const char* text_of(const Chunk& chunk) {
    return chunk.data ? chunk.data.get() : chunk.copy.data();
}

/// Tells the processor that this thread waits in a loop.
inline void spin_pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

/// Locks, trying a while before sleeping: every hold of the pipeline's
/// locks is a few hundred instructions, far less than a sleep and a wake-up
/// through the kernel, which on a virtual machine cost many microseconds.
void relock_briefly(std::unique_lock<std::mutex>& lock) {
    constexpr int attempts = 128;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        if (lock.try_lock()) {
            return;
        }
        spin_pause();
    }
    lock.lock();
}

std::unique_lock<std::mutex> lock_briefly(std::mutex& mutex) {
    std::unique_lock lock(mutex, std::defer_lock);
    relock_briefly(lock);
    return lock;
}

/// Thrown inside a worker when the run has no use for its work any more.
struct Stopped {};

/// Chunks joined into one write without line buffering: up to this many,
/// and about a block of text.
constexpr std::size_t largest_batch = 64;
constexpr std::size_t block_size = std::size_t{1} << 20;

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

/// What the workers and the writer share.
class Pipeline {
public:
    Pipeline(std::int32_t first, std::int32_t last, const PipelineSettings& settings)
        : settings_(settings), next_order_(first), last_order_(last), all_planned_(first > last) {}

    void add_worker() {
        queued_by_worker_.push_back(0);
        wanted_.push_back(0);
        worker_wakes_.emplace_back();
    }

    /// The memory a queued chunk holds. A copy counts its bookkeeping too:
    /// a job that writes a few bytes still costs a chunk and the
    /// allocator's share of it, and thousands of them may wait behind a
    /// slow job.
    [[nodiscard]] static std::size_t footprint(const Chunk& chunk) {
        if (chunk.data) {
            return chunk.capacity;
        }
        constexpr std::size_t bookkeeping = sizeof(Chunk) + 64;
        return chunk.copy.capacity() + chunk.line_ends.capacity() * sizeof(std::uint32_t) + bookkeeping;
    }

    /// The next job, or false when there is none (or no more is wanted).
    /// Jobs are planned under a lock of their own, so that taking one does
    /// not wait for the writer; the writer learns the number of jobs only
    /// with the last, since until then it has no use for it.
    bool take_job(Job& job) {
        const auto plan = lock_briefly(planner_mutex_);
        job.number = jobs_planned_;
        if (cancelled_.load() || next_order_ > last_order_ || jobs_planned_ > failed_job_.load()) {
            return false;
        }
        // The number is taken before the plan, so that no other job gets it
        // should planning fail.
        ++jobs_planned_;
        plan_job(job);
        if (next_order_ > last_order_) {
            const auto lock = lock_briefly(mutex_);
            jobs_taken_ = jobs_planned_;
            all_planned_ = true;
        }
        return true;
    }

    /// The orders (or types of one order) of the next job: whole orders
    /// whose estimates add up to about a job's text, up to the next one
    /// that is cut. A job's text should be enough to make the hand-over
    /// cheap and little enough that no job holds up the others for long.
    void plan_job(Job& job) {
        if (estimate(next_order_).types > 0) {
            cut_next_order(job);
            return;
        }
        job.first = next_order_;
        job.first_type = 0;
        job.end_type = OrderPart::all_types;
        constexpr std::int64_t most_orders = std::int64_t{1} << 16;
        const std::int64_t limit = std::min<std::int64_t>(last_order_, next_order_ + most_orders - 1);
        std::int64_t last = next_order_;
        double bytes = estimate(last).bytes;
        while (last < limit && bytes < settings_.job_bytes && estimate(last + 1).types == 0) {
            ++last;
            bytes += estimate(last).bytes;
        }
        job.last = last;
        job.completes = last;
        next_order_ = last + 1;
    }

    /// An empty chunk for `worker`, once its queued chunks leave room for
    /// one more: `spare` if it has one, else one from the pool; a chunk of
    /// more than the chunk size, for a long line, is made afresh. The chunk
    /// in `filled` is queued first, under the same hold of the lock, and
    /// taken from it once it is queued.
    ChunkPointer acquire(unsigned worker, std::uint64_t job, ChunkPointer spare = nullptr,
                         std::size_t capacity = 0, ChunkPointer* filled = nullptr) {
        capacity = std::max(capacity, settings_.chunk_size);
        auto lock = lock_briefly(mutex_);
        bool wake_writer = false;
        if (filled != nullptr) {
            queue_locked(*filled);
            wake_writer = writer_should_wake();
        }
        while (true) {
            if (cancelled_ || job > failed_job_) {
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
            chunk->data = std::make_unique_for_overwrite<char[]>(capacity);
            chunk->capacity = capacity;
        }
        chunk->size = 0;
        chunk->line_ends.clear();
        chunk->job = job;
        chunk->ends_job = false;
        chunk->worker = worker;
        return chunk;
    }

    /// Queues `chunk`, taking it only once it is queued.
    void push(ChunkPointer& chunk) {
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

    /// A worker failed in `job`: the text before it is still written.
    void fail(std::uint64_t job, std::exception_ptr failure) {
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

    /// Nothing more will be written: every worker stops at its next chunk.
    void cancel() {
        {
            const auto lock = lock_briefly(mutex_);
            cancelled_ = true;
        }
        wake_every_worker();
    }

    /// True when the writer waits for the text of `job`, so that a line
    /// finished now is worth handing on at once.
    [[nodiscard]] bool writer_waits_for(std::uint64_t job) const {
        return writer_waiting_.load(std::memory_order_relaxed) &&
               head_.load(std::memory_order_relaxed) == job;
    }

    /// Writes every chunk in job order until the last job, or a failure.
    void write_everything(const ReportWriter& writer);

    /// Counts the chunks of the frontier job that were not counted yet as
    /// ready for the writer, and moves the frontier past every job whose
    /// last chunk is queued.
    void advance_frontier() {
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

    [[nodiscard]] bool all_jobs_ready() const { return all_planned_ && frontier_ == jobs_taken_; }

    /// Whether the writer has something to do: ready text worth a write (a
    /// line, or a block, or whatever there is once a worker waits for room
    /// or nothing more will come), or the end of the run or its failure.
    [[nodiscard]] bool writer_has_work() const {
        const std::uint64_t head = head_.load(std::memory_order_relaxed);
        if (ready_count_ > 0) {
            return settings_.line_buffered || ready_bytes_ >= block_size || workers_waiting_ > 0 ||
                   all_jobs_ready() || frontier_ >= failed_job_;
        }
        return head == failed_job_ || (all_planned_ && head == jobs_taken_);
    }

    void wake_every_worker() {
        for (std::condition_variable& wake : worker_wakes_) {
            wake.notify_all();
        }
    }

    [[nodiscard]] bool writer_should_wake() const {
        return writer_waiting_.load(std::memory_order_relaxed) && writer_has_work();
    }

    void wake_writer_if_worth_it() {
        if (writer_should_wake()) {
            writer_wake_.notify_one();
        }
    }

    /// Moves the chunks ready to be written next, from the `taken`-th of
    /// `job` on, into `batch`; returns how many of the last job it took
    /// from are taken now.
    std::size_t take_batch(std::uint64_t job, std::size_t taken, std::vector<ChunkPointer>& batch);

    /// After a batch is written: returns its buffers to the pool, leaving
    /// the copies to be freed, moves past the jobs that it ended, and lists
    /// in `wake` the workers that may now have room.
    void finish_batch(std::vector<ChunkPointer>& batch, std::vector<unsigned>& wake);

    void wake_workers(const std::vector<unsigned>& wake);

private:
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
    void queue_locked(ChunkPointer& chunk) {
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

    /// The chunks of `job`, which is not written yet, making its place.
    std::vector<ChunkPointer>& queued_job(std::uint64_t job) {
        const std::uint64_t head = head_.load(std::memory_order_relaxed);
        assert(job >= head);
        const auto index = static_cast<std::size_t>(job - head);
        if (queued_.size() <= index) {
            queued_.resize(index + 1);
        }
        return queued_[index];
    }

    /// The chunks queued for `job`, or null when it has no place yet.
    std::vector<ChunkPointer>* find_job(std::uint64_t job) {
        const std::uint64_t head = head_.load(std::memory_order_relaxed);
        if (job < head || job - head >= queued_.size()) {
            return nullptr;
        }
        return &queued_[static_cast<std::size_t>(job - head)];
    }

    /// The estimate of order n, asked once per order; an order that one
    /// job holds whole is not cut.
    const OrderEstimate& estimate(std::int64_t n) {
        if (n != asked_order_) {
            asked_order_ = n;
            if (settings_.estimate) {
                asked_ = settings_.estimate(static_cast<std::int32_t>(n));
            } else {
                asked_ = OrderEstimate{14.0 * std::sqrt(static_cast<double>(n)) + 1.0};
            }
            if (asked_.types_per_job == 0 || asked_.types <= asked_.types_per_job) {
                asked_.types = 0;
            }
        }
        return asked_;
    }

    /// The next types of the order being cut.
    void cut_next_order(Job& job) {
        const OrderEstimate& order = estimate(next_order_);
        const std::uint32_t types = order.types;
        job.first = next_order_;
        job.last = next_order_;
        job.first_type = next_type_;
        job.end_type = next_type_ + std::min(types - next_type_, order.types_per_job);
        next_type_ = job.end_type;
        if (next_type_ == types) {
            // The last job takes every type left, should the order have
            // more than its estimate says.
            job.end_type = OrderPart::all_types;
            next_type_ = 0;
            job.completes = next_order_;
            ++next_order_;
        } else {
            job.completes = next_order_ - 1;
        }
    }

    const PipelineSettings settings_;
    std::mutex mutex_;
    std::condition_variable writer_wake_;
    /// Where each worker waits for room: woken when its own chunks are
    /// written, or when the run ends for it.
    std::deque<std::condition_variable> worker_wakes_;
    // The planner's, under `planner_mutex_`.
    std::mutex planner_mutex_;
    std::int64_t next_order_;
    const std::int64_t last_order_;
    std::uint32_t next_type_ = 0; ///< in the order being cut
    std::int64_t asked_order_ = -1;
    OrderEstimate asked_;
    std::uint64_t jobs_planned_ = 0;
    // What the writer knows of the plan, under `mutex_`.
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
    // Read without the lock by the workers' hand-over test.
    std::atomic<std::uint64_t> head_{0};
    std::atomic<bool> writer_waiting_{false};
};

void Pipeline::write_everything(const ReportWriter& writer) {
    std::vector<ChunkPointer> batch;
    batch.reserve(largest_batch);
    std::vector<unsigned> wake; // the workers that have room again
    auto lock = lock_briefly(mutex_);
    std::size_t taken_from_job = 0; // chunks of the head job written so far
    while (true) {
        if (!writer_has_work()) {
            writer_waiting_.store(true, std::memory_order_relaxed);
            writer_wake_.wait(lock, [this] { return writer_has_work(); });
            writer_waiting_.store(false, std::memory_order_relaxed);
        }
        const std::uint64_t head = head_.load(std::memory_order_relaxed);
        taken_from_job = take_batch(head, taken_from_job, batch);
        if (!batch.empty()) {
            lock.unlock();
            const bool written = write_batch(writer, batch, settings_.line_buffered);
            const int error = errno;
            relock_briefly(lock);
            finish_batch(batch, wake);
            // Wakes and frees outside the lock, so that no worker waits on
            // the writer's calls into the kernel.
            lock.unlock();
            wake_workers(wake);
            batch.clear();
            if (!written) {
                cancel();
                throw ReportWriteError(error);
            }
            relock_briefly(lock);
            continue;
        }
        if (head == failed_job_) {
            std::exception_ptr failure = failure_;
            lock.unlock();
            cancel();
            std::rethrow_exception(failure);
        }
        if (all_planned_ && head == jobs_taken_) {
            return;
        }
    }
}

std::size_t Pipeline::take_batch(std::uint64_t job, std::size_t taken, std::vector<ChunkPointer>& batch) {
    // With line buffering the writer goes chunk by chunk, line by line;
    // otherwise it joins the chunks that are ready, in order, into one
    // write of about a block.
    const std::size_t most = settings_.line_buffered ? 1 : largest_batch;
    std::size_t bytes = 0;
    while (batch.size() < most && bytes < block_size) {
        std::vector<ChunkPointer>* const found = find_job(job);
        if (found == nullptr || taken == found->size()) {
            break;
        }
        ChunkPointer& chunk = (*found)[taken++];
        bytes += chunk->size;
        --ready_count_;
        ready_bytes_ -= chunk->size;
        if (chunk->ends_job) {
            ++job;
            taken = 0;
        }
        batch.push_back(std::move(chunk));
    }
    return taken;
}

void Pipeline::finish_batch(std::vector<ChunkPointer>& batch, std::vector<unsigned>& wake) {
    for (ChunkPointer& chunk : batch) {
        const std::size_t held = footprint(*chunk);
        queued_by_worker_[chunk->worker] -= held;
        queued_in_all_ -= held;
        if (chunk->ends_job) {
            const std::uint64_t head = head_.load(std::memory_order_relaxed);
            queued_.pop_front();
            head_.store(head + 1, std::memory_order_relaxed);
            if (settings_.on_written) {
                settings_.on_written(chunk->last_order, chunk->types);
            }
        }
        if (chunk->data && chunk->capacity == settings_.chunk_size) {
            free_.push_back(std::move(chunk));
        }
    }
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

void Pipeline::wake_workers(const std::vector<unsigned>& wake) {
    for (const unsigned worker : wake) {
        worker_wakes_[worker].notify_all();
    }
}

using Clock = std::chrono::steady_clock;
constexpr std::size_t hand_over_bytes = std::size_t{64} * 1024;
constexpr auto hand_over_delay = std::chrono::milliseconds(5);

/// Whether the text held since `start()` has waited the hand-over's delay,
/// asked at every line's end. The steady clock costs tens of nanoseconds a
/// reading on some machines, as much as the rest of a short line's keeping;
/// the kernel's coarse clock costs a few, and lags the steady clock by less
/// than its resolution. So while the coarse clock says that the wait falls
/// short of the delay by more than that resolution, the steady clock is
/// not read at all, and the answer is the same as if it were.
class HoldTimer {
public:
    void start() {
        coarse_start_ = coarse_nanoseconds();
        start_ = Clock::now();
    }

    [[nodiscard]] bool expired() const {
        return coarse_nanoseconds() - coarse_start_ >= certainly_short() &&
               Clock::now() - start_ >= hand_over_delay;
    }

private:
    static std::int64_t coarse_nanoseconds() {
#ifdef CLOCK_MONOTONIC_COARSE
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
        return std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
#else
        return 0;
#endif
    }

    /// A coarse wait below this is shorter than the delay; 0 where the
    /// coarse clock is missing or too coarse to tell.
    static std::int64_t certainly_short() {
        static const std::int64_t margin = [] {
            std::int64_t resolution = std::numeric_limits<std::int64_t>::max();
#ifdef CLOCK_MONOTONIC_COARSE
            timespec step{};
            if (clock_getres(CLOCK_MONOTONIC_COARSE, &step) == 0) {
                resolution = std::int64_t{step.tv_sec} * 1'000'000'000 + step.tv_nsec;
            }
#endif
            const std::int64_t delay = std::chrono::nanoseconds(hand_over_delay).count();
            return resolution < delay ? delay - resolution : 0;
        }();
        return margin;
    }

    std::int64_t coarse_start_ = 0;
    Clock::time_point start_;
};

/// A worker's text sink: the window is the chunk being filled.
class WorkerText {
public:
    WorkerText(Pipeline& pipeline, unsigned worker, const PipelineSettings& settings)
        : pipeline_(pipeline), worker_(worker), settings_(settings) {
        sink_.owner = this;
        sink_.refill = &WorkerText::refill;
        sink_.line_ended = &WorkerText::line_ended;
    }

    [[nodiscard]] TextSink& sink() { return sink_; }

    void begin_job(std::uint64_t job) {
        blame(job);
        start_chunk(pipeline_.acquire(worker_, job, std::move(spare_)), 0);
    }

    /// Makes `job` the one to blame for a failure before it begins.
    void blame(std::uint64_t job) {
        job_ = job;
        has_job_ = true;
    }

    /// Whether `job()` is a job this worker took.
    [[nodiscard]] bool has_job() const { return has_job_; }

    /// Queues the job's last chunk and, when there is a next job, starts
    /// it in the same hand-over: most jobs fill less than one chunk.
    void end_job(std::int64_t last_order, std::uint64_t types, const Job* next) {
        chunk_->size = used();
        chunk_->ends_job = true;
        chunk_->last_order = last_order;
        chunk_->types = types;
        last_ = outgoing(chunk_);
        if (next == nullptr) {
            pipeline_.push(last_);
            return;
        }
        ChunkPointer chunk;
        try {
            chunk = pipeline_.acquire(worker_, next->number, std::move(spare_), 0, &last_);
        } catch (...) {
            if (!last_) {
                job_ = next->number; // the last chunk went: this job is done
            }
            throw;
        }
        job_ = next->number;
        start_chunk(std::move(chunk), 0);
    }

    /// The job that this worker is making: the one to blame for a failure.
    [[nodiscard]] std::uint64_t job() const { return job_; }

    /// Queues the complete lines of the job that failed; the rest of it is
    /// lost. Its chunks never end the job, which failed.
    void give_up() {
        if (last_) {
            // Its complete lines: up to its last newline.
            const char* const text = text_of(*last_);
            std::size_t size = last_->size;
            while (size > 0 && text[size - 1] != '\n') {
                --size;
            }
            last_->size = size;
            last_->ends_job = false;
            pipeline_.push(last_);
        }
        if (chunk_) {
            chunk_->size = static_cast<std::size_t>(sink_.line_start - chunk_->data.get());
            chunk_->ends_job = false;
            pipeline_.push(chunk_);
        }
    }

private:
    /// Queues a filled chunk.
    void queue(ChunkPointer& chunk) {
        last_ = outgoing(chunk);
        pipeline_.push(last_);
    }

    /// What goes to the queue for a filled chunk, taken from `chunk`: the
    /// chunk, or for little text a copy, and then the buffer stays with
    /// this worker for its next chunk. Should the copy fail, `chunk` stays.
    ChunkPointer outgoing(ChunkPointer& chunk) {
        if (chunk->size > settings_.chunk_size / 4) {
            return std::move(chunk);
        }
        auto copy = std::make_unique<Chunk>();
        copy->copy.assign(chunk->data.get(), chunk->data.get() + chunk->size);
        copy->size = chunk->size;
        copy->line_ends.swap(chunk->line_ends);
        copy->job = chunk->job;
        copy->ends_job = chunk->ends_job;
        copy->worker = chunk->worker;
        copy->last_order = chunk->last_order;
        copy->types = chunk->types;
        spare_ = std::move(chunk);
        return copy;
    }

    [[nodiscard]] std::size_t used() const {
        return static_cast<std::size_t>(sink_.cursor - chunk_->data.get());
    }

    /// Makes `chunk` the window, holding `carried` bytes already.
    void start_chunk(ChunkPointer chunk, std::size_t carried) {
        chunk_ = std::move(chunk);
        if (settings_.line_buffered) {
            chunk_started_.start();
        }
        char* const begin = chunk_->data.get();
        sink_.cursor = begin + carried;
        sink_.limit = begin + chunk_->capacity;
        sink_.line_start = begin;
    }

    static void refill(void* owner, TextSink& sink, std::size_t needed) {
        auto& self = *static_cast<WorkerText*>(owner);
        const PipelineSettings& settings = self.settings_;
        char* const begin = self.chunk_->data.get();
        // A line moves whole to the next chunk when it fits there, so that
        // chunks end at the end of a line: a line that began in this chunk,
        // or one that fills it alone and fits a larger chunk. Only a line
        // longer than a block is cut.
        const auto partial = static_cast<std::size_t>(sink.cursor - sink.line_start);
        const std::size_t line = partial + needed;
        const std::size_t largest_line = std::max(settings.chunk_size, block_size);
        const bool began_here = sink.line_start > begin;
        if (line <= largest_line && (began_here || self.chunk_->capacity < line)) {
            const std::size_t capacity = line <= settings.chunk_size ? settings.chunk_size : largest_line;
            ChunkPointer spare = capacity == settings.chunk_size ? std::move(self.spare_) : nullptr;
            ChunkPointer next = self.pipeline_.acquire(self.worker_, self.job_, std::move(spare), capacity);
            std::memcpy(next->data.get(), sink.line_start, partial);
            if (began_here) {
                self.chunk_->size = static_cast<std::size_t>(sink.line_start - begin);
                self.queue(self.chunk_);
            } else if (self.chunk_->capacity == settings.chunk_size && !self.spare_) {
                // It held only this line, which now lives in the next chunk.
                self.spare_ = std::move(self.chunk_);
            }
            self.start_chunk(std::move(next), partial);
            return;
        }
        ChunkPointer next = self.pipeline_.acquire(self.worker_, self.job_, std::move(self.spare_));
        self.chunk_->size = self.used();
        self.queue(self.chunk_);
        self.start_chunk(std::move(next), 0);
    }

    static void line_ended(void* owner, TextSink& /*sink*/) {
        auto& self = *static_cast<WorkerText*>(owner);
        if (!self.settings_.line_buffered) {
            return;
        }
        self.chunk_->line_ends.push_back(static_cast<std::uint32_t>(self.used()));
        // While the writer waits, the lines so far go to it once they are
        // worth a hand-over, or once they have waited long enough for a
        // reader to notice; one line at a time would make every line a
        // round trip between the threads.
        if (self.pipeline_.writer_waits_for(self.job_) &&
            (self.used() >= hand_over_bytes || self.chunk_started_.expired())) {
            self.chunk_->size = self.used();
            ChunkPointer next = self.pipeline_.acquire(self.worker_, self.job_, std::move(self.spare_));
            self.queue(self.chunk_);
            self.start_chunk(std::move(next), 0);
        }
    }

    Pipeline& pipeline_;
    unsigned worker_;
    const PipelineSettings& settings_;
    TextSink sink_;
    ChunkPointer chunk_;
    /// A filled chunk, between its making and its queueing.
    ChunkPointer last_;
    /// A buffer whose text went to the queue as a copy, for the next chunk.
    ChunkPointer spare_;
    std::uint64_t job_ = 0;
    bool has_job_ = false;
    HoldTimer chunk_started_;
};

void run_worker(Pipeline& pipeline, unsigned worker, const OrderTextMaker& make_text,
                const PipelineSettings& settings) {
    WorkerText text(pipeline, worker, settings);
    Job job;
    try {
        if (!pipeline.take_job(job)) {
            return;
        }
        const OrderText write_order = make_text();
        text.begin_job(job.number);
        while (true) {
            std::uint64_t types = 0;
            for (std::int64_t n = job.first; n <= job.last; ++n) {
                types +=
                    write_order({static_cast<std::int32_t>(n), job.first_type, job.end_type}, text.sink());
            }
            Job next;
            const bool more = pipeline.take_job(next);
            text.end_job(job.completes, types, more ? &next : nullptr);
            if (!more) {
                break;
            }
            job = next;
        }
    } catch (const Stopped&) {
    } catch (...) {
        // A failure before the first job begins (planning it, making the
        // worker's text) belongs to that job, whose number is set even when
        // planning it fails.
        if (!text.has_job()) {
            text.blame(job.number);
        }
        try {
            text.give_up();
        } catch (...) {
            // Nothing more is wanted, or there is no memory for it: the
            // lines are lost, and the failure is still told.
        }
        pipeline.fail(text.job(), std::current_exception());
    }
}

/// The text sink of a run without workers: full buffers go to the writer
/// whole, or with line buffering line by line, each line in a call of its
/// own. The lines are held until they are worth the calls, as a worker's
/// are: computing a batch of lines and then writing it keeps the caches warm
/// for each, where a system call after every line would empty them.
class DirectText {
public:
    DirectText(const ReportWriter& writer, const PipelineSettings& settings)
        : writer_(writer),
          settings_(settings),
          capacity_(std::max(settings.chunk_size, block_size)),
          buffer_(std::make_unique_for_overwrite<char[]>(capacity_)) {
        sink_.owner = this;
        sink_.refill = &DirectText::refill;
        sink_.line_ended = &DirectText::line_ended;
        reset(0);
    }

    [[nodiscard]] TextSink& sink() { return sink_; }

    void finish() { write_out(sink_.cursor); }

    /// Writes the complete lines not written yet, after a failure.
    void write_complete_lines() { write_out(sink_.line_start); }

private:
    void reset(std::size_t carried) {
        sink_.cursor = buffer_.get() + carried;
        sink_.limit = buffer_.get() + capacity_;
        sink_.line_start = buffer_.get();
    }

    void write_piece(const char* from, const char* to) {
        // writev only reads the pieces; iovec simply has no const member.
        const iovec piece{const_cast<char*>(from), static_cast<std::size_t>(to - from)};
        if (to > from && !writer_(std::span<const iovec>(&piece, 1))) {
            throw ReportWriteError(errno);
        }
    }

    /// Writes the buffer up to `end`: the lines held, each on its own, and
    /// then what follows the last of them.
    void write_out(const char* end) {
        const char* from = buffer_.get();
        for (const std::uint32_t line_end : held_line_ends_) {
            write_piece(from, buffer_.get() + line_end);
            from = buffer_.get() + line_end;
        }
        held_line_ends_.clear();
        write_piece(from, end);
    }

    static void refill(void* owner, TextSink& sink, std::size_t needed) {
        auto& self = *static_cast<DirectText*>(owner);
        char* const begin = self.buffer_.get();
        const auto partial = static_cast<std::size_t>(sink.cursor - sink.line_start);
        if (sink.line_start > begin && partial + needed <= self.capacity_) {
            self.write_out(sink.line_start);
            std::memmove(begin, sink.line_start, partial);
            self.reset(partial);
        } else {
            self.write_out(sink.cursor);
            self.reset(0);
        }
    }

    static void line_ended(void* owner, TextSink& sink) {
        auto& self = *static_cast<DirectText*>(owner);
        if (!self.settings_.line_buffered) {
            return;
        }
        const auto used = static_cast<std::size_t>(sink.cursor - self.buffer_.get());
        if (self.held_line_ends_.empty()) {
            self.first_held_.start();
        }
        self.held_line_ends_.push_back(static_cast<std::uint32_t>(used));
        if (used >= hand_over_bytes || self.first_held_.expired()) {
            self.write_out(sink.cursor);
            self.reset(0);
        }
    }

    const ReportWriter& writer_;
    const PipelineSettings& settings_;
    /// A block at least, so that every line up to a block's length is
    /// written whole.
    std::size_t capacity_;
    std::unique_ptr<char[]> buffer_;
    TextSink sink_;
    /// With line buffering, the ends of the complete lines not yet written.
    std::vector<std::uint32_t> held_line_ends_;
    HoldTimer first_held_;
};

void write_directly(std::int32_t first, std::int32_t last, const OrderTextMaker& make_text,
                    const ReportWriter& writer, const PipelineSettings& settings) {
    DirectText text(writer, settings);
    try {
        const OrderText write_order = make_text();
        for (std::int64_t n = first; n <= last; ++n) {
            const std::size_t types = write_order({static_cast<std::int32_t>(n)}, text.sink());
            if (settings.on_written) {
                // The order's text may still wait in the buffer, also with
                // line buffering: what this tells runs a little ahead of
                // the output.
                settings.on_written(n, types);
            }
        }
    } catch (const ReportWriteError&) {
        throw;
    } catch (...) {
        // The lines finished before the failure go out all the same.
        text.write_complete_lines();
        throw;
    }
    text.finish();
}

} // namespace

void write_report(std::int32_t first, std::int32_t last, const OrderTextMaker& make_text,
                  const ReportWriter& writer, const PipelineSettings& settings) {
    PipelineSettings usable = settings;
    usable.chunk_size = std::max(usable.chunk_size, 4 * TextSink::largest_reserve);
    usable.chunks_per_worker = std::max<std::size_t>(usable.chunks_per_worker, 1);
    if (usable.workers == 0) {
        write_directly(first, last, make_text, writer, usable);
        return;
    }
    Pipeline pipeline(first, last, usable);
    std::vector<std::jthread> workers;
    for (unsigned w = 0; w < usable.workers; ++w) {
        pipeline.add_worker();
    }
    try {
        for (unsigned w = 0; w < usable.workers; ++w) {
            workers.emplace_back(run_worker, std::ref(pipeline), w, std::cref(make_text), std::cref(usable));
        }
    } catch (const std::system_error&) {
        // Fewer threads than asked for; with none, this one does it all.
        if (workers.empty()) {
            write_directly(first, last, make_text, writer, usable);
            return;
        }
    }
    // The workers are joined when `workers` goes, also when writing fails.
    pipeline.write_everything(writer);
}

} // namespace abelian
