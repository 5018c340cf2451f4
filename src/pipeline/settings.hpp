/// @file settings.hpp
/// @brief What a run of the pipeline is given: how the report is cut and
///        written, and the call that writes a part of one order.
#pragma once

#include "pipeline/hold_timer.hpp"
#include "pipeline/stop_request.hpp"
#include "report/text.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>

namespace abelian {

/// What the planner of jobs knows of an order before it is analysed.
struct OrderEstimate {
    /// The bytes of its text, roughly: jobs are made of similar estimates.
    double bytes = 0;
    /// When the order is large enough to be shared among the workers: its
    /// number of types and the types of one job; 0 to keep it whole.
    std::uint32_t types = 0;
    std::uint32_t types_per_job = 0;
};

/// How the report is cut and written.
struct PipelineSettings {
    /// Threads that analyse orders. With 0 the calling thread analyses the
    /// orders and writes their text in turn.
    unsigned workers = 1;
    /// Every line goes to the writer in a call of its own (a line longer
    /// than a chunk in several), soon after it is complete: at the end of a
    /// line that brings the lines held to 64 KiB or finds the first of them
    /// waiting 5 ms, or when the buffer fills. Otherwise the text goes in
    /// whole chunks.
    bool line_buffered = true;
    /// Bytes of one chunk.
    std::size_t chunk_size = std::size_t{1} << 20;
    /// Chunks that one worker may have queued and not yet written.
    std::size_t chunks_per_worker = 2;
    /// Chunks that all workers together may have queued, so that a slow
    /// reader does not leave every worker with its whole share; 0 for no
    /// limit beyond each worker's own.
    std::size_t chunks_in_all = 0;
    /// Called on the calling thread whenever the text of every order up to
    /// `order` has been written, with the number of types among them that
    /// were not counted before.
    std::function<void(std::int64_t order, std::uint64_t types)> on_written;
    /// What is known of order n before it is analysed: its text, roughly,
    /// and whether it is cut. Empty: about 14 sqrt(n) bytes (the mean up
    /// to 10^6), and every order stays whole.
    std::function<OrderEstimate(std::int32_t n)> estimate;
    /// The text that a job of whole orders aims at, by the estimates.
    double job_bytes = 1024.0 * 1024;
    /// When requested, the run stops taking orders and ends at the end of
    /// an order: it writes the orders already made, finishes the order whose
    /// text has begun to go out, and nothing after it. Null: no stop.
    StopRequest* stop = nullptr;
    /// Called on the calling thread once a requested stop knows where the
    /// report ends: after `order`, whose text had begun to go out when
    /// `begun`, so that the run must make the rest of it first.
    std::function<void(std::int64_t order, bool begun)> on_stopping;
    /// The clock that times the holding of lines; null for the machine's.
    const HoldClock* hold_clock = nullptr;
};

/// Which part of an order a call writes: the types from `first_type` up to
/// but not including `end_type`, counted in the order's enumeration order.
struct OrderPart {
    std::int32_t n = 0;
    std::uint32_t first_type = 0;
    std::uint32_t end_type = all_types;

    static constexpr std::uint32_t all_types = 0xFFFF'FFFF;
};

/// Writes the text of a part of an order into the sink and returns the
/// number of types it wrote. Each worker makes its own with an
/// `OrderTextMaker`, so that it can keep its own workspace.
using OrderText = std::function<std::size_t(const OrderPart& part, TextSink& sink)>;
using OrderTextMaker = std::function<OrderText()>;

} // namespace abelian
