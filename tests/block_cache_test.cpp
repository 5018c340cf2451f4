// The blocks of codes kept for reuse: a block holds what was asked for and
// says the tag it was taken with, a block given back is the next one taken
// of its size, and what the cache keeps stays within its limit, the sizes
// taken least lately giving way.

#include "values/block_cache.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace abelian {
namespace {

TEST(BlockCache, ABlockHoldsWhatWasAskedForWithItsTag) {
    BlockCache cache(std::size_t{1} << 20);
    // Around the steps between sizes, and beyond the largest listed size.
    std::uint64_t tag = 0;
    for (const std::size_t count :
         {std::size_t{0}, std::size_t{1}, std::size_t{16}, std::size_t{17}, std::size_t{20}, std::size_t{21},
          std::size_t{1000}, std::size_t{65536}, std::size_t{65537}, std::size_t{30'000'000}}) {
        tag = tag * 31 + 0x9E37'79B9'7F4A'7C15;
        std::int32_t* const block = cache.take(count, tag);
        ASSERT_NE(block, nullptr);
        // Every entry is there to be written (the sanitizer builds see it).
        for (std::size_t i = 0; i < count; ++i) {
            block[i] = static_cast<std::int32_t>(i);
        }
        EXPECT_EQ(BlockCache::tag_of(block), tag) << count;
        // A listed size holds at most a quarter more than was asked for.
        const std::size_t bytes = BlockCache::bytes_of(block);
        EXPECT_TRUE(count > 29'360'128 ? bytes == 0
                                       : bytes >= count * 4 && bytes <= std::max<std::size_t>(64, count * 5))
            << count;
        cache.give_back(block);
    }
    // A block of another cache may come back to this one, or be freed alone.
    BlockCache other(std::size_t{1} << 20);
    cache.give_back(other.take(100, 1));
    BlockCache::release(other.take(100, 2));
}

TEST(BlockCache, ABlockGivenBackIsTakenAgainWithItsNewTag) {
    BlockCache cache(std::size_t{1} << 20);
    std::int32_t* const block = cache.take(1000, 1);
    cache.give_back(block);
    EXPECT_GT(cache.kept_bytes(), 0U);
    // Another count of the same size gets the same block; another size not.
    std::int32_t* const again = cache.take(999, 2);
    EXPECT_EQ(again, block);
    EXPECT_EQ(BlockCache::tag_of(again), 2U);
    EXPECT_EQ(cache.kept_bytes(), 0U);
    std::int32_t* const other = cache.take(100, 3);
    EXPECT_NE(other, block);
    cache.give_back(again);
    cache.give_back(other);
}

TEST(BlockCache, KeepsWithinItsLimitTheSizesTakenLastFirst) {
    const std::size_t limit = std::size_t{64} << 10;
    BlockCache cache(limit);
    // Blocks of a small size, taken first, then of a larger one: giving
    // all of them back goes past the limit, and the small size gives way.
    std::vector<std::int32_t*> small;
    std::vector<std::int32_t*> large;
    for (int i = 0; i < 64; ++i) {
        small.push_back(cache.take(64, 0));
    }
    for (int i = 0; i < 8; ++i) {
        large.push_back(cache.take(2048, 0));
    }
    for (std::int32_t* block : small) {
        cache.give_back(block);
        EXPECT_LE(cache.kept_bytes(), limit);
    }
    for (std::int32_t* block : large) {
        cache.give_back(block);
        EXPECT_LE(cache.kept_bytes(), limit);
    }
    EXPECT_EQ(cache.kept_bytes(), 8 * 2048 * sizeof(std::int32_t));
}

} // namespace
} // namespace abelian
