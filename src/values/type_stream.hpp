/// @file type_stream.hpp
/// @brief The types of a range of orders as values, computed ahead by
///        worker threads and handed out in batches, strictly in the report's
///        order, with bounded memory whatever the consumer's pace.
///
/// The range is cut into jobs: runs of consecutive orders, or the types of
/// one large order a part at a time, each of about the same weight by an
/// estimate. A worker takes the next job and hands its types over in
/// batches; the consumer takes the batches of the first unfinished job, then
/// of the next, and gives each back for the workers to fill again, as it
/// gives back the blocks of codes that it took over for the workers to
/// write into again. The
/// workers together keep at most `weight_ahead` of batches that the consumer
/// has not taken (and each at most one batch and one type beyond), except
/// the worker of the job that the consumer waits for, which keeps at most
/// `head_batches` batches and so always goes on: no pace of the consumer can
/// make it wait for the others.
#pragma once

#include "values/type_batch.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace abelian {

/// How a `TypeStream` records and how far it works ahead.
struct TypeStreamSettings {
    RecordOptions records;
    /// Threads that record types; 0 for one per processor that this process
    /// may run on.
    unsigned workers = 0;
    /// The weight of the batches (`TypeBatch::weight`, entries of 32 bits)
    /// that the workers may hold for the consumer: 16 MiB.
    std::size_t weight_ahead = std::size_t{1} << 22;
    /// A batch is handed over once it holds this many types or this weight.
    std::size_t batch_types = 1024;
    std::size_t batch_weight = std::size_t{1} << 16;
    /// The weight that a job aims at, by the estimates.
    double job_weight = 1 << 14;
    /// Batches that the worker of the job that the consumer waits for may
    /// have handed over and the consumer not yet taken.
    std::size_t head_batches = 4;
};

class TypeStream {
public:
    /// Starts the workers on the orders `first` to `last` (none when first >
    /// last; orders below 2 have no types).
    TypeStream(std::int32_t first, std::int32_t last, const TypeStreamSettings& settings);
    /// Stops the workers, between two types or two sets, and waits for them.
    ~TypeStream();
    TypeStream(const TypeStream&) = delete;
    TypeStream& operator=(const TypeStream&) = delete;
    TypeStream(TypeStream&&) = delete;
    TypeStream& operator=(TypeStream&&) = delete;

    enum class Next {
        /// `batch` holds the next types in order.
        batch,
        /// Nothing came within the time; ask again.
        waiting,
        /// Every type has been handed out.
        end,
    };

    /// Takes `batch` back, emptied, for the workers to fill again, and waits
    /// at most `timeout` for the next batch in order, which it leaves in
    /// `batch`. A failure of the worker that recorded it (out of memory,
    /// for instance) is thrown here once every type before it has been
    /// handed out, and again at every later call.
    Next next(TypeBatch& batch, std::chrono::nanoseconds timeout);

    /// Gives blocks of codes that a reader took over (`TypeBatch::take_codes`)
    /// back, to the workers that wrote them; blocks of another stream are
    /// freed.
    void give_back(std::span<std::int32_t* const> blocks);

    /// The number of worker threads.
    [[nodiscard]] unsigned workers() const;

    /// What the workers hold, for tests and measurements: the weight of the
    /// batches handed over and not yet taken, which the bound on the work
    /// ahead is about, and how many workers wait for the consumer or have
    /// no more jobs, seen at one moment.
    struct Holding {
        std::size_t weight = 0;
        unsigned idle_workers = 0;
    };
    [[nodiscard]] Holding holding() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace abelian
