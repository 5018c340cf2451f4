/// @file text.hpp
/// @brief The report's text written into a window of memory that its owner
///        refills: the one formatter behind the printer and the program.
#pragma once

#include <abelian/common.hpp>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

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

/// How the entries of a list are separated: ", " in the report's bracket
/// form, "," in compact JSON.
enum class Separator { spaced, compact };

/// Writes `values` in bracket form: [a, b, c].
void write_list(TextSink& sink, std::span<const std::int32_t> values,
                Separator separator = Separator::spaced);

/// Writes a list of lists in bracket form: [[a, b], [c]].
void write_list_list(TextSink& sink, std::span<const IntList> lists, Separator separator = Separator::spaced);

/// Writes one list whose entries come in pieces: the codes of an element
/// set as the engine hands them over, each piece a run of ascending codes
/// `offset + codes[k]`. Neighbouring codes of a piece share their leading
/// digits, and the formatter makes use of it: it splits the offset into a
/// prefix, written once per piece, and a remainder that it adds to every
/// code and writes with a fixed number of digits.
class ListText {
public:
    /// Writes the opening bracket.
    ListText(TextSink& sink, Separator separator);

    /// Writes the entries offset + codes[k], k < count; codes ascending and
    /// not negative, offset + codes[count - 1] below 2^31.
    void add(std::int64_t offset, const std::int32_t* codes, std::size_t count);

    /// Writes the entries as they stand.
    void add(std::span<const std::int32_t> values);

    /// Writes the closing bracket.
    void finish();

private:
    template <int groups>
    void add_with_prefix(std::int64_t offset, const std::int32_t* codes, std::size_t count);

    TextSink& sink_;
    Separator separator_;
    bool first_ = true;
};

/// Writes the separator between two entries.
void write_separator(TextSink& sink, Separator separator);

/// Writes `text` as it stands.
void write_text(TextSink& sink, std::string_view text);

/// Writes `value` in decimal.
void write_integer(TextSink& sink, std::int64_t value);

} // namespace abelian
