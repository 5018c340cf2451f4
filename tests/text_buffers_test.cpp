// The buffers of the chunks' text: every buffer whole and apart from every
// other, however its size falls against the blocks it is cut from, also
// when several threads take them at once; the blocks aligned to huge pages.

#include "pipeline/text_buffers.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace abelian {
namespace {

constexpr std::size_t mib = std::size_t{1} << 20;

/// The byte that buffer k holds at offset i: different for neighbouring
/// buffers and along a buffer.
char pattern(std::size_t k, std::size_t i) {
    return static_cast<char>((k * 131 + i / 4096 + i) % 251);
}

void fill(char* buffer, std::size_t size, std::size_t k) {
    for (std::size_t i = 0; i < size; ++i) {
        buffer[i] = pattern(k, i);
    }
}

/// The first offset of buffer k whose byte is not its own, or `size`.
std::size_t first_wrong(const char* buffer, std::size_t size, std::size_t k) {
    for (std::size_t i = 0; i < size; ++i) {
        if (buffer[i] != pattern(k, i)) {
            return i;
        }
    }
    return size;
}

struct PoolCase {
    std::size_t buffer_size;
    std::size_t buffers;
};

class TextBuffers : public testing::TestWithParam<PoolCase> {};

// Each buffer is filled whole after all are taken and read back after all
// are filled: a buffer cut over another's bytes, or past its block's end,
// shows as the other's pattern or as a fault.
TEST_P(TextBuffers, EveryBufferIsWholeAndApartFromTheOthers) {
    const auto [size, count] = GetParam();
    TextBufferPool pool(size);
    std::vector<TextMemory> buffers;
    for (std::size_t k = 0; k < count; ++k) {
        buffers.push_back(pool.take());
        ASSERT_NE(buffers.back(), nullptr);
    }
    for (std::size_t k = 0; k < count; ++k) {
        fill(buffers[k].get(), size, k);
    }
    for (std::size_t k = 0; k < count; ++k) {
        EXPECT_EQ(first_wrong(buffers[k].get(), size, k), size) << "buffer " << k;
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, TextBuffers,
                         testing::Values(PoolCase{mib, 20}, // eight a block: three blocks, the last in part
                                         PoolCase{3 * mib, 7}, // two a block, with 2 MiB left over in each
                                         PoolCase{9 * mib + 5, 3}, // larger than the least block: one a block
                                         PoolCase{1000, 9000},     // more than a block of small buffers
                                         PoolCase{4 * 65'536 + 1,
                                                  70}), // odd sizes that never meet a page's end
                         [](const testing::TestParamInfo<PoolCase>& param) {
                             return std::to_string(param.param.buffer_size) + "_bytes_times_" +
                                    std::to_string(param.param.buffers);
                         });

TEST(TextBufferPool, ThreadsTakingAtOnceGetBuffersOfTheirOwn) {
    constexpr std::size_t size = 256 * 1024;
    constexpr std::size_t per_thread = 24;
    constexpr std::size_t threads = 6;
    TextBufferPool pool(size);
    std::mutex taken_mutex;
    std::vector<TextMemory> taken;
    std::vector<std::thread> workers;
    for (std::size_t t = 0; t < threads; ++t) {
        workers.emplace_back([&pool, &taken_mutex, &taken] {
            for (std::size_t k = 0; k < per_thread; ++k) {
                TextMemory buffer = pool.take();
                const std::lock_guard lock(taken_mutex);
                taken.push_back(std::move(buffer));
            }
        });
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    ASSERT_EQ(taken.size(), threads * per_thread);
    std::vector<const char*> starts;
    for (const TextMemory& buffer : taken) {
        starts.push_back(buffer.get());
    }
    std::sort(starts.begin(), starts.end(), std::less<>());
    for (std::size_t k = 1; k < starts.size(); ++k) {
        EXPECT_GE(static_cast<std::size_t>(starts[k] - starts[k - 1]), size)
            << "buffers " << k - 1 << " and " << k;
    }
}

// A chunk dropped anywhere gives its buffer back for the next one, so that
// a run that drops chunks as fast as it takes them stays within one block.
TEST(TextBufferPool, BuffersGivenBackAreTakenAgainBeforeNewOnes) {
    if (!TextBufferPool::cuts_blocks) {
        GTEST_SKIP() << "under the address sanitizer every buffer is memory of its own";
    }
    TextBufferPool pool(mib);
    std::set<const char*> seen;
    for (int round = 0; round < 50; ++round) {
        std::vector<TextMemory> held;
        for (int k = 0; k < 3; ++k) {
            held.push_back(pool.take());
            seen.insert(held.back().get());
        }
    }
    EXPECT_EQ(seen.size(), 3U);
    // The last one given back comes first, while it is likely still cached.
    const TextMemory first = pool.take();
    const char* const address = first.get();
    TextMemory second = pool.take();
    const char* const dropped = second.get();
    second.reset();
    EXPECT_EQ(pool.take().get(), dropped);
    EXPECT_NE(address, dropped);
}

// The point of the pool: a block that starts off a huge page's boundary
// can hold no huge page where its buffers begin.
TEST(TextBufferPool, BlocksStartOnAHugePage) {
    if (!TextBufferPool::cuts_blocks) {
        GTEST_SKIP() << "under the address sanitizer every buffer is memory of its own";
    }
    TextBufferPool pool(mib);
    std::vector<TextMemory> held;
    for (std::size_t block = 0; block < 3; ++block) {
        held.push_back(pool.take());
        const char* const first = held.back().get();
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(first) % TextBufferPool::huge_page, 0U);
        // The rest of the block's eight, held so that none comes back.
        for (std::size_t k = 1; k < 8; ++k) {
            held.push_back(pool.take());
            EXPECT_EQ(held.back().get(), first + k * mib);
        }
    }
}

} // namespace
} // namespace abelian
