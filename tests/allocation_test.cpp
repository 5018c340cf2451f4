// What the report of an order allocates once its workspace has grown: the
// program keeps one workspace for all orders, and a second pass over orders
// that the workspace has already seen must allocate nothing at all.
//
// This binary replaces the global allocation functions with counting ones,
// so it holds no other tests.

#include <abelian/analysis.hpp>
#include <abelian/primes.hpp>

#include "driver/order_text.hpp"
#include "pipeline/range_report.hpp"
#include "report/text.hpp"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace {

std::atomic<std::size_t> allocations{0};

void* counted_allocation(std::size_t size, std::size_t alignment) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    const std::size_t rounded = (size + alignment - 1) / alignment * alignment;
    void* memory = alignment <= alignof(std::max_align_t) ? std::malloc(size == 0 ? 1 : size)
                                                          : std::aligned_alloc(alignment, rounded);
    if (memory == nullptr) {
        throw std::bad_alloc();
    }
    return memory;
}

} // namespace

void* operator new(std::size_t size) {
    return counted_allocation(size, alignof(std::max_align_t));
}

void* operator new[](std::size_t size) {
    return counted_allocation(size, alignof(std::max_align_t));
}

void* operator new(std::size_t size, std::align_val_t alignment) {
    return counted_allocation(size, static_cast<std::size_t>(alignment));
}

void* operator new[](std::size_t size, std::align_val_t alignment) {
    return counted_allocation(size, static_cast<std::size_t>(alignment));
}

void operator delete(void* memory) noexcept {
    std::free(memory);
}

void operator delete[](void* memory) noexcept {
    std::free(memory);
}

void operator delete(void* memory, std::size_t /*size*/) noexcept {
    std::free(memory);
}

void operator delete[](void* memory, std::size_t /*size*/) noexcept {
    std::free(memory);
}

void operator delete(void* memory, std::align_val_t /*alignment*/) noexcept {
    std::free(memory);
}

void operator delete[](void* memory, std::align_val_t /*alignment*/) noexcept {
    std::free(memory);
}

void operator delete(void* memory, std::size_t /*size*/, std::align_val_t /*alignment*/) noexcept {
    std::free(memory);
}

void operator delete[](void* memory, std::size_t /*size*/, std::align_val_t /*alignment*/) noexcept {
    std::free(memory);
}

namespace abelian {
namespace {

/// A sink that keeps nothing: every window is the same buffer, and the bytes
/// are only counted.
struct DiscardingSink {
    std::array<char, 2 * TextSink::largest_reserve> buffer{};
    TextSink sink;
    std::size_t bytes = 0;

    DiscardingSink() {
        sink.cursor = buffer.data();
        sink.limit = buffer.data() + buffer.size();
        sink.line_start = buffer.data();
        sink.owner = this;
        sink.refill = [](void* owner, TextSink& s, std::size_t /*needed*/) {
            static_cast<DiscardingSink*>(owner)->empty(s);
        };
        sink.line_ended = [](void* owner, TextSink& s) {
            static_cast<DiscardingSink*>(owner)->empty(s);
        };
    }

    void empty(TextSink& s) {
        bytes += static_cast<std::size_t>(s.cursor - buffer.data());
        s.cursor = buffer.data();
        s.line_start = buffer.data();
    }
};

TEST(Allocations, ASecondPassOverTheOrdersAllocatesNothing) {
    constexpr std::int32_t last = 9'999;
    PrimeTable table = prime_table_for(last);
    OrderWorkspace workspace;
    DiscardingSink discard;
    const std::size_t at_start = allocations.load();
    for (std::int32_t n = 2; n <= last; ++n) {
        write_order_report(n, table, workspace, ReportOptions{}, discard.sink);
    }
    const std::size_t first_pass_bytes = discard.bytes;
    // The first pass grows the workspace: the counter must have seen that.
    EXPECT_GT(allocations.load(), at_start);

    discard.bytes = 0;
    const std::size_t before = allocations.load();
    for (std::int32_t n = 2; n <= last; ++n) {
        write_order_report(n, table, workspace, ReportOptions{}, discard.sink);
        ASSERT_EQ(allocations.load(), before) << "the second pass allocated at order " << n;
    }
    EXPECT_EQ(discard.bytes, first_pass_bytes);
    EXPECT_GT(first_pass_bytes, 1'000'000U);
}

} // namespace
} // namespace abelian
