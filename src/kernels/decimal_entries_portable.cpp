/// @file decimal_entries_portable.cpp
/// @brief The portable kernel of the list entries: three-digit groups from
///        a table, and the text before an entry's last three digits kept
///        while the entries that follow share it.

#include "kernels/decimal_entries.hpp"
#include "kernels/digit_groups.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace abelian {
namespace {

void store8(char* out, std::uint64_t word) {
    std::memcpy(out, &word, sizeof word);
}

void store4(char* out, std::uint32_t word) {
    std::memcpy(out, &word, sizeof word);
}

/// The separator and a value below 1000 in one word, with the length of
/// both in the top byte: a whole entry, or the text before the last three
/// digits of an entry below a million.
template <std::size_t separator_size>
constexpr std::array<std::uint64_t, 1000> make_separated_groups() {
    std::array<std::uint64_t, 1000> words{};
    for (std::uint32_t v = 0; v < 1000; ++v) {
        const std::uint32_t leading = digit_groups.leading[v];
        const std::uint64_t separator = separator_size == 2 ? (',' | ' ' << 8) : ',';
        words[v] = separator | std::uint64_t{leading & 0xFF'FFFF} << (8 * separator_size) |
                   static_cast<std::uint64_t>(separator_size + (leading >> 24)) << 56;
    }
    return words;
}

template <std::size_t separator_size>
constexpr std::array<std::uint64_t, 1000> separated_groups = make_separated_groups<separator_size>();

/// Entries below this have thousands below 1000: the separator and their
/// text are one word of the table.
constexpr std::uint32_t short_limit = 1'000'000;

/// The floor of no thousand: no value of a short run is that far up.
constexpr std::uint32_t no_floor = 0xFFFF'FFFF - 999;

/// Writes entries from `k` on while they are below `short_limit`, each one
/// stored as one word; returns the end and leaves `k` at the first entry
/// not written.
template <std::size_t separator_size>
char* write_short_run(char* out, std::uint32_t base, const std::uint32_t* values, std::size_t count,
                      std::size_t& k) {
    const auto& padded = digit_groups.padded;
    const auto& separated = separated_groups<separator_size>;
    // The entries from `floor` to floor + 999 are `prefix` and a padded
    // group stored over the prefix's top byte (where its length is) at
    // `group_at`.
    std::uint32_t floor = no_floor;
    std::uint64_t prefix = 0;
    std::size_t group_at = 0;
#pragma GCC unroll 2
    for (; k < count; ++k) {
        const std::uint32_t v = base + values[k];
        std::uint32_t ones = v - floor;
        if (ones >= 1'000) {
            if (v >= short_limit) {
                break;
            }
            if (v < 1'000) {
                const std::uint64_t word = separated[v];
                store8(out, word);
                out += word >> 56;
                continue;
            }
            const std::uint32_t thousands = v / 1'000;
            prefix = separated[thousands];
            group_at = prefix >> 56;
            floor = thousands * 1'000;
            ones = v - floor;
        }
        store8(out, prefix);
        store4(out + group_at, padded[ones]);
        out += group_at + 3;
    }
    return out;
}

/// The same for entries from `short_limit` on, whose text before the last
/// three digits may take more than one word.
template <std::size_t separator_size>
char* write_long_run(char* out, std::uint32_t base, const std::uint32_t* values, std::size_t count,
                     std::size_t& k) {
    const auto& padded = digit_groups.padded;
    // The thousands of the prefix (none at first: no value is that large),
    // their digits (at most 7) and the length of an entry with them.
    std::uint32_t prefix_thousands = 0xFFFF'FFFF;
    std::uint64_t prefix = 0;
    std::size_t entry_length = 0;
    for (; k < count; ++k) {
        const std::uint32_t v = base + values[k];
        if (v < short_limit) {
            break;
        }
        const std::uint32_t thousands = v / 1'000;
        if (thousands != prefix_thousands) {
            prefix_thousands = thousands;
            const std::uint32_t millions = thousands / 1'000;
            const std::uint32_t middle = thousands - millions * 1'000;
            if (millions < 1'000) {
                const std::uint32_t leading = digit_groups.leading[millions];
                const std::size_t length = leading >> 24;
                prefix = (leading & 0xFF'FFFF) | std::uint64_t{padded[middle]} << (8 * length);
                entry_length = separator_size + length + 6;
            } else {
                const std::uint32_t billions = millions / 1'000; // 1 to 4
                prefix = ('0' + billions) | std::uint64_t{padded[millions - billions * 1'000]} << 8 |
                         std::uint64_t{padded[middle]} << 32;
                entry_length = separator_size + 10;
            }
        }
        constexpr std::uint16_t separator = ',' | ' ' << 8;
        std::memcpy(out, &separator, separator_size);
        store8(out + separator_size, prefix);
        store4(out + entry_length - 3, padded[v - thousands * 1'000]);
        out += entry_length;
    }
    return out;
}

/// Entries of a list in order share the text before their last three digits
/// for up to a thousand values: 98% of the report's entries share it with
/// the entry before them. The kernel keeps that text while the entries stay
/// in its thousand and adds a padded group from the table, looking at the
/// entry's thousands only when it leaves them. Entries of up to 8 bytes and
/// longer ones take runs of their own, which a list in order changes once.
template <std::size_t separator_size>
char* write_entries_scalar(char* out, std::uint32_t base, const std::uint32_t* values, std::size_t count) {
    std::size_t k = 0;
    while (k < count) {
        out = base + values[k] < short_limit ? write_short_run<separator_size>(out, base, values, count, k)
                                             : write_long_run<separator_size>(out, base, values, count, k);
    }
    return out;
}

} // namespace

char* write_entries_portable(char* out, std::uint32_t base, const std::uint32_t* values, std::size_t count,
                             Separator separator) {
    return separator == Separator::spaced ? write_entries_scalar<2>(out, base, values, count)
                                          : write_entries_scalar<1>(out, base, values, count);
}

} // namespace abelian
