/// @file chunk.hpp
/// @brief A chunk: a piece of one job's text on its way from a worker to
///        the writer, and the memory it holds while it waits.
#pragma once

#include "pipeline/text_buffers.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace abelian {

/// A block: what the writer aims at in one write, and the longest line that
/// is never cut.
constexpr std::size_t block_size = std::size_t{1} << 20;

/// Text of one job, or part of it: in a buffer of the chunk size from the
/// pool, or, for little text, in a copy of its own, so that a job that
/// writes little does not hold a whole buffer while it waits in the queue.
struct Chunk {
    TextMemory data;
    /// The bytes `data` holds: the chunk size, or more for a long line.
    std::size_t capacity = 0;
    std::vector<char> copy;
    std::size_t size = 0;
    /// With line buffering: the offset just past every newline.
    std::vector<std::uint32_t> line_ends;
    std::uint64_t job = 0;
    /// The last order whose text the job holds, whole or in part: where a
    /// report stops once the chunk's text has gone out.
    std::int64_t reaches_order = 0;
    bool ends_job = false;
    unsigned worker = 0;
    /// For the last chunk of a job: the last order that is complete once it
    /// is written, the job's types, and for a job that ends inside an order,
    /// the types of that order written once it is.
    std::int64_t last_order = 0;
    std::uint64_t types = 0;
    std::uint32_t next_types = 0;
};

/// Whether the report is at the end of an order once `chunk`, the last of
/// its job, is written: the job held no part of a later order.
[[nodiscard]] inline bool ends_at_order_boundary(const Chunk& chunk) {
    return chunk.ends_job && chunk.last_order == chunk.reaches_order;
}
using ChunkPointer = std::unique_ptr<Chunk>;

inline const char* text_of(const Chunk& chunk) {
    return chunk.data ? chunk.data.get() : chunk.copy.data();
}

/// The memory a queued chunk holds. A copy counts its bookkeeping too: a
/// job that writes a few bytes still costs a chunk and the allocator's share
/// of it, and thousands of them may wait behind a slow job.
[[nodiscard]] inline std::size_t footprint(const Chunk& chunk) {
    if (chunk.data) {
        return chunk.capacity;
    }
    constexpr std::size_t bookkeeping = sizeof(Chunk) + 64;
    return chunk.copy.capacity() + chunk.line_ends.capacity() * sizeof(std::uint32_t) + bookkeeping;
}

} // namespace abelian
