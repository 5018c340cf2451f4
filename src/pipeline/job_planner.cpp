/// @file job_planner.cpp
/// @brief The sieve of order shapes, the estimate of an order's text, and
///        the jobs cut by them.

#include "pipeline/job_planner.hpp"

#include <abelian/primes.hpp>

#include "pipeline/chunk_queue.hpp"
#include "pipeline/locking.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace abelian {
namespace {

/// p(e), the partitions of e, for e = 0 ... 31; an exponent of an order
/// below 2^31 is at most 30.
constexpr std::uint64_t partition_numbers[] = {1,    1,    2,    3,    5,    7,    11,   15,   22,   30,  42,
                                               56,   77,   101,  135,  176,  231,  297,  385,  490,  627, 792,
                                               1002, 1255, 1575, 1958, 2436, 3010, 3718, 4565, 5604, 6842};

} // namespace

std::uint64_t type_count(const Factorization& factorization) {
    std::uint64_t count = 1;
    for (std::size_t i = 1; i < factorization.size(); i += 2) {
        count *= partition_numbers[static_cast<std::size_t>(factorization[i])];
    }
    return count;
}

OrderShapes::OrderShapes(std::int32_t last) : last_(last) {
    const auto root = static_cast<std::int32_t>(std::sqrt(static_cast<double>(std::max(last, 4))));
    // One more than the root, for a root that the square root rounded down.
    extend_prime_table(root + 1, primes_);
}

void OrderShapes::fill_block(std::int32_t first) {
    block_first_ = first;
    const std::int64_t end =
        std::min<std::int64_t>(std::int64_t{first} + block_orders, std::int64_t{last_} + 1);
    shapes_.assign(static_cast<std::size_t>(std::max<std::int64_t>(end - first, 1)), Shape{});
    for (const std::int64_t p : primes_) {
        const std::int64_t square = p * p;
        if (square >= end) {
            break;
        }
        // The positive multiples of p^2 in the block: e >= 2 for each of
        // them. Orders below 2 keep the shape of 1.
        const std::int64_t from = std::max<std::int64_t>(first, square);
        for (std::int64_t m = (from + square - 1) / square * square; m < end; m += square) {
            std::int64_t rest = m / square;
            std::int64_t power = square;
            std::size_t exponent = 2;
            while (rest % p == 0) {
                rest /= p;
                power *= p;
                ++exponent;
            }
            Shape& shape = shapes_[static_cast<std::size_t>(m - first)];
            shape.types *= partition_numbers[exponent];
            shape.powerful_part *= power;
        }
    }
}

OrderEstimate estimate_order(std::int32_t n, OrderShapes& shapes, double job_bytes) {
    // Measured over the orders up to 10^6 with many types, a type of order n
    // writes about 0.13 sqrt(n P) bytes, P the powerful part of n (the
    // median; nine in ten within a factor of three of it).
    const double type_bytes =
        0.13 * std::sqrt(static_cast<double>(n) * static_cast<double>(shapes.powerful_part(n))) + 1.0;
    const std::uint64_t types = shapes.types(n);
    OrderEstimate estimate;
    estimate.bytes = static_cast<double>(types) * type_bytes;
    if (estimate.bytes > job_bytes) {
        estimate.types = static_cast<std::uint32_t>(std::min<std::uint64_t>(types, 0xFFFF'FFFE));
        estimate.types_per_job = static_cast<std::uint32_t>(std::max(1.0, job_bytes / type_bytes));
    }
    return estimate;
}

bool JobPlanner::take_job(Job& job, ChunkQueue& queue) {
    const auto plan = lock_briefly(mutex_);
    job.number = jobs_planned_;
    if (queue.cancelled() || next_order_ > last_order_ || queue.failed_before(jobs_planned_) ||
        queue.stops_before(next_order_)) {
        return false;
    }
    // The number is taken before the plan, so that no other job gets it
    // should planning fail.
    ++jobs_planned_;
    plan_job(job);
    if (next_order_ > last_order_) {
        queue.last_job_planned(jobs_planned_);
    }
    return true;
}

/// The orders (or types of one order) of the next job: whole orders whose
/// estimates add up to about a job's text, up to the next one that is cut.
/// A job's text should be enough to make the hand-over cheap and little
/// enough that no job holds up the others for long.
void JobPlanner::plan_job(Job& job) {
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

/// The estimate of order n, asked once per order; an order that one job
/// holds whole is not cut.
const OrderEstimate& JobPlanner::estimate(std::int64_t n) {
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
void JobPlanner::cut_next_order(Job& job) {
    const OrderEstimate& order = estimate(next_order_);
    const std::uint32_t types = order.types;
    job.first = next_order_;
    job.last = next_order_;
    job.first_type = next_type_;
    job.end_type = next_type_ + std::min(types - next_type_, order.types_per_job);
    next_type_ = job.end_type;
    if (next_type_ == types) {
        // The last job takes every type left, should the order have more
        // than its estimate says.
        job.end_type = OrderPart::all_types;
        next_type_ = 0;
        job.completes = next_order_;
        ++next_order_;
    } else {
        job.completes = next_order_ - 1;
    }
}

} // namespace abelian
