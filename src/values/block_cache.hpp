/// @file block_cache.hpp
/// @brief Blocks of 32-bit entries kept for reuse by their one user, so
///        that a worker that writes every type of a stream into a block of
///        its own, and gets back the blocks of the types its reader is done
///        with, neither waits for the allocator nor makes it give memory back
///        to the system and map it again at every turn.
///
/// A block comes in one of a few sizes (four per doubling) and goes back to
/// a list of its size, from which the next block of that size is taken; as
/// the sets grow with the orders, the sizes taken least lately give way when
/// the cache is full. A block carries a tag that its taker chose, so that
/// whoever gets it back can tell whose it is. The cache is for one thread at
/// a time: its user serialises the calls.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace abelian {

class BlockCache {
public:
    /// Keeps at most `kept_bytes` of blocks given back.
    explicit BlockCache(std::size_t kept_bytes) : kept_limit_(kept_bytes) {}
    ~BlockCache();
    BlockCache(const BlockCache&) = delete;
    BlockCache& operator=(const BlockCache&) = delete;
    BlockCache(BlockCache&&) = delete;
    BlockCache& operator=(BlockCache&&) = delete;

    /// A block of at least `count` entries with the tag `tag`; throws
    /// std::bad_alloc.
    [[nodiscard]] std::int32_t* take(std::size_t count, std::uint64_t tag);

    /// Gives a block of any cache back to this one: kept for reuse while the
    /// limit allows, freed otherwise.
    void give_back(std::int32_t* block) noexcept;

    /// The tag that a block was taken with.
    [[nodiscard]] static std::uint64_t tag_of(const std::int32_t* block);

    /// The bytes that a block holds, for its listed size; 0 for a block
    /// too large for the lists.
    [[nodiscard]] static std::size_t bytes_of(const std::int32_t* block);

    /// Frees a block of any cache, whose cache is gone.
    static void release(std::int32_t* block) noexcept;

    /// The bytes of the blocks kept.
    [[nodiscard]] std::size_t kept_bytes() const { return kept_bytes_; }

    // Sizes from 16 entries up, four per doubling (16, 20, 24, 28, 32, 40,
    // ...), up to 1.75 * 2^24 entries (112 MiB); larger blocks go straight
    // to the allocator.
    static constexpr std::size_t smallest_size = 16;
    static constexpr std::size_t sizes_per_doubling = 4;
    static constexpr std::size_t size_count = 21 * sizes_per_doubling;

private:
    struct List {
        std::int32_t* first = nullptr;
        /// When a block was last taken from it, on the cache's own clock.
        std::uint64_t last_taken = 0;
    };

    void free_list(List& list) noexcept;
    void free_stalest() noexcept;

    std::array<List, size_count> lists_{};
    std::size_t kept_limit_;
    std::size_t kept_bytes_ = 0;
    std::uint64_t clock_ = 0;
};

} // namespace abelian
