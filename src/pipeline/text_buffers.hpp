/// @file text_buffers.hpp
/// @brief The memory of the chunks' text: buffers of the chunk size cut
///        from blocks that the system may back with huge pages, and memory
///        of its own for the rare longer buffer.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

namespace abelian {

class TextBufferPool;

/// Gives back the memory of a chunk's text: a buffer of a pool to the pool,
/// for the next chunk; any other buffer was allocated on its own.
struct TextRelease {
    TextBufferPool* pool = nullptr;
    void operator()(char* text) const noexcept;
};

/// The memory of a chunk's text.
using TextMemory = std::unique_ptr<char[], TextRelease>;

/// `size` bytes of text memory of its own, not initialised.
[[nodiscard]] inline TextMemory own_text_memory(std::size_t size) {
    return TextMemory(new char[size]);
}

/// Buffers of one size, cut in turn from blocks of memory aligned to huge
/// pages that the system is asked to back with them. The text of a run is
/// written once through every buffer, and each fresh page costs a fault
/// into the kernel: 256 a MiB with pages of 4 KiB, each of them tens of
/// microseconds on some virtual machines, against one fault for 2 MiB with
/// a huge page. A buffer given back is handed out again before a new one is
/// cut, and the blocks go when the pool goes, which must therefore outlive
/// every buffer it handed out. Where the system has no huge pages, pages of
/// the usual size serve. Under the address sanitizer every buffer is memory
/// of its own, so that it sees every buffer's end. Safe to use from any
/// thread.
class TextBufferPool {
public:
    explicit TextBufferPool(std::size_t buffer_size);
    ~TextBufferPool();
    TextBufferPool(const TextBufferPool&) = delete;
    TextBufferPool& operator=(const TextBufferPool&) = delete;
    TextBufferPool(TextBufferPool&&) = delete;
    TextBufferPool& operator=(TextBufferPool&&) = delete;

    /// A buffer of the pool's size that nobody else holds, not initialised:
    /// the last one given back, or a new one. Throws std::bad_alloc when the
    /// system has no memory for a new block.
    [[nodiscard]] TextMemory take();

    /// Takes back a buffer that `take` handed out.
    void give_back(char* buffer) noexcept;

    /// The alignment and the unit of size of the blocks: the huge page of
    /// x86-64, and of ARM with pages of 4 KiB.
    static constexpr std::size_t huge_page = std::size_t{2} << 20;

    /// Whether buffers are cut from blocks: not under the address
    /// sanitizer.
#if defined(__SANITIZE_ADDRESS__)
    static constexpr bool cuts_blocks = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    static constexpr bool cuts_blocks = false;
#else
    static constexpr bool cuts_blocks = true;
#endif
#else
    static constexpr bool cuts_blocks = true;
#endif

private:
    const std::size_t buffer_size_;
    const std::size_t block_size_;
    std::mutex mutex_;
    /// Every block mapped, each of `block_size_` bytes.
    std::vector<char*> blocks_;
    /// The next buffer of the newest block, and how many it has left.
    char* next_ = nullptr;
    std::size_t left_ = 0;
    /// The buffers given back; room for every buffer cut, so that giving
    /// one back never allocates.
    std::vector<char*> given_back_;
};

} // namespace abelian
