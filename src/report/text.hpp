/// @file text.hpp
/// @brief The report's text written into a window of memory that its owner
///        refills: the one formatter behind the printer and the program.
#pragma once

#include <abelian/common.hpp>

#include "kernels/decimal_entries.hpp"
#include "kernels/digit_groups.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <utility>

namespace abelian {

/// A window of writable memory for report text. Text goes at `cursor`, never
/// past `limit`; `line_start` is where the line being written began (or
/// where the window began, if the line began in an earlier one). Whoever
/// owns the memory supplies two hooks: `refill`, which makes room for at
/// least `needed` bytes (needed <= `largest_reserve`), for instance by
/// handing the text so far on and starting a new window; and `line_ended`,
/// called after every newline, where the owner may hand the line on at once.
struct TextSink {
    /// Sizes that a single `reserve` may ask for; a window holds at least this.
    static constexpr std::size_t largest_reserve = 4096;

    char* cursor = nullptr;
    char* limit = nullptr;
    char* line_start = nullptr;
    void* owner = nullptr;
    void (*refill)(void* owner, TextSink& sink, std::size_t needed) = nullptr;
    void (*line_ended)(void* owner, TextSink& sink) = nullptr;

    /// Room for `size` bytes at the cursor; write them, then `commit`.
    char* reserve(std::size_t size) {
        if (static_cast<std::size_t>(limit - cursor) < size) {
            refill(owner, *this, size);
        }
        return cursor;
    }

    void commit(char* end) { cursor = end; }

    void put(char c) {
        *reserve(1) = c;
        ++cursor;
    }

    /// Writes a newline and lets the owner see the finished line.
    void end_line() {
        put('\n');
        line_start = cursor;
        line_ended(owner, *this);
    }
};

/// Writes the leading group of a number and returns the end of it.
inline char* write_leading(char* out, std::uint32_t group) {
    const std::uint32_t word = digit_groups.leading[group];
    std::memcpy(out, &word, sizeof word);
    return out + (word >> 24);
}

/// Writes a three-digit group with its zeros and returns the end of it.
inline char* write_padded(char* out, std::uint32_t group) {
    const std::uint32_t word = digit_groups.padded[group];
    std::memcpy(out, &word, sizeof word);
    return out + 3;
}

/// Writes `value` in decimal, with a minus sign when negative, and returns
/// the end. Stores up to 4 bytes past the end, so `out` needs 15 bytes.
inline char* write_decimal(char* out, std::int32_t value) {
    std::uint32_t v = static_cast<std::uint32_t>(value);
    if (value < 0) {
        *out++ = '-';
        v = 0U - v;
    }
    if (v < 1'000) {
        return write_leading(out, v);
    }
    if (v < 1'000'000) {
        out = write_leading(out, v / 1'000);
        return write_padded(out, v % 1'000);
    }
    if (v < 1'000'000'000) {
        out = write_leading(out, v / 1'000'000);
        out = write_padded(out, v / 1'000 % 1'000);
        return write_padded(out, v % 1'000);
    }
    out = write_leading(out, v / 1'000'000'000);
    out = write_padded(out, v / 1'000'000 % 1'000);
    out = write_padded(out, v / 1'000 % 1'000);
    return write_padded(out, v % 1'000);
}

/// Writes `values` in bracket form: [a, b, c].
void write_list(TextSink& sink, std::span<const std::int32_t> values,
                Separator separator = Separator::spaced);

/// Writes a list of lists in bracket form: [[a, b], [c]].
void write_list_list(TextSink& sink, std::span<const IntList> lists, Separator separator = Separator::spaced);

/// Writes one list whose entries come in pieces: the codes of an element
/// set as the engine hands them over, each piece a run of codes
/// `offset + codes[k]`. The pieces are short (most hold one to four codes),
/// so the list only collects the entries as they come, a piece of up to
/// four without a loop, and formats them a batch at a time, where a vector
/// kernel writes many at once; a long piece is formatted where it stands.
/// Entries wait in the list until a batch is full or the list is finished,
/// so nothing else may be written to the sink between the list's
/// construction and `finish`.
class ListText {
public:
    /// Writes the opening bracket.
    ListText(TextSink& sink, Separator separator);
    // It points into itself.
    ListText(const ListText&) = delete;
    ListText& operator=(const ListText&) = delete;
    ListText(ListText&&) = delete;
    ListText& operator=(ListText&&) = delete;
    ~ListText() = default;

    /// Adds the entries offset + codes[k], k < count: not negative and below
    /// 2^31. Inline, since the engine hands over a few codes at a time.
    void add(std::int64_t offset, const std::int32_t* codes, std::size_t count) {
        std::uint32_t* const held = batch_end_;
        if (count - 1 < small_piece && held <= batch_.data() + (batch_entries - small_piece)) [[likely]] {
            // codes[min(k, count - 1)] for k < 4 without a branch: the
            // stores past the piece are overwritten by the next one.
            const std::size_t last = count - 1;
            const std::size_t second = (last | last >> 1) & 1;
            const std::size_t third = last - (last & last >> 1 & 1);
            const auto base = static_cast<std::uint32_t>(offset);
            held[0] = base + static_cast<std::uint32_t>(codes[0]);
            held[1] = base + static_cast<std::uint32_t>(codes[second]);
            held[2] = base + static_cast<std::uint32_t>(codes[third]);
            held[3] = base + static_cast<std::uint32_t>(codes[last]);
            batch_end_ = held + count;
            return;
        }
        add_piece(offset, codes, count);
    }

    /// Adds the entries as they stand (they may be negative).
    void add(std::span<const std::int32_t> values);

    /// Writes the entries still held and the closing bracket.
    void finish();

private:
    static constexpr std::size_t small_piece = 4;
    /// Pieces from this length on are formatted where they stand.
    static constexpr std::size_t direct_piece = 64;
    /// Entries formatted at once: as many as one `reserve` surely holds with
    /// the kernels' slack, a multiple of 8 (248).
    static constexpr std::size_t batch_entries =
        (TextSink::largest_reserve - batch_slack) / entry_room / 8 * 8;

    void add_piece(std::int64_t offset, const std::int32_t* codes, std::size_t count);

    /// Formats the entries of the batch and empties it.
    void write_batch();

    /// Writes the entries base + values[k], k < count <= batch_entries.
    void write_run(std::uint32_t base, const std::uint32_t* values, std::size_t count);

    TextSink& sink_;
    Separator separator_;
    bool first_ = true;
    // Not initialised: only the entries below `batch_end_` are ever read.
    std::array<std::uint32_t, batch_entries> batch_;
    std::uint32_t* batch_end_ = batch_.data();
};

/// Writes the separator between two entries.
void write_separator(TextSink& sink, Separator separator);

/// Writes `text` as it stands.
void write_text(TextSink& sink, std::string_view text);

/// Writes `value` in decimal.
void write_integer(TextSink& sink, std::int64_t value);

} // namespace abelian
