/// @file type_stream.cpp
/// @brief The workers of a `TypeStream`, the plan of its jobs, and the
///        hand-over of their batches in order.

#include "values/type_stream.hpp"

#include "pipeline/job_planner.hpp"
#include "pipeline/range_report.hpp"
#include "values/block_cache.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace abelian {
namespace {

constexpr std::uint32_t whole_order = 0xFFFF'FFFF;

/// A run of consecutive orders, or the types [first_type, end_type) of one
/// order, and the batches of its types that the consumer has not taken.
struct TypeJob {
    std::int32_t first_order = 0;
    std::int32_t last_order = 0;
    std::uint32_t first_type = 0;
    std::uint32_t end_type = whole_order;

    std::deque<TypeBatch> batches;
    /// Every type has been handed over, or the worker failed.
    bool done = false;
    std::exception_ptr error;
};

/// The blocks of one worker: those it writes its types' codes into, kept
/// for reuse by it alone, and those its reader gave back, under the mutex,
/// which it takes into its cache whenever it hands a batch over.
struct WorkerBlocks {
    explicit WorkerBlocks(std::size_t kept_bytes) : cache(kept_bytes) {}
    BlockCache cache;
    std::vector<std::int32_t*> returned;
};

/// Every stream's blocks carry its serial number and the worker's index.
std::atomic<std::uint64_t> stream_serials{0};

constexpr unsigned worker_bits = 16;

} // namespace

struct TypeStream::State {
    State(std::int32_t first, std::int32_t last, const TypeStreamSettings& stream_settings)
        : settings(stream_settings),
          last_order(last),
          next_order(first),
          shapes(std::max(last, 2)),
          primes(prime_table_for(last)),
          serial(++stream_serials) {}

    void work(unsigned worker);
    bool plan_job(TypeJob& job);
    void run_job(TypeJob& job, TypeRecorder& recorder, TypeBatch& batch, WorkerBlocks& blocks);
    void take_returned(std::unique_lock<std::mutex>& lock, WorkerBlocks& blocks);
    void route_block(std::int32_t* block);
    bool hand_over(std::unique_lock<std::mutex>& lock, TypeJob& job, TypeBatch& batch);
    bool wait_for_room(std::unique_lock<std::mutex>& lock, const TypeJob& job);
    void finish_job(TypeJob& job, TypeBatch& batch, std::exception_ptr error);
    void keep_spare(TypeBatch& batch);
    TypeBatch take_spare();
    void tell_consumer();
    void tell_workers();
    [[nodiscard]] double type_weight(std::int32_t n);

    const TypeStreamSettings settings;
    const std::int32_t last_order;

    // The plan, under the mutex: where the next job starts.
    std::int64_t next_order;
    std::uint32_t next_type = 0;
    OrderShapes shapes;
    /// Set once a job has failed, or a worker before taking any: no more
    /// jobs are planned.
    bool failed = false;
    /// Why a worker failed before taking a job.
    std::exception_ptr start_error;

    const PrimeTable primes;
    const std::uint64_t serial;
    /// One per worker, made before the workers start.
    std::vector<std::unique_ptr<WorkerBlocks>> worker_blocks;

    std::mutex mutex;
    /// The consumer waits here for a batch, the end of a job or a new job.
    std::condition_variable news;
    /// Workers wait here for the consumer to take batches.
    std::condition_variable room;
    /// The jobs planned and not yet taken whole, in order; the first is the
    /// one the consumer waits for. A deque keeps the others in place while
    /// jobs come and go at its ends.
    std::deque<TypeJob> jobs;
    /// The weight of the batches in `jobs`.
    std::size_t weight_held = 0;
    /// Emptied batches that the consumer gave back, for the workers to fill
    /// again, and what their lists can hold in all.
    std::vector<TypeBatch> spares;
    std::size_t spare_capacity = 0;
    /// Workers that wait for room or have no more jobs.
    unsigned idle_workers = 0;
    /// How many consumers wait for news, and how many workers for room:
    /// nobody is woken for nothing.
    unsigned news_waiters = 0;
    unsigned room_waiters = 0;
    std::atomic<bool> stopping{false};

    std::vector<std::thread> threads;
};

/// A type of order n holds about 0.007 sqrt(n P) codes, P the powerful part
/// of n (the median over every type of the orders from 900,000 to 10^6;
/// four in five within a factor of three of it), besides its list of small
/// numbers.
double TypeStream::State::type_weight(std::int32_t n) {
    constexpr double small_numbers = 24;
    if (!settings.records.sets) {
        return small_numbers;
    }
    return small_numbers +
           0.007 * std::sqrt(static_cast<double>(n) * static_cast<double>(shapes.powerful_part(n)));
}

/// Under the mutex: the next job, of about the job weight. An order that
/// weighs more than a job is cut into parts of whole types; lighter orders
/// go together.
bool TypeStream::State::plan_job(TypeJob& job) {
    if (failed || next_order > last_order) {
        return false;
    }
    const auto n = static_cast<std::int32_t>(next_order);
    const double weight = type_weight(n);
    const std::uint64_t types = shapes.types(n);
    if (next_type > 0 || (types > 1 && weight * static_cast<double>(types) > settings.job_weight)) {
        const auto per_job = static_cast<std::uint64_t>(std::max(1.0, settings.job_weight / weight));
        const std::uint64_t end = std::min(types, next_type + per_job);
        job.first_order = n;
        job.last_order = n;
        job.first_type = next_type;
        job.end_type = static_cast<std::uint32_t>(end);
        next_type = end == types ? 0 : static_cast<std::uint32_t>(end);
        next_order += end == types ? 1 : 0;
        return true;
    }
    job.first_order = n;
    double total = 0;
    while (next_order <= last_order) {
        const auto m = static_cast<std::int32_t>(next_order);
        const double order_weight = type_weight(m) * static_cast<double>(shapes.types(m));
        if (m > n && total + order_weight > settings.job_weight) {
            break;
        }
        total += order_weight;
        ++next_order;
    }
    job.last_order = static_cast<std::int32_t>(next_order - 1);
    return true;
}

/// Under the mutex: waits until the worker of `job` may record more. The
/// job that the consumer waits for only waits for the consumer; the others
/// also for the weight that all hold. False once the stream stops.
bool TypeStream::State::wait_for_room(std::unique_lock<std::mutex>& lock, const TypeJob& job) {
    const auto has_room = [&] {
        if (stopping.load(std::memory_order_relaxed)) {
            return true;
        }
        if (&job == &jobs.front()) {
            return job.batches.size() < settings.head_batches;
        }
        return weight_held < settings.weight_ahead;
    };
    if (!has_room()) {
        ++idle_workers;
        ++room_waiters;
        room.wait(lock, has_room);
        --room_waiters;
        --idle_workers;
    }
    return !stopping.load(std::memory_order_relaxed);
}

void TypeStream::State::tell_consumer() {
    if (news_waiters > 0) {
        news.notify_all();
    }
}

void TypeStream::State::tell_workers() {
    if (room_waiters > 0) {
        room.notify_all();
    }
}

/// Under the mutex: queues the batch for the consumer and leaves the worker
/// an empty one, a spare when there is one.
bool TypeStream::State::hand_over(std::unique_lock<std::mutex>& lock, TypeJob& job, TypeBatch& batch) {
    weight_held += batch.weight();
    job.batches.push_back(std::move(batch));
    batch = take_spare();
    tell_consumer();
    return wait_for_room(lock, job);
}

void TypeStream::State::finish_job(TypeJob& job, TypeBatch& batch, std::exception_ptr error) {
    std::unique_lock lock(mutex);
    if (!batch.empty()) {
        weight_held += batch.weight();
        job.batches.push_back(std::move(batch));
        batch = take_spare();
    }
    job.done = true;
    job.error = std::move(error);
    // No new jobs after a failure; the consumer reaches it after the jobs
    // before it.
    failed = failed || job.error != nullptr;
    tell_consumer();
}

/// Under the mutex: keeps an emptied batch for a worker to fill again,
/// unless a single large type made it far larger than a batch. The spares
/// hold at most as much as the batches ahead may: as many as a consumer that
/// catches up gives back, so that their memory is not freed and allocated
/// again, which makes the allocator hand it back to the system.
void TypeStream::State::keep_spare(TypeBatch& batch) {
    batch.clear([this](std::int32_t* block) { route_block(block); });
    const std::size_t capacity = batch.capacity();
    if (capacity <= 4 * settings.batch_weight && spare_capacity + capacity <= settings.weight_ahead) {
        spares.push_back(std::move(batch));
        spare_capacity += capacity;
    }
    batch = TypeBatch{};
}

/// Under the mutex: a block given back goes to the worker that wrote it;
/// one of another stream, or of none, is freed.
void TypeStream::State::route_block(std::int32_t* block) {
    const std::uint64_t tag = BlockCache::tag_of(block);
    const std::uint64_t worker = tag & ((std::uint64_t{1} << worker_bits) - 1);
    if ((tag >> worker_bits) == serial && worker < worker_blocks.size()) {
        worker_blocks[worker]->returned.push_back(block);
        return;
    }
    BlockCache::release(block);
}

/// Under the mutex, taken and given back: the worker's returned blocks into
/// its cache, which only it touches, so that the mutex is not held for it.
void TypeStream::State::take_returned(std::unique_lock<std::mutex>& lock, WorkerBlocks& blocks) {
    if (blocks.returned.empty()) {
        return;
    }
    std::vector<std::int32_t*> returned;
    returned.swap(blocks.returned);
    lock.unlock();
    for (std::int32_t* block : returned) {
        blocks.cache.give_back(block);
    }
    returned.clear();
    lock.lock();
    // The list's storage goes back, for the next blocks.
    if (blocks.returned.empty()) {
        blocks.returned.swap(returned);
    }
}

/// Under the mutex: an empty batch for a worker, a spare when there is one.
TypeBatch TypeStream::State::take_spare() {
    if (spares.empty()) {
        return {};
    }
    TypeBatch batch = std::move(spares.back());
    spares.pop_back();
    spare_capacity -= batch.capacity();
    return batch;
}

void TypeStream::State::run_job(TypeJob& job, TypeRecorder& recorder, TypeBatch& batch,
                                WorkerBlocks& blocks) {
    const auto appended = [&] {
        if (batch.size() < settings.batch_types && batch.weight() < settings.batch_weight) {
            return true;
        }
        std::unique_lock lock(mutex);
        const bool going = hand_over(lock, job, batch);
        take_returned(lock, blocks);
        return going;
    };
    try {
        if (job.end_type != whole_order) {
            recorder.record(job.first_order, job.first_type, job.end_type, stopping, batch, appended);
        } else {
            for (std::int64_t n = job.first_order; n <= job.last_order; ++n) {
                if (!recorder.record(static_cast<std::int32_t>(n), 0, whole_order, stopping, batch,
                                     appended)) {
                    break;
                }
            }
        }
    } catch (...) {
        finish_job(job, batch, std::current_exception());
        return;
    }
    finish_job(job, batch, nullptr);
}

void TypeStream::State::work(unsigned worker) {
    try {
        WorkerBlocks& blocks = *worker_blocks[worker];
        TypeRecorder recorder(primes, settings.records, blocks.cache, (serial << worker_bits) | worker);
        TypeBatch batch;
        std::unique_lock lock(mutex);
        while (!stopping.load(std::memory_order_relaxed)) {
            TypeJob& job = jobs.emplace_back();
            if (!plan_job(job)) {
                jobs.pop_back();
                break;
            }
            tell_consumer();
            if (!wait_for_room(lock, job)) {
                break;
            }
            take_returned(lock, blocks);
            lock.unlock();
            run_job(job, recorder, batch, blocks);
            lock.lock();
        }
    } catch (...) {
        // Only the copy of the prime table can fail, before any job: the
        // jobs planned so far are finished by the others, then the consumer
        // hears of it.
        const std::scoped_lock lock(mutex);
        failed = true;
        start_error = std::current_exception();
    }
    const std::scoped_lock lock(mutex);
    ++idle_workers;
    tell_consumer();
}

TypeStream::TypeStream(std::int32_t first, std::int32_t last, const TypeStreamSettings& settings)
    : state_(std::make_unique<State>(first, last, settings)) {
    const unsigned thread_count = settings.workers > 0 ? settings.workers : usable_processors();
    // Each worker's cache may keep its share of what the batches ahead hold.
    const std::size_t kept_bytes = settings.weight_ahead * sizeof(std::int32_t) / thread_count;
    for (unsigned i = 0; i < thread_count; ++i) {
        state_->worker_blocks.push_back(std::make_unique<WorkerBlocks>(kept_bytes));
    }
    try {
        for (unsigned i = 0; i < thread_count; ++i) {
            state_->threads.emplace_back([state = state_.get(), i] { state->work(i); });
        }
    } catch (...) {
        state_->stopping = true;
        for (std::thread& thread : state_->threads) {
            thread.join();
        }
        throw;
    }
}

TypeStream::~TypeStream() {
    {
        const std::scoped_lock lock(state_->mutex);
        state_->stopping = true;
        state_->room.notify_all();
    }
    for (std::thread& thread : state_->threads) {
        thread.join();
    }
    for (const std::unique_ptr<WorkerBlocks>& blocks : state_->worker_blocks) {
        for (std::int32_t* block : blocks->returned) {
            BlockCache::release(block);
        }
    }
}

void TypeStream::give_back(std::span<std::int32_t* const> blocks) {
    const std::scoped_lock lock(state_->mutex);
    for (std::int32_t* block : blocks) {
        state_->route_block(block);
    }
}

unsigned TypeStream::workers() const {
    return static_cast<unsigned>(state_->threads.size());
}

TypeStream::Holding TypeStream::holding() const {
    const std::scoped_lock lock(state_->mutex);
    return {state_->weight_held, state_->idle_workers};
}

TypeStream::Next TypeStream::next(TypeBatch& batch, std::chrono::nanoseconds timeout) {
    State& s = *state_;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::unique_lock lock(s.mutex);
    s.keep_spare(batch);
    while (true) {
        if (!s.jobs.empty()) {
            TypeJob& head = s.jobs.front();
            if (!head.batches.empty()) {
                s.weight_held -= head.batches.front().weight();
                batch = std::move(head.batches.front());
                head.batches.pop_front();
                s.tell_workers();
                return Next::batch;
            }
            if (head.done) {
                if (head.error) {
                    std::rethrow_exception(head.error);
                }
                s.jobs.pop_front();
                // The next job is now the one waited for: it waits for
                // nobody else any more.
                s.tell_workers();
                continue;
            }
        } else if (s.start_error) {
            std::rethrow_exception(s.start_error);
        } else if (s.next_order > s.last_order || s.failed) {
            return Next::end;
        }
        ++s.news_waiters;
        const std::cv_status status = s.news.wait_until(lock, deadline);
        --s.news_waiters;
        if (status == std::cv_status::timeout) {
            return Next::waiting;
        }
    }
}

} // namespace abelian
