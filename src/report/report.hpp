/// @file report.hpp
/// @brief The report's text: lists and lists of lists in bracket form.
///
/// An `IntList` is written as [4, 2] and an `IntListList` as
/// [[1, 2, 5, 6], [4, 6]]: one comma and one space between entries, nothing
/// inside the brackets but the entries. Neither form ends a line.
#pragma once

#include "common.hpp"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <ostream>
#include <span>
#include <streambuf>

namespace abelian {

/// Writes lists in bracket form to a stream that it does not own.
struct ReportPrinter {
    /// Where the text goes; bound when the printer is made.
    std::ostream& stream;

    /// Writes `list` in bracket form and returns this printer.
    ReportPrinter& print_list(const IntList& list);

    /// Writes `lists` in bracket form, each inner list as `print_list` does,
    /// and returns this printer.
    ReportPrinter& print_list_list(const IntListList& lists);

    /// The same for a run of lists that is not a whole `IntListList`.
    ReportPrinter& print_list_list(std::span<const IntList> lists);
};

/// The program's printer, bound to standard output.
extern ReportPrinter report;

/// Ends a line of the report: a newline, then a flush, so that a reader sees
/// every line as soon as it is complete.
void end_line(ReportPrinter& printer);

/// A stream buffer that writes to an open file descriptor, which it does
/// not own, with write(2) and nothing between: text collects in a buffer of
/// `capacity` bytes and goes out when the stream is flushed or the buffer is
/// full, so a flushed line that fits the buffer is exactly one write. The
/// standard streams put the C library's buffer and its locks in the way of
/// every line; a report of short flushed lines pays for that on each one.
///
/// A failed write makes `sync` fail with errno telling why, so a stream that
/// reports failures by exception throws; the text that was buffered then is
/// dropped. The destructor writes what is left, if it can.
class DescriptorBuffer : public std::streambuf {
public:
    explicit DescriptorBuffer(int descriptor, std::size_t capacity = std::size_t{1} << 20);
    DescriptorBuffer(const DescriptorBuffer&) = delete;
    DescriptorBuffer& operator=(const DescriptorBuffer&) = delete;
    DescriptorBuffer(DescriptorBuffer&&) = delete;
    DescriptorBuffer& operator=(DescriptorBuffer&&) = delete;
    ~DescriptorBuffer() override;

protected:
    // The stream buffer's own hooks: the way the standard library lets a
    // stream write somewhere new.
    int sync() override;
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* text, std::streamsize count) override;

private:
    /// Writes the buffered text and empties the buffer; false, with errno
    /// set, when a write fails.
    bool write_buffered();

    int descriptor_;
    std::size_t capacity_;
    std::unique_ptr<char[]> storage_;
};

/// Carries text from the thread that writes it to the thread that sends it
/// on, a piece at a time, so that the next lines are computed while the last
/// ones are written out. The writing thread uses the relay as the buffer of
/// a stream; each flush of that stream ends a piece, and so does a line too
/// long to stay in one block. The sending thread calls `forward_piece` until
/// it returns false: each piece goes to its stream in one write, followed by
/// a flush where the writing thread flushed, so the far stream sees the same
/// text and the same flushes.
///
/// One thread writes and one sends. The text lives in `block_count` blocks of
/// `block_size` bytes, filled in turn; a block is reused once all its pieces
/// are sent. The writing side waits only for a whole free block or for room
/// in a full queue, and the sending side wakes it only when a block comes
/// free or a quarter of the queue has been sent, not for every line.
class TextRelay : public std::streambuf {
public:
    explicit TextRelay(std::size_t block_size = std::size_t{256} * 1024, std::size_t block_count = 4,
                       std::size_t queue_size = std::size_t{1} << 14);
    TextRelay(const TextRelay&) = delete;
    TextRelay& operator=(const TextRelay&) = delete;
    TextRelay(TextRelay&&) = delete;
    TextRelay& operator=(TextRelay&&) = delete;
    ~TextRelay() override;

    /// Writing side: ends the text; what was not flushed goes as a last
    /// piece without a flush.
    void close();

    /// Sending side: waits for the next piece and writes it to `out`. False,
    /// with nothing written, once the text has ended.
    bool forward_piece(std::ostream& out);

    /// Sending side: the rest of the text is not wanted. The writing side's
    /// next write or flush fails, also one that is waiting for room.
    void cancel();

protected:
    // The stream buffer's own hooks: the way the standard library lets a
    // stream write somewhere new.
    int sync() override;
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* text, std::streamsize count) override;

private:
    struct Piece {
        std::size_t offset;
        std::size_t size;
        std::uint32_t flags;
    };

    /// Where one side sleeps until the other rings: a flag that says so,
    /// and a condition variable for the sleep itself.
    struct Bell {
        std::mutex mutex;
        std::condition_variable rung;
        std::atomic<bool> sleeping{false};
    };

    bool push(std::size_t offset, std::size_t size, std::uint32_t flags);
    bool end_piece(std::uint32_t flags);
    bool next_block();
    template <typename Ready>
    bool wait_for_sender(Ready ready);

    std::size_t block_size_;
    std::size_t block_count_;
    std::uint32_t queue_size_;
    std::unique_ptr<char[]> storage_;
    std::unique_ptr<Piece[]> queue_;

    // Writing side only.
    std::uint32_t block_ = 0;     ///< blocks begun before the current one
    char* piece_start_ = nullptr; ///< where the unsent piece begins
    bool closed_ = false;

    // What each thread writes sits on a cache line of its own, so that a
    // write on one side does not pull the other side's line away. The
    // shared counters run on modulo 2^32.
    static constexpr std::size_t cache_line = 64;

    /// Written by the writing side: pieces queued.
    alignas(cache_line) std::atomic<std::uint32_t> pushed_{0};

    // Sending side only.
    alignas(cache_line) std::uint32_t sent_ = 0; ///< pieces sent
    std::uint32_t known_pushed_ = 0;             ///< pieces known to be queued

    // Written by the sending side.
    alignas(cache_line) std::atomic<std::uint32_t> taken_{0}; ///< pieces sent, published now and then
    std::atomic<std::uint32_t> blocks_released_{0};           ///< blocks free again
    std::atomic<bool> cancelled_{false};

    alignas(cache_line) Bell sender_bell_; ///< the sender sleeps here while nothing is queued
    alignas(cache_line) Bell writer_bell_; ///< the writing side sleeps here while it has no room
};

} // namespace abelian
