/// @file job_planner.hpp
/// @brief How the report of a range is cut into jobs: the shape of every
///        order by a sieve, the size of its text by an estimate, and the
///        jobs of whole orders or of some types of one large order.
#pragma once

#include <abelian/common.hpp>

#include "pipeline/settings.hpp"

#include <cstdint>
#include <mutex>
#include <vector>

namespace abelian {

class ChunkQueue;

/// The number of abelian types of an order with this factorization: the
/// product of the partition numbers of its exponents.
std::uint64_t type_count(const Factorization& factorization);

/// The type counts and powerful parts of a run of consecutive orders, a
/// block at a time, by a sieve over the squares of primes. A prime adds a
/// factor p(e) > 1 to the count of n only when its square divides n, and
/// the multiples of p^2 are a p^2-th of the orders. So an order costs a
/// fraction of an operation where factorizing it costs a trial division by
/// every prime up to its root. Meant for orders asked for in increasing
/// order.
class OrderShapes {
public:
    /// Shapes of the orders from 2 to `last`.
    explicit OrderShapes(std::int32_t last);

    /// The number of abelian types of order n, for n <= last; below 2,
    /// those of the trivial group: 1, with a powerful part of 1.
    [[nodiscard]] std::uint64_t types(std::int32_t n) { return at(n).types; }

    /// The powerful part of n: the product of its prime powers p^e with
    /// e >= 2, whose types are what makes an order's types differ.
    [[nodiscard]] std::int64_t powerful_part(std::int32_t n) { return at(n).powerful_part; }

    /// Orders in one block.
    static constexpr std::int32_t block_orders = 4096;

private:
    struct Shape {
        std::uint64_t types = 1;
        std::int64_t powerful_part = 1;
    };

    const Shape& at(std::int32_t n) {
        if (n < block_first_ || n - block_first_ >= static_cast<std::int64_t>(shapes_.size())) {
            fill_block(n);
        }
        return shapes_[static_cast<std::size_t>(n - block_first_)];
    }

    void fill_block(std::int32_t first);

    std::int32_t last_;
    /// The primes up to the root of `last_`.
    PrimeTable primes_;
    std::int64_t block_first_ = 0;
    std::vector<Shape> shapes_;
};

/// What the planner of jobs is told of order n: its text by an estimate
/// from its shape, and, when that is more than a job's text, its types cut
/// into jobs of about a job's text each.
OrderEstimate estimate_order(std::int32_t n, OrderShapes& shapes, double job_bytes);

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

/// Hands the jobs of the orders `first` to `last` to the workers, one at a
/// time, under a lock of its own.
class JobPlanner {
public:
    /// `settings` gives the estimates and a job's text, and outlives this.
    JobPlanner(std::int32_t first, std::int32_t last, const PipelineSettings& settings)
        : settings_(settings), next_order_(first), last_order_(last) {}

    /// The next job, or false when there is none (or `queue` wants no
    /// more: the run failed, was cancelled, or stops before its orders). Jobs are planned under a lock of
    /// their own, so that taking one does not wait for the writer; the writer learns the number of jobs only
    /// with the last, since until then it has no use for it.
    bool take_job(Job& job, ChunkQueue& queue);

private:
    void plan_job(Job& job);
    const OrderEstimate& estimate(std::int64_t n);
    void cut_next_order(Job& job);

    const PipelineSettings& settings_;
    std::mutex mutex_;
    std::int64_t next_order_;
    const std::int64_t last_order_;
    std::uint32_t next_type_ = 0; ///< in the order being cut
    std::int64_t asked_order_ = -1;
    OrderEstimate asked_;
    std::uint64_t jobs_planned_ = 0;
};

} // namespace abelian
