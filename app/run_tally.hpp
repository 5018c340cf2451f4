/// @file run_tally.hpp
/// @brief What a run has written, as the pipeline tells it, and where that
///        stands in the range: the orders done, the written share of a large
///        order by its expected text, the share of the work.
#pragma once

#include "progress_lines.hpp"

#include <abelian/analysis.hpp>

#include "driver/order_text.hpp"
#include "pipeline/settings.hpp"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

namespace abelian {

/// Counts what the writer's thread tells, and works out on another thread
/// where the run stands. The written share of the order being written is
/// its bytes so far, or its written types, against the text that its set
/// sizes promise; the share of the work is the text written against that
/// and the text of the later orders, by the mean of the orders done.
class RunTally {
public:
    /// A run of the orders `first` to `last` (none below 2) with `options`.
    RunTally(std::int32_t first, std::int32_t last, const ReportOptions& options);

    /// The writer's side: a job's text is written.
    void written(const WrittenMark& mark);

    /// The writer's side: `bytes` more of the report are written.
    void bytes_written(std::uint64_t bytes) { bytes_.fetch_add(bytes, std::memory_order_relaxed); }

    /// Where the run stands now. Works out the expected text of the order
    /// being written first, once per order: microseconds for most orders,
    /// milliseconds for 2^30. One thread at a time.
    [[nodiscard]] RunStanding standing();

private:
    /// Makes `expected_` the expected text of order n.
    void estimate(std::int64_t n);

    /// The share of order n written, below 1: the larger of its written
    /// types and its bytes, each against its expected text.
    double written_share(std::int64_t n, std::uint32_t types, std::uint64_t bytes);

    const std::int64_t first_;
    const std::int64_t last_;
    const ReportOptions options_;

    // The writer's news, read together.
    std::mutex mutex_;
    std::int64_t complete_;
    std::uint64_t types_ = 0;
    std::uint32_t next_types_ = 0;
    /// The bytes written when the order after `complete_` began.
    std::uint64_t next_origin_ = 0;
    std::atomic<std::uint64_t> bytes_{0};

    // The estimate of one order, kept while it is being written.
    PrimeTable table_;
    OrderWorkspace workspace_;
    std::int64_t estimated_ = 0;
    std::vector<double> expected_;
};

} // namespace abelian
