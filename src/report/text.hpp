/// @file text.hpp
/// @brief The report's text written into a window of memory that its owner
///        refills: the one formatter behind the printer and the program.
#pragma once

#include <abelian/common.hpp>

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

/// Three-digit groups as 4-byte words, ready to be stored whole: `leading`
/// has no leading zeros and keeps its length in the top byte, `padded` always
/// has three digits. 8 KiB together, so they stay in the first-level cache.
struct DigitGroups {
    std::array<std::uint32_t, 1000> leading;
    std::array<std::uint32_t, 1000> padded;
};

constexpr DigitGroups make_digit_groups() {
    DigitGroups groups{};
    for (std::uint32_t v = 0; v < 1000; ++v) {
        const std::uint32_t hundreds = v / 100;
        const std::uint32_t tens = v / 10 % 10;
        const std::uint32_t ones = v % 10;
        // Characters are little-endian: the first character in the low byte.
        groups.padded[v] = ('0' + hundreds) | ('0' + tens) << 8 | ('0' + ones) << 16;
        if (v >= 100) {
            groups.leading[v] = groups.padded[v] | 3U << 24;
        } else if (v >= 10) {
            groups.leading[v] = ('0' + tens) | ('0' + ones) << 8 | 2U << 24;
        } else {
            groups.leading[v] = ('0' + ones) | 1U << 24;
        }
    }
    return groups;
}

inline constexpr DigitGroups digit_groups = make_digit_groups();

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
/// `offset + codes[k]`. Neighbouring codes share their leading digits, and
/// the formatter makes use of it: it keeps the decimal form of the current
/// thousands and writes only the last three digits of each entry anew.
class ListText {
public:
    /// Writes the opening bracket.
    ListText(TextSink& sink, Separator separator);

    /// Writes the entries offset + codes[k], k < count: not negative, below
    /// 2^31, and best ascending (then the prefix changes seldom). Inline,
    /// since the engine hands over a few codes at a time.
    void add(std::int64_t offset, const std::int32_t* codes, std::size_t count) {
        if (count > batch_entries) {
            add_in_batches(offset, codes, count);
        } else if (count > 0) {
            char* const out = sink_.reserve(count * entry_room);
            sink_.commit(write_codes(out, static_cast<std::uint32_t>(offset), codes, count));
        }
    }

    /// Writes the entries as they stand.
    void add(std::span<const std::int32_t> values);

    /// Writes the closing bracket.
    void finish();

private:
    // A separator, and the longest integer with the slack of its 4-byte
    // stores (more than the eight bytes of prefix and a group take).
    static constexpr std::size_t entry_room = 2 + 10 + 4;
    static constexpr std::size_t batch_entries = TextSink::largest_reserve / entry_room;

    void add_in_batches(std::int64_t offset, const std::int32_t* codes, std::size_t count);

    /// Every entry is its thousands, written from the prefix that the list
    /// keeps for the last thousands it met, and its last three digits. The
    /// entries ascend, so the prefix changes at most once per thousand values
    /// and most entries cost a division by a constant and a few stores. The
    /// state is held in locals meanwhile: stores through a char pointer could
    /// alias the members, which would then be reloaded for every entry.
    char* write_codes(char* out, std::uint32_t base, const std::int32_t* codes, std::size_t count) {
        std::uint32_t current = prefix_thousands_;
        std::uint64_t prefix = prefix_bits_;
        std::size_t prefix_length = prefix_length_;
        // The first entry of the list has no separator before it.
        std::size_t step = first_ ? 0 : separator_size_;
        first_ = false;
        for (std::size_t k = 0; k < count; ++k) {
            out[0] = ',';
            out[1] = ' ';
            out += step;
            step = separator_size_;
            const std::uint32_t value = base + static_cast<std::uint32_t>(codes[k]);
            const std::uint32_t thousands = value / 1'000;
            if (thousands != current) {
                // A new thousand: the entry in full, and its digits before
                // the last three become the prefix.
                current = thousands;
                char* const start = out;
                out = write_decimal(out, static_cast<std::int32_t>(value));
                const auto length = static_cast<std::size_t>(out - start);
                prefix_length = length > 3 ? length - 3 : 0;
                std::memcpy(&prefix, start, sizeof prefix);
                continue;
            }
            std::memcpy(out, &prefix, sizeof prefix);
            out += prefix_length;
            const std::uint32_t rest = value - thousands * 1'000;
            out = thousands == 0 ? write_leading(out, rest) : write_padded(out, rest);
        }
        prefix_thousands_ = current;
        prefix_bits_ = prefix;
        prefix_length_ = prefix_length;
        return out;
    }

    TextSink& sink_;
    Separator separator_;
    std::size_t separator_size_;
    bool first_ = true;
    /// The decimal form of `prefix_thousands_` (none for 0) in eight bytes
    /// that are stored whole, and its length.
    std::uint32_t prefix_thousands_ = 0;
    std::uint64_t prefix_bits_ = 0;
    std::size_t prefix_length_ = 0;
};

/// Writes the separator between two entries.
void write_separator(TextSink& sink, Separator separator);

/// Writes `text` as it stands.
void write_text(TextSink& sink, std::string_view text);

/// Writes `value` in decimal.
void write_integer(TextSink& sink, std::int64_t value);

} // namespace abelian
