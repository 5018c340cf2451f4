/// @file type_stream.cpp
/// @brief The workers of a `TypeStream`, the plan of its jobs, and the
///        hand-over of their batches in order.

#include "values/type_stream.hpp"

#include "driver/order_text.hpp"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>

namespace abelian {
namespace {

constexpr std::uint32_t whole_order = 0xFFFF'FFFF;

/// A run of consecutive orders, or the types [first_type, end_type) of one
/// order, and the batches of its records that the consumer has not taken.
struct Job {
    std::int32_t first_order = 0;
    std::int32_t last_order = 0;
    std::uint32_t first_type = 0;
    std::uint32_t end_type = whole_order;

    struct Batch {
        std::vector<TypeRecord> records;
        std::size_t weight = 0;
    };
    std::deque<Batch> batches;
    /// Every record has been handed over, or the worker failed.
    bool done = false;
    std::exception_ptr error;
};

} // namespace

unsigned usable_processor_count() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) {
        return 1;
    }
    return static_cast<unsigned>(std::max(CPU_COUNT(&allowed), 1));
}

struct TypeStream::State {
    State(std::int32_t first, std::int32_t last, const TypeStreamSettings& stream_settings)
        : settings(stream_settings), last_order(last), next_order(first), shapes(std::max(last, 2)),
          primes(primes_up_to_root(last)) {}

    void work();
    bool plan_job(Job& job);
    void run_job(Job& job, TypeRecorder& recorder);
    bool hand_over(Job& job, Job::Batch& batch);
    bool wait_for_room(std::unique_lock<std::mutex>& lock, const Job& job);
    void finish_job(Job& job, Job::Batch& batch, std::exception_ptr error);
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

    std::mutex mutex;
    /// The consumer waits here for a batch, the end of a job or a new job.
    std::condition_variable news;
    /// Workers wait here for the consumer to take batches.
    std::condition_variable room;
    /// The jobs planned and not yet taken whole, in order; the first is the
    /// one the consumer waits for. A deque keeps the others in place while
    /// jobs come and go at its ends.
    std::deque<Job> jobs;
    /// The weight of the batches in `jobs`.
    std::size_t weight_held = 0;
    /// Workers that wait for room or have no more jobs.
    unsigned idle_workers = 0;
    std::atomic<bool> stopping{false};

    std::vector<std::thread> threads;
};

/// A type of order n holds about 0.02 sqrt(n P) codes, P the powerful part
/// of n (the median over the types of the orders up to 10^6; nine in ten
/// within a factor of three of it), besides its list of small numbers.
double TypeStream::State::type_weight(std::int32_t n) {
    constexpr double small_numbers = 24;
    if (!settings.records.sets) {
        return small_numbers;
    }
    return small_numbers +
           0.02 * std::sqrt(static_cast<double>(n) * static_cast<double>(shapes.powerful_part(n)));
}

/// Under the mutex: the next job, of about the job weight. An order that
/// weighs more than a job is cut into parts of whole types; lighter orders
/// go together.
bool TypeStream::State::plan_job(Job& job) {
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

/// Under the mutex: whether the worker of `job` may record more. The job
/// that the consumer waits for only waits for the consumer; the others also
/// for the weight that all hold.
bool TypeStream::State::wait_for_room(std::unique_lock<std::mutex>& lock, const Job& job) {
    ++idle_workers;
    room.wait(lock, [&] {
        if (stopping.load(std::memory_order_relaxed)) {
            return true;
        }
        if (&job == &jobs.front()) {
            return job.batches.size() < settings.head_batches;
        }
        return weight_held < settings.weight_ahead;
    });
    --idle_workers;
    return !stopping.load(std::memory_order_relaxed);
}

/// Queues a full batch for the consumer and waits for room to go on.
bool TypeStream::State::hand_over(Job& job, Job::Batch& batch) {
    std::unique_lock lock(mutex);
    weight_held += batch.weight;
    job.batches.push_back(std::exchange(batch, Job::Batch{}));
    news.notify_all();
    return wait_for_room(lock, job);
}

void TypeStream::State::finish_job(Job& job, Job::Batch& batch, std::exception_ptr error) {
    const std::scoped_lock lock(mutex);
    if (!batch.records.empty()) {
        weight_held += batch.weight;
        job.batches.push_back(std::move(batch));
    }
    job.done = true;
    job.error = std::move(error);
    // No new jobs after a failure; the consumer reaches it after the jobs
    // before it.
    failed = failed || job.error != nullptr;
    news.notify_all();
}

void TypeStream::State::run_job(Job& job, TypeRecorder& recorder) {
    Job::Batch batch;
    const auto take = [&](TypeRecord&& record) {
        batch.weight += record.weight();
        batch.records.push_back(std::move(record));
        if (batch.records.size() < settings.batch_types && batch.weight < settings.batch_weight) {
            return true;
        }
        return hand_over(job, batch);
    };
    try {
        if (job.end_type != whole_order) {
            recorder.record(job.first_order, job.first_type, job.end_type, stopping, take);
        } else {
            for (std::int64_t n = job.first_order; n <= job.last_order; ++n) {
                if (!recorder.record(static_cast<std::int32_t>(n), 0, whole_order, stopping, take)) {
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

void TypeStream::State::work() {
    try {
        TypeRecorder recorder(primes, settings.records);
        std::unique_lock lock(mutex);
        while (!stopping.load(std::memory_order_relaxed)) {
            Job& job = jobs.emplace_back();
            if (!plan_job(job)) {
                jobs.pop_back();
                break;
            }
            news.notify_all();
            if (!wait_for_room(lock, job)) {
                break;
            }
            lock.unlock();
            run_job(job, recorder);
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
    news.notify_all();
}

TypeStream::TypeStream(std::int32_t first, std::int32_t last, const TypeStreamSettings& settings)
    : state_(std::make_unique<State>(first, last, settings)) {
    const unsigned workers = settings.workers > 0 ? settings.workers : usable_processor_count();
    try {
        for (unsigned i = 0; i < workers; ++i) {
            state_->threads.emplace_back([state = state_.get()] { state->work(); });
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
}

unsigned TypeStream::workers() const {
    return static_cast<unsigned>(state_->threads.size());
}

TypeStream::Holding TypeStream::holding() const {
    const std::scoped_lock lock(state_->mutex);
    return {state_->weight_held, state_->idle_workers};
}

TypeStream::Next TypeStream::next(std::vector<TypeRecord>& batch, std::chrono::nanoseconds timeout) {
    batch.clear();
    State& s = *state_;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::unique_lock lock(s.mutex);
    while (true) {
        if (!s.jobs.empty()) {
            Job& head = s.jobs.front();
            if (!head.batches.empty()) {
                s.weight_held -= head.batches.front().weight;
                batch = std::move(head.batches.front().records);
                head.batches.pop_front();
                s.room.notify_all();
                return Next::batch;
            }
            if (head.done) {
                if (head.error) {
                    std::rethrow_exception(head.error);
                }
                s.jobs.pop_front();
                // The next job is now the one waited for: it waits for
                // nobody else any more.
                s.room.notify_all();
                continue;
            }
        } else if (s.start_error) {
            std::rethrow_exception(s.start_error);
        } else if (s.next_order > s.last_order || s.failed) {
            return Next::end;
        }
        if (s.news.wait_until(lock, deadline) == std::cv_status::timeout) {
            return Next::waiting;
        }
    }
}

} // namespace abelian
