/// @file block_cache.cpp
/// @brief The lists of kept blocks, one per size, and which of them gives
///        way when the cache is full.

#include "values/block_cache.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <new>

namespace abelian {
namespace {

constexpr std::uint32_t unlisted = 0xFFFF'FFFF;

/// Before the entries, so that a block given back says its size and whose
/// it is; 16 bytes keep the entries as aligned as the allocator's blocks.
struct alignas(16) Header {
    std::uint32_t size;
    std::uint64_t tag;
};
static_assert(sizeof(Header) == 16);

std::size_t entries_of_size(std::size_t size) {
    const std::size_t base = BlockCache::smallest_size << (size / BlockCache::sizes_per_doubling);
    return base + base * (size % BlockCache::sizes_per_doubling) / BlockCache::sizes_per_doubling;
}

std::size_t bytes_of_size(std::size_t size) {
    return entries_of_size(size) * sizeof(std::int32_t);
}

/// The smallest size that holds `count` entries.
std::size_t size_for(std::size_t count) {
    if (count <= BlockCache::smallest_size) {
        return 0;
    }
    // base <= m < 2 base; the quarter of base that m reaches, and the next
    // quarter holds m + 1 = count.
    const std::size_t m = count - 1;
    const auto doubling = static_cast<std::size_t>(std::bit_width(m / BlockCache::smallest_size)) - 1;
    const std::size_t base = BlockCache::smallest_size << doubling;
    const std::size_t quarter = (m - base) * BlockCache::sizes_per_doubling / base;
    return doubling * BlockCache::sizes_per_doubling + quarter + 1;
}

std::int32_t* new_block(std::size_t entries, std::uint32_t size, std::uint64_t tag) {
    auto* const memory = static_cast<char*>(::operator new(sizeof(Header) + entries * sizeof(std::int32_t)));
    new (memory) Header{size, tag};
    return reinterpret_cast<std::int32_t*>(memory + sizeof(Header));
}

Header* header_of(std::int32_t* block) {
    return reinterpret_cast<Header*>(block) - 1;
}

const Header* header_of(const std::int32_t* block) {
    return reinterpret_cast<const Header*>(block) - 1;
}

void delete_block(std::int32_t* block) noexcept {
    ::operator delete(header_of(block));
}

/// A kept block holds the next one of its list in its first bytes (a block
/// holds at least 64), so that keeping one allocates nothing.
std::int32_t* next_of(std::int32_t* block) {
    std::int32_t* next = nullptr;
    std::memcpy(&next, block, sizeof next);
    return next;
}

void set_next(std::int32_t* block, std::int32_t* next) {
    std::memcpy(block, &next, sizeof next);
}

} // namespace

BlockCache::~BlockCache() {
    for (List& list : lists_) {
        free_list(list);
    }
}

std::int32_t* BlockCache::take(std::size_t count, std::uint64_t tag) {
    const std::size_t size = size_for(count);
    if (size >= size_count) {
        return new_block(count, unlisted, tag);
    }
    List& list = lists_[size];
    list.last_taken = ++clock_;
    if (list.first == nullptr) {
        return new_block(entries_of_size(size), static_cast<std::uint32_t>(size), tag);
    }
    std::int32_t* const block = list.first;
    list.first = next_of(block);
    kept_bytes_ -= bytes_of_size(size);
    header_of(block)->tag = tag;
    return block;
}

std::uint64_t BlockCache::tag_of(const std::int32_t* block) {
    return header_of(block)->tag;
}

std::size_t BlockCache::bytes_of(const std::int32_t* block) {
    const std::uint32_t size = header_of(block)->size;
    return size == unlisted ? 0 : bytes_of_size(size);
}

void BlockCache::release(std::int32_t* block) noexcept {
    if (block != nullptr) {
        delete_block(block);
    }
}

void BlockCache::give_back(std::int32_t* block) noexcept {
    if (block == nullptr) {
        return;
    }
    const std::uint32_t size = header_of(block)->size;
    if (size == unlisted || bytes_of_size(size) > kept_limit_) {
        delete_block(block);
        return;
    }
    List& list = lists_[size];
    set_next(block, list.first);
    list.first = block;
    kept_bytes_ += bytes_of_size(size);
    // As the orders grow, so do their sets: the sizes that were taken least
    // lately give way first.
    while (kept_bytes_ > kept_limit_) {
        free_stalest();
    }
}

void BlockCache::free_list(List& list) noexcept {
    std::int32_t* block = list.first;
    while (block != nullptr) {
        std::int32_t* const next = next_of(block);
        kept_bytes_ -= bytes_of_size(header_of(block)->size);
        delete_block(block);
        block = next;
    }
    list.first = nullptr;
}

void BlockCache::free_stalest() noexcept {
    // Empty lists count as taken from just now.
    const auto staleness = [](const List& list) {
        return list.first == nullptr ? std::numeric_limits<std::uint64_t>::max() : list.last_taken;
    };
    free_list(*std::min_element(lists_.begin(), lists_.end(),
                                [&](const List& a, const List& b) { return staleness(a) < staleness(b); }));
}

} // namespace abelian
