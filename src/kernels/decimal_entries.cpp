/// @file decimal_entries.cpp
/// @brief The vector kernel of the list entries for AVX2 and NEON, written
///        once with Google Highway, and the choice of the kernel of the path
///        in use, once per batch.

#include "kernels/decimal_entries.hpp"

#include "kernels/kernel_path.hpp"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if ABELIAN_HIGHWAY_KERNELS

// This file is compiled once for every target of highway_targets.hpp.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "kernels/decimal_entries.cpp"
#include "kernels/highway_targets.hpp"
// The order matters: foreach_target.h includes this file again per target.
#include <hwy/foreach_target.h>
#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace abelian::HWY_NAMESPACE {

// Only the targets of a kernel path that takes this kernel; the baseline
// that Highway compiles besides them would never run. AVX-512 has a
// hand-written kernel of its own (decimal_entries_avx512.cpp), which packs
// the report's groups of mixed widths in vectors where this one goes entry
// by entry.
#if HWY_TARGET == HWY_AVX2 || HWY_TARGET == HWY_NEON

namespace hn = hwy::HWY_NAMESPACE;

using D32 = hn::ScalableTag<std::uint32_t>;
using D64 = hn::Repartition<std::uint64_t, D32>;
using D16 = hn::Repartition<std::uint16_t, D32>;
using D8 = hn::Repartition<std::uint8_t, D32>;
using V32 = hn::Vec<D32>;
using V64 = hn::Vec<D64>;

/// An entry in 8 bytes: the separator, then the value's digits,
/// right-aligned, with zeros before them. Values up to `widest<S>` digits
/// fit, the report's all (below 10^6) with either separator.
template <std::size_t separator_size>
constexpr std::size_t widest = 8 - separator_size;

constexpr std::uint32_t powers_of_ten[] = {1,       10,        100,        1'000,       10'000,
                                           100'000, 1'000'000, 10'000'000, 100'000'000, 1'000'000'000};

/// The digits of `v`: 1 to 10.
HWY_INLINE std::size_t digit_count(std::uint32_t v) {
    // 1233 / 4096 is just above log10(2): the estimate is exact or one short.
    const auto estimate = static_cast<std::size_t>(std::bit_width(v | 1) * 1'233) >> 12;
    return estimate + 1 - ((v | 1) < powers_of_ten[estimate] ? 1 : 0);
}

/// A vector that the compiler may not take apart: without it, it would
/// multiply 16-bit lanes by a constant with shifts and additions, three
/// instructions for one, and build the constants again in every group.
template <class V>
HWY_INLINE V opaque(V v) {
#if HWY_ARCH_X86
    asm("" : "+v"(v.raw));
#elif HWY_ARCH_ARM
    asm("" : "+w"(v.raw));
#endif
    return v;
}

/// The values of a group that all have `width` digits: x - floor < span.
struct WidthTest {
    V32 floor;
    V32 span;
};

/// The multipliers of `group_digits`, the text around the digits and the
/// tests of the two widths most entries have, made once per batch.
template <std::size_t separator_size>
struct DigitConstants {
    V32 by_ten_thousand;
    V32 ten_thousand;
    V64 upper_halves;
    hn::Vec<D16> by_hundred;
    hn::Vec<D16> hundred;
    hn::Vec<D16> by_ten;
    hn::Vec<D16> ten_bytes;
    // The separator in the low bytes of every 8, '0' in the others.
    hn::Vec<D8> fill;
    WidthTest widest;
    WidthTest shorter;
};

HWY_INLINE WidthTest width_test(std::size_t width) {
    const D32 d32;
    const std::uint32_t floor = width == 1 ? 0 : powers_of_ten[width - 1];
    return {hn::Set(d32, floor), hn::Set(d32, powers_of_ten[width] - floor)};
}

template <std::size_t separator_size>
HWY_INLINE DigitConstants<separator_size> digit_constants() {
    constexpr std::uint64_t fill =
        separator_size == 2 ? 0x3030'3030'3030'0000 | ',' | ' ' << 8 : 0x3030'3030'3030'3000 | ',';
    const D32 d32;
    const D16 d16;
    return {opaque(hn::Set(d32, 109'951'163U)),         opaque(hn::Set(d32, 10'000U)),
            hn::Set(D64(), 0xFFFF'FFFF'0000'0000),      opaque(hn::Set(d16, std::uint16_t{5'243})),
            opaque(hn::Set(d16, std::uint16_t{100})),   opaque(hn::Set(d16, std::uint16_t{6'554})),
            opaque(hn::Set(d16, std::uint16_t{2'559})), hn::BitCast(D8(), hn::Set(D64(), fill)),
            width_test(widest<separator_size>),         width_test(widest<separator_size> - 1)};
}

HWY_INLINE bool all_of_width(V32 x, const WidthTest& test) {
    return hn::AllTrue(D32(), hn::Lt(hn::Sub(x, test.floor), test.span));
}

/// The digits of a group's values, 8 bytes a value, in two vectors: each
/// 16-byte block of `first` holds two values, the next block of `second`
/// the two after them, and so on.
struct GroupDigits {
    hn::Vec<D8> first;
    hn::Vec<D8> second;
};

/// Pairs p < 100 in 16-bit lanes into their tens and ones, a byte each:
/// p / 10 = (p * 6,554) >> 16 exactly, and with p = 10t + o,
/// 256p - 2,559t = t + 256o.
template <std::size_t separator_size>
HWY_INLINE hn::Vec<D8> pair_digits(hn::Vec<D16> pairs, const DigitConstants<separator_size>& c) {
    const auto tens = hn::MulHigh(pairs, c.by_ten);
    return hn::BitCast(D8(), hn::Sub(hn::ShiftLeft<8>(pairs), hn::Mul(tens, c.ten_bytes)));
}

/// The 8 digits of every value x < 10^8 of the lanes, the most significant
/// first, as numbers 0 to 9. Every step divides by multiply-high with a
/// reciprocal: x by 10^4 into two halves of 4 digits (the high one in the
/// low 16 bits), each half by 100 into two pairs, which the interleaving
/// puts in order in 8 bytes, each pair by 10 into two bytes.
template <std::size_t separator_size>
HWY_INLINE GroupDigits group_digits(V32 x, const DigitConstants<separator_size>& c) {
    const D64 d64;
    const D32 d32;
    const D16 d16;
    // x / 10^4 exactly for x < 10^8: (x * ceil(2^40 / 10^4)) >> 40, for
    // the even lanes and the odd ones.
    const V64 even = hn::MulEven(x, c.by_ten_thousand);
    const V64 odd = hn::MulEven(hn::BitCast(d32, hn::ShiftRight<32>(hn::BitCast(d64, x))), c.by_ten_thousand);
    const V32 high =
        hn::BitCast(d32, hn::Or(hn::ShiftRight<40>(even), hn::And(hn::ShiftRight<8>(odd), c.upper_halves)));
    const V32 low = hn::Sub(x, hn::Mul(high, c.ten_thousand));
    const auto halves = hn::BitCast(d16, hn::Or(high, hn::ShiftLeft<16>(low)));
    // q / 100 exactly for q < 10^4: (q * ceil(2^19 / 100)) >> 19.
    const auto hundreds = hn::ShiftRight<3>(hn::MulHigh(halves, c.by_hundred));
    const auto below = hn::Sub(halves, hn::Mul(hundreds, c.hundred));
    return {pair_digits(hn::InterleaveLower(d16, hundreds, below), c),
            pair_digits(hn::InterleaveUpper(d16, hundreds, below), c)};
}

/// Stores the 16-byte blocks of `first` and `second` in turn, `step` bytes
/// after the one before: the stores overlap, each one's bytes past `step`
/// overwritten by the next.
template <class D>
HWY_INLINE void store_blocks(D d, hn::Vec<D> first, hn::Vec<D> second, std::uint8_t* out, std::size_t step) {
    if constexpr (hn::MaxLanes(d) <= 16) {
        hn::StoreU(first, d, out);
        hn::StoreU(second, d, out + step);
    } else {
        const hn::Half<D> half;
        store_blocks(half, hn::LowerHalf(half, first), hn::LowerHalf(half, second), out, step);
        store_blocks(half, hn::UpperHalf(half, first), hn::UpperHalf(half, second),
                     out + step * (hn::MaxLanes(d) / 16), step);
    }
}

/// Byte indices that pack the two entries of a 16-byte block whose values
/// have `width` digits: the separator and the last `width` bytes of each 8.
template <std::size_t separator_size>
constexpr auto make_pack_indices() {
    std::array<std::array<std::uint8_t, 16>, widest<separator_size> + 1> indices{};
    for (std::size_t width = 1; width <= widest<separator_size>; ++width) {
        std::size_t j = 0;
        for (std::size_t lane = 0; lane < 2; ++lane) {
            for (std::size_t i = 0; i < separator_size; ++i) {
                indices[width][j++] = static_cast<std::uint8_t>(8 * lane + i);
            }
            for (std::size_t i = 8 - width; i < 8; ++i) {
                indices[width][j++] = static_cast<std::uint8_t>(8 * lane + i);
            }
        }
    }
    return indices;
}

template <std::size_t separator_size>
alignas(16) constexpr auto pack_indices = make_pack_indices<separator_size>();

/// Writes the entries of a group whose values all have `width` digits, at
/// most widest: stored as they stand when they fill their 8 bytes,
/// otherwise packed block by block by a fixed byte shuffle.
template <std::size_t separator_size>
HWY_INLINE char* write_one_width(char* out, const GroupDigits& digits, std::size_t width,
                                 const DigitConstants<separator_size>& c) {
    const D8 d8;
    const std::size_t entry = separator_size + width;
    auto* bytes = reinterpret_cast<std::uint8_t*>(out);
    const auto first = hn::Or(digits.first, c.fill);
    const auto second = hn::Or(digits.second, c.fill);
    if (width == widest<separator_size>) {
        store_blocks(d8, first, second, bytes, 16);
    } else {
        const auto indices = hn::LoadDup128(d8, pack_indices<separator_size>[width].data());
        store_blocks(d8, hn::TableLookupBytes(first, indices), hn::TableLookupBytes(second, indices), bytes,
                     2 * entry);
    }
    return out + hn::Lanes(D32()) * entry;
}

/// Writes the first `count` entries of a group of any widths: each value's
/// text moved past its leading zeros, one 8-byte store an entry; the
/// portable kernel for a value too wide for 8 bytes.
template <std::size_t separator_size>
HWY_INLINE char* write_mixed(char* out, V32 x, const GroupDigits& digits, std::size_t count) {
    const D32 d32;
    const D8 d8;
    HWY_ALIGN std::uint64_t words[hn::MaxLanes(d32)];
    HWY_ALIGN std::uint32_t value[hn::MaxLanes(d32)];
    store_blocks(d8, digits.first, digits.second, reinterpret_cast<std::uint8_t*>(words), 16);
    hn::Store(x, d32, value);
    constexpr std::uint64_t separator = separator_size == 2 ? (',' | ' ' << 8) : ',';
    for (std::size_t j = 0; j < count; ++j) {
        if (value[j] >= powers_of_ten[widest<separator_size>]) [[unlikely]] {
            constexpr std::uint32_t none = 0;
            out = write_entries_portable(out, value[j], &none, 1,
                                         separator_size == 2 ? Separator::spaced : Separator::compact);
            continue;
        }
        // Leading zeros are zero bytes from the lowest one on; the last
        // digit is always written.
        const auto skipped =
            static_cast<std::size_t>(std::countr_zero(words[j] | std::uint64_t{1} << 56)) / 8;
        const std::uint64_t text = (words[j] | 0x3030'3030'3030'3030) >> (8 * skipped);
        const std::uint64_t word = separator | text << (8 * separator_size);
        std::memcpy(out, &word, sizeof word);
        out += separator_size + 8 - skipped;
    }
    return out;
}

/// Writes a group of entries: of one width where all have the same, as
/// most groups of a long list in order have, most often the widest or one
/// fewer.
template <std::size_t separator_size>
HWY_INLINE char* write_group(char* out, V32 x, const DigitConstants<separator_size>& c) {
    const GroupDigits digits = group_digits(x, c);
    if (all_of_width(x, c.widest)) {
        return write_one_width(out, digits, widest<separator_size>, c);
    }
    if (all_of_width(x, c.shorter)) {
        return write_one_width(out, digits, widest<separator_size> - 1, c);
    }
    const std::size_t width = digit_count(hn::GetLane(x));
    if (width < widest<separator_size> - 1 && all_of_width(x, width_test(width))) {
        return write_one_width(out, digits, width, c);
    }
    return write_mixed<separator_size>(out, x, digits, hn::Lanes(D32()));
}

template <std::size_t separator_size>
char* write_entries_vector(char* out, std::uint32_t base, const std::uint32_t* values, std::size_t count) {
    const D32 d32;
    const std::size_t lanes = hn::Lanes(d32);
    const Separator separator = separator_size == 2 ? Separator::spaced : Separator::compact;
    // A list in order whose first entry is too wide for 8 bytes has only
    // such entries.
    if (count < lanes || base + values[0] >= powers_of_ten[widest<separator_size>]) {
        return write_entries_portable(out, base, values, count, separator);
    }
    const DigitConstants<separator_size> c = digit_constants<separator_size>();
    const V32 offset = hn::Set(d32, base);
    std::size_t k = 0;
    for (; k + lanes <= count; k += lanes) {
        out = write_group<separator_size>(out, hn::Add(hn::LoadU(d32, values + k), offset), c);
    }
    if (k < count) {
        HWY_ALIGN std::uint32_t rest[hn::MaxLanes(d32)] = {};
        std::memcpy(rest, values + k, (count - k) * sizeof *values);
        const V32 x = hn::Add(hn::Load(d32, rest), offset);
        out = write_mixed<separator_size>(out, x, group_digits(x, c), count - k);
    }
    return out;
}

char* write_entries_highway(char* out, std::uint32_t base, const std::uint32_t* values, std::size_t count,
                            Separator separator) {
    return separator == Separator::spaced ? write_entries_vector<2>(out, base, values, count)
                                          : write_entries_vector<1>(out, base, values, count);
}

#endif

} // namespace abelian::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#endif

#if !ABELIAN_HIGHWAY_KERNELS || HWY_ONCE

namespace abelian {

char* write_entries(char* out, std::uint32_t base, const std::uint32_t* values, std::size_t count,
                    Separator separator) {
    // Fewer entries are not worth a vector kernel's start.
    constexpr std::size_t fewest_vector_entries = 8;
    if (count < fewest_vector_entries) {
        return write_entries_portable(out, base, values, count, separator);
    }
    switch (kernel_path()) {
        case KernelPath::avx512vbmi2:
            return write_entries_vbmi2(out, base, values, count, separator);
        case KernelPath::avx512:
            return write_entries_avx512(out, base, values, count, separator);
#if ABELIAN_HIGHWAY_KERNELS && (HWY_TARGETS & HWY_AVX2)
        case KernelPath::avx2:
            return N_AVX2::write_entries_highway(out, base, values, count, separator);
#endif
#if ABELIAN_HIGHWAY_KERNELS && (HWY_TARGETS & HWY_NEON)
        case KernelPath::neon:
            return N_NEON::write_entries_highway(out, base, values, count, separator);
#endif
        default:
            return write_entries_portable(out, base, values, count, separator);
    }
}

} // namespace abelian

#endif
