/// @file relay.cpp
/// @brief Pieces of text handed from one thread to another through a few
///        fixed blocks and a queue of piece boundaries.

#include "report.hpp"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>

namespace abelian {
namespace {

constexpr std::uint32_t ends_in_flush = 1; ///< the writer flushed after the piece
constexpr std::uint32_t ends_block = 2;    ///< the block's last entry: it may be reused
constexpr std::uint32_t ends_text = 4;     ///< nothing follows

// Checks of the other side's progress before a thread goes to sleep: a
// line usually follows within a few microseconds.
constexpr int spins_before_sleep = 64;

// The put area is advanced by int, so a block stays below 2^30 bytes.
constexpr std::size_t largest_block = std::size_t{1} << 30;
constexpr std::size_t largest_queue = std::size_t{1} << 30;

} // namespace

TextRelay::TextRelay(std::size_t block_size, std::size_t block_count, std::size_t queue_size)
    : block_size_(std::clamp(block_size, std::size_t{1}, largest_block)),
      block_count_(std::clamp(block_count, std::size_t{1}, std::size_t{1024})),
      // A piece, a block's end and the text's end must fit together.
      queue_size_(static_cast<std::uint32_t>(std::clamp(queue_size, std::size_t{4}, largest_queue))),
      storage_(std::make_unique_for_overwrite<char[]>(block_size_ * block_count_)),
      queue_(std::make_unique<Piece[]>(queue_size_)) {
    piece_start_ = storage_.get();
    setp(storage_.get(), storage_.get() + block_size_);
}

TextRelay::~TextRelay() = default;

namespace {

/// Sleeps on `bell` until `ready()`. The sleeper raises the flag before it
/// looks at the other side's counters once more, and the ringer publishes a
/// counter before it looks at the flag, all of it sequentially consistent:
/// so either that last look sees the news, or the ringer sees the flag and
/// takes the mutex to wake the sleeper.
template <typename Bell, typename Ready>
void sleep_until(Bell& bell, Ready ready) {
    for (int i = 0; i < spins_before_sleep; ++i) {
        if (ready()) {
            return;
        }
        std::this_thread::yield();
    }
    std::unique_lock lock(bell.mutex);
    bell.sleeping.store(true);
    while (!ready()) {
        bell.rung.wait(lock);
    }
    bell.sleeping.store(false);
}

/// Wakes whoever sleeps on `bell`, after the caller has published what the
/// sleeper waits for.
template <typename Bell>
void ring(Bell& bell) {
    if (bell.sleeping.load()) {
        const std::lock_guard lock(bell.mutex);
        bell.rung.notify_one();
    }
}

} // namespace

template <typename Ready>
bool TextRelay::wait_for_sender(Ready ready) {
    const auto done = [&] {
        return cancelled_.load() || ready();
    };
    if (!done()) {
        sleep_until(writer_bell_, done);
    }
    return !cancelled_.load();
}

bool TextRelay::push(std::size_t offset, std::size_t size, std::uint32_t flags) {
    const std::uint32_t pushed = pushed_.load(std::memory_order_relaxed);
    const bool has_room = wait_for_sender([&] { return pushed - taken_.load() < queue_size_; });
    if (!has_room) {
        return false;
    }
    queue_[pushed % queue_size_] = Piece{offset, size, flags};
    pushed_.store(pushed + 1);
    ring(sender_bell_);
    return true;
}

bool TextRelay::end_piece(std::uint32_t flags) {
    const std::size_t offset = static_cast<std::size_t>(piece_start_ - storage_.get());
    const std::size_t size = static_cast<std::size_t>(pptr() - piece_start_);
    piece_start_ = pptr();
    return push(offset, size, flags);
}

bool TextRelay::next_block() {
    char* const block_begin = storage_.get() + (block_ % block_count_) * block_size_;
    const std::size_t pending = static_cast<std::size_t>(pptr() - piece_start_);
    // A piece that began inside this block moves whole to the next one, so
    // that it still goes out in one write; one that fills the block goes now.
    const bool carry = piece_start_ != block_begin;
    if (!carry && !end_piece(0)) {
        return false;
    }
    if (!push(0, 0, ends_block)) {
        return false;
    }
    ++block_;
    const std::uint32_t block = block_;
    const bool free = wait_for_sender([&] { return block - blocks_released_.load() < block_count_; });
    if (!free) {
        return false;
    }
    char* const next = storage_.get() + (block_ % block_count_) * block_size_;
    const std::size_t kept = carry ? pending : 0;
    // With one block the piece moves within it, hence memmove.
    std::memmove(next, piece_start_, kept);
    piece_start_ = next;
    setp(next, next + block_size_);
    pbump(static_cast<int>(kept));
    return true;
}

int TextRelay::sync() {
    if (closed_) {
        return -1;
    }
    return end_piece(ends_in_flush) ? 0 : -1;
}

TextRelay::int_type TextRelay::overflow(int_type c) {
    if (closed_ || !next_block()) {
        return traits_type::eof();
    }
    if (traits_type::eq_int_type(c, traits_type::eof())) {
        return traits_type::not_eof(c);
    }
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
    return c;
}

std::streamsize TextRelay::xsputn(const char* text, std::streamsize count) {
    std::size_t left = static_cast<std::size_t>(count);
    while (left > 0) {
        const std::size_t room = static_cast<std::size_t>(epptr() - pptr());
        if (room == 0) {
            if (closed_ || !next_block()) {
                break;
            }
            continue;
        }
        const std::size_t size = std::min(room, left);
        std::memcpy(pptr(), text, size);
        pbump(static_cast<int>(size));
        text += size;
        left -= size;
    }
    return count - static_cast<std::streamsize>(left);
}

void TextRelay::close() {
    if (closed_) {
        return;
    }
    closed_ = true;
    const bool sent = pptr() == piece_start_ || end_piece(0);
    setp(nullptr, nullptr);
    if (sent) {
        static_cast<void>(push(0, 0, ends_text));
    }
}

bool TextRelay::forward_piece(std::ostream& out) {
    // The queue's end is read again only when the pieces known so far are
    // sent, and what was sent is published only where the writing side may
    // be waiting for it: the counters' cache lines stay put between threads.
    const std::uint32_t taken = sent_;
    if (known_pushed_ == taken) {
        const auto queued = [&] {
            return pushed_.load() != taken;
        };
        if (!queued()) {
            sleep_until(sender_bell_, queued);
        }
        known_pushed_ = pushed_.load();
    }
    const Piece piece = queue_[taken % queue_size_];
    if ((piece.flags & ends_text) != 0) {
        return false;
    }
    if (piece.size > 0) {
        out.write(storage_.get() + piece.offset, static_cast<std::streamsize>(piece.size));
    }
    if ((piece.flags & ends_in_flush) != 0) {
        out.flush();
    }
    sent_ = taken + 1;
    const bool block_free = (piece.flags & ends_block) != 0;
    if (block_free || sent_ % std::max(queue_size_ / 4, std::uint32_t{1}) == 0) {
        taken_.store(sent_);
        if (block_free) {
            blocks_released_.fetch_add(1);
        }
        ring(writer_bell_);
    }
    return true;
}

void TextRelay::cancel() {
    cancelled_.store(true);
    ring(writer_bell_);
}

} // namespace abelian
