/// @file text_buffers.cpp
/// @brief Blocks of memory aligned to huge pages, mapped and given back,
///        and the buffers cut from them.

#include "pipeline/text_buffers.hpp"

#include "pipeline/locking.hpp"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <new>

namespace abelian {
namespace {

/// A block holds several buffers, so that a run rarely maps another; what
/// the run never writes of it costs addresses only.
constexpr std::size_t least_block = 4 * TextBufferPool::huge_page;

std::size_t round_up(std::size_t size, std::size_t unit) {
    return (size + unit - 1) / unit * unit;
}

/// `size` bytes, a multiple of the huge page, at an address aligned to it:
/// mapped with a huge page to spare, and the spare parts around the block
/// given back. Not called under the address sanitizer.
[[maybe_unused]] char* map_block(std::size_t size) {
    constexpr std::size_t align = TextBufferPool::huge_page;
    const std::size_t mapped = size + align;
    void* const start = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (start == MAP_FAILED) {
        throw std::bad_alloc();
    }
    const auto first = reinterpret_cast<std::uintptr_t>(start);
    const std::size_t before = round_up(first, align) - first;
    const std::size_t after = mapped - before - size;
    char* const block = static_cast<char*>(start) + before;
    if (before > 0) {
        munmap(start, before);
    }
    if (after > 0) {
        munmap(block + size, after);
    }
#if defined(MADV_HUGEPAGE)
    // A request that a system without huge pages turns down: its pages of
    // the usual size serve all the same.
    madvise(block, size, MADV_HUGEPAGE);
#endif
    return block;
}

} // namespace

TextBufferPool::TextBufferPool(std::size_t buffer_size)
    : buffer_size_(std::max<std::size_t>(buffer_size, 1)),
      block_size_(round_up(std::max(buffer_size_, least_block), huge_page)) {}

TextBufferPool::~TextBufferPool() {
    for (char* const block : blocks_) {
        munmap(block, block_size_);
    }
}

void TextRelease::operator()(char* text) const noexcept {
    if (pool != nullptr) {
        pool->give_back(text);
    } else {
        delete[] text;
    }
}

TextMemory TextBufferPool::take() {
    if constexpr (!cuts_blocks) {
        return own_text_memory(buffer_size_);
    } else {
        const auto lock = lock_briefly(mutex_);
        if (!given_back_.empty()) {
            char* const buffer = given_back_.back();
            given_back_.pop_back();
            return TextMemory(buffer, TextRelease{this});
        }
        if (left_ == 0) {
            // Room for the new block's entry and its buffers first, so that
            // a failure leaves nothing mapped that the pool would not give
            // back.
            const std::size_t per_block = block_size_ / buffer_size_;
            if (blocks_.size() == blocks_.capacity()) {
                blocks_.reserve(2 * blocks_.size() + 1);
            }
            given_back_.reserve((blocks_.size() + 1) * per_block);
            next_ = map_block(block_size_);
            blocks_.push_back(next_);
            left_ = per_block;
        }
        char* const buffer = next_;
        next_ += buffer_size_;
        --left_;
        return TextMemory(buffer, TextRelease{this});
    }
}

void TextBufferPool::give_back(char* buffer) noexcept {
    const auto lock = lock_briefly(mutex_);
    // Never past the room reserved for every buffer cut.
    given_back_.push_back(buffer);
}

} // namespace abelian
