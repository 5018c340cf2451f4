/// @file text.hpp
/// @brief The report's text written into a window of memory that its owner
///        refills: the one formatter behind the printer and the program.
#pragma once

#include <abelian/common.hpp>

#include <cstddef>
#include <cstdint>
#include <span>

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

/// Writes `value` in decimal, with a minus sign when negative, and returns
/// the end. Stores up to 4 bytes past the end, so `out` needs 15 bytes.
char* write_decimal(char* out, std::int32_t value);

/// Writes `values` in bracket form: [a, b, c].
void write_list(TextSink& sink, std::span<const std::int32_t> values);

/// Writes a list of lists in bracket form: [[a, b], [c]].
void write_list_list(TextSink& sink, std::span<const IntList> lists);

} // namespace abelian
