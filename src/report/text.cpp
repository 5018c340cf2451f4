/// @file text.cpp
/// @brief Integers formatted from tables of three-digit groups, written in
///        bracket form straight into the sink's window.

#include "report/text.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace abelian {
namespace {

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

constexpr DigitGroups digit_groups = make_digit_groups();

/// Writes the leading group of a number and returns the end of it.
char* write_leading(char* out, std::uint32_t group) {
    const std::uint32_t word = digit_groups.leading[group];
    std::memcpy(out, &word, sizeof word);
    return out + (word >> 24);
}

/// Writes a three-digit group with its zeros and returns the end of it.
char* write_padded(char* out, std::uint32_t group) {
    const std::uint32_t word = digit_groups.padded[group];
    std::memcpy(out, &word, sizeof word);
    return out + 3;
}

} // namespace

char* write_decimal(char* out, std::int32_t value) {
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

namespace {

/// Writes the entries of `values` with `separator` between them, formatting
/// as many entries as surely fit a reserved piece without checking each.
template <std::size_t separator_size>
void write_entries(TextSink& sink, std::span<const std::int32_t> values,
                   const char (&separator)[separator_size + 1]) {
    // A separator, the longest integer, and the slack of the 4-byte stores.
    constexpr std::size_t entry_room = separator_size + 11 + 4;
    constexpr std::size_t batch_entries = TextSink::largest_reserve / entry_room;
    std::size_t i = 0;
    while (i < values.size()) {
        const std::size_t end = i + std::min(values.size() - i, batch_entries);
        char* out = sink.reserve((end - i) * entry_room);
        for (; i < end; ++i) {
            if (i > 0) {
                std::memcpy(out, separator, separator_size);
                out += separator_size;
            }
            out = write_decimal(out, values[i]);
        }
        sink.commit(out);
    }
}

} // namespace

void write_list(TextSink& sink, std::span<const std::int32_t> values, Separator separator) {
    ListText list(sink, separator);
    list.add(values);
    list.finish();
}

ListText::ListText(TextSink& sink, Separator separator) : sink_(sink), separator_(separator) {
    sink_.put('[');
}

void ListText::finish() {
    sink_.put(']');
}

void ListText::add(std::span<const std::int32_t> values) {
    if (values.empty()) {
        return;
    }
    if (!first_) {
        write_separator(sink_, separator_);
    }
    first_ = false;
    if (separator_ == Separator::spaced) {
        write_entries<2>(sink_, values, ", ");
    } else {
        write_entries<1>(sink_, values, ",");
    }
}

void ListText::add(std::int64_t offset, const std::int32_t* codes, std::size_t count) {
    if (count == 0) {
        return;
    }
    // The remainder of the offset below 1000^groups, plus a code, stays
    // below twice that, so it carries at most one into the prefix.
    const std::int32_t largest = codes[count - 1];
    if (offset >= 1'000 && largest < 1'000) {
        add_with_prefix<1>(offset, codes, count);
    } else if (offset >= 1'000'000 && largest < 1'000'000) {
        add_with_prefix<2>(offset, codes, count);
    } else if (offset >= 1'000'000'000 && largest < 1'000'000'000) {
        add_with_prefix<3>(offset, codes, count);
    } else {
        // Small offsets: the entries have different lengths; format each.
        constexpr std::size_t batch = 256;
        std::array<std::int32_t, batch> values{};
        for (std::size_t k = 0; k < count; k += batch) {
            const std::size_t size = std::min(batch, count - k);
            for (std::size_t j = 0; j < size; ++j) {
                values[j] = static_cast<std::int32_t>(offset + codes[k + j]);
            }
            add(std::span<const std::int32_t>(values.data(), size));
        }
    }
}

template <int groups>
void ListText::add_with_prefix(std::int64_t offset, const std::int32_t* codes, std::size_t count) {
    constexpr std::uint32_t scale = groups == 1 ? 1'000 : groups == 2 ? 1'000'000 : 1'000'000'000;
    const auto low = static_cast<std::uint32_t>(offset % scale);
    // The prefix of the entries without a carry and with one, each in a
    // 16-byte slot that is stored whole.
    std::array<std::array<char, 16>, 2> prefixes{};
    std::array<std::size_t, 2> lengths{};
    for (std::size_t carry = 0; carry < 2; ++carry) {
        const auto high = static_cast<std::int32_t>(offset / scale + static_cast<std::int64_t>(carry));
        lengths[carry] =
            static_cast<std::size_t>(write_decimal(prefixes[carry].data(), high) - prefixes[carry].data());
    }
    const std::size_t separator_size = separator_ == Separator::spaced ? 2 : 1;
    const char separator[2] = {',', ' '};
    constexpr std::size_t entry_room = 2 + 16 + 3 * groups + 1;
    constexpr std::size_t batch_entries = TextSink::largest_reserve / entry_room;
    std::size_t k = 0;
    while (k < count) {
        const std::size_t end = k + std::min(count - k, batch_entries);
        char* out = sink_.reserve((end - k) * entry_room);
        for (; k < end; ++k) {
            if (!first_) {
                std::memcpy(out, separator, 2);
                out += separator_size;
            }
            first_ = false;
            std::uint32_t rest = low + static_cast<std::uint32_t>(codes[k]);
            const std::size_t carry = rest >= scale ? 1 : 0;
            rest -= carry != 0 ? scale : 0;
            std::memcpy(out, prefixes[carry].data(), 16);
            out += lengths[carry];
            if constexpr (groups == 3) {
                out = write_padded(out, rest / 1'000'000);
            }
            if constexpr (groups >= 2) {
                out = write_padded(out, rest / 1'000 % 1'000);
            }
            out = write_padded(out, rest % 1'000);
        }
        sink_.commit(out);
    }
}

void write_list_list(TextSink& sink, std::span<const IntList> lists, Separator separator) {
    sink.put('[');
    for (std::size_t i = 0; i < lists.size(); ++i) {
        if (i > 0) {
            write_separator(sink, separator);
        }
        write_list(sink, lists[i], separator);
    }
    sink.put(']');
}

void write_separator(TextSink& sink, Separator separator) {
    if (separator == Separator::spaced) {
        char* out = sink.reserve(2);
        out[0] = ',';
        out[1] = ' ';
        sink.commit(out + 2);
    } else {
        sink.put(',');
    }
}

void write_text(TextSink& sink, std::string_view text) {
    while (!text.empty()) {
        const std::size_t piece = std::min(text.size(), TextSink::largest_reserve);
        char* out = sink.reserve(piece);
        std::memcpy(out, text.data(), piece);
        sink.commit(out + piece);
        text.remove_prefix(piece);
    }
}

void write_integer(TextSink& sink, std::int64_t value) {
    // Up to 19 digits and a sign; every value the report holds fits.
    char* out = sink.reserve(24);
    const auto result = std::to_chars(out, out + 24, value);
    sink.commit(result.ptr);
}

} // namespace abelian
