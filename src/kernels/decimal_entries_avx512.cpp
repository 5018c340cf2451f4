/// @file decimal_entries_avx512.cpp
/// @brief The hand-written kernel of the list entries for AVX-512 F, BW, VL
///        and DQ without VBMI: eight entries at a time, one in each 64-bit
///        lane, placed by in-lane byte shuffles instead of byte permutations
///        and compressions.

#include "kernels/decimal_entries.hpp"

#include "common/vector_instructions.hpp"
#include "kernels/avx512_bounds.hpp"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace abelian {

#if ABELIAN_VECTOR_KERNELS

namespace {

// GCC 12 takes the undefined vectors that its AVX-512 intrinsics start from
// for uninitialised values (GCC bug 105593), certainly so once the
// sanitizers keep them apart.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif

/// No byte: a shuffle index that clears its byte.
constexpr std::uint8_t none = 0x80;

/// Shuffle indices for a 16-byte block of two 64-bit lanes: `lane[j]` is
/// the byte of a lane that byte j of the same lane takes, or `none`.
constexpr std::array<std::uint8_t, 16> in_both_lanes(const std::array<std::uint8_t, 8>& lane) {
    std::array<std::uint8_t, 16> block{};
    for (std::size_t j = 0; j < 16; ++j) {
        const std::uint8_t from = lane[j % 8];
        block[j] = from == none ? none : static_cast<std::uint8_t>(from + j / 8 * 8);
    }
    return block;
}

/// Shuffle indices that pack the two lanes of a 16-byte block without
/// their byte `dropped` into its first 14 bytes.
constexpr std::array<std::uint8_t, 16> packed_without(std::size_t dropped) {
    std::array<std::uint8_t, 16> block{};
    for (std::size_t j = 0; j < 16; ++j) {
        const std::size_t position = j % 7;
        block[j] = j < 14
                       ? static_cast<std::uint8_t>(j / 7 * 8 + (position < dropped ? position : position + 1))
                       : none;
    }
    return block;
}

// Bytes 2 and 3 of a lane from bytes 5 and 6 of the quotient by 10^4.
constexpr auto from_ten_thousand = in_both_lanes({none, none, 5, 6, none, none, none, none});
// Bytes 6 and 7 from bytes 0 and 1 of the value.
constexpr auto from_value = in_both_lanes({none, none, none, none, none, none, 0, 1});
// Byte 0 from byte 6 of the quotient by 10^6.
constexpr auto from_million = in_both_lanes({6, none, none, none, none, none, none, none});

template <std::size_t separator_size>
constexpr auto one_shorter = packed_without(separator_size);

ABELIAN_AVX512_TARGET inline __m512i every_block(const std::array<std::uint8_t, 16>& block) {
    return _mm512_broadcast_i32x4(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block.data())));
}

/// The constants of a group. The multipliers of 16-bit lanes are hidden from
/// the compiler, which would otherwise multiply by shifts and additions,
/// three instructions for one.
struct GroupConstants {
    __m512i hundred;
    __m512i digits; // 256 * 10 - 1: see group_digits
    __m512i from_ten_thousand;
    __m512i from_value;
    __m512i from_million;
    __m512i one_shorter;
};

template <std::size_t separator_size>
ABELIAN_AVX512_TARGET inline GroupConstants group_constants() {
    GroupConstants c{_mm512_set1_epi16(100),         _mm512_set1_epi16(2'559),
                     every_block(from_ten_thousand), every_block(from_value),
                     every_block(from_million),      every_block(one_shorter<separator_size>)};
    asm("" : "+v"(c.hundred), "+v"(c.digits));
    return c;
}

/// The digits of eight values below 10^(8 - separator_size), one in each
/// 64-bit lane, in its last bytes, with 0 in front, as numbers 0 to 9. A
/// lane's 16-bit fields become its pairs of digits, most significant first:
/// its quotients by 10^6, 10^4 and 10^2 and the value itself (each modulo
/// 2^16), each field minus 100 times the one before it; the pairs then
/// become digits. Each quotient is the high part of one product, from a
/// byte on, which an in-lane byte shuffle moves into its field.
template <std::size_t separator_size>
ABELIAN_AVX512_TARGET inline __m512i group_digits(__m512i x, const GroupConstants& c) {
    // x / 10^k exactly for x < 10^8: (x * ceil(2^s / 10^k)) >> s, where
    // s = 32, 40 and 48 puts the quotient at bytes 4, 5 and 6.
    const __m512i by_hundred = _mm512_mul_epu32(x, _mm512_set1_epi64(42'949'673));
    const __m512i by_ten_thousand = _mm512_mul_epu32(x, _mm512_set1_epi64(109'951'163));
    const __m512i outer = _mm512_or_si512(_mm512_shuffle_epi8(by_ten_thousand, c.from_ten_thousand),
                                          _mm512_shuffle_epi8(x, c.from_value));
    // a | (b & c): bytes 4 and 5 of the quotient by 100 are its field.
    __m512i fields = _mm512_ternarylogic_epi64(outer, by_hundred, _mm512_set1_epi64(0xFFFF'0000'0000), 0xF8);
    if constexpr (separator_size == 1) {
        const __m512i by_million = _mm512_mul_epu32(x, _mm512_set1_epi64(281'474'977));
        fields = _mm512_or_si512(fields, _mm512_shuffle_epi8(by_million, c.from_million));
    }
    const __m512i pairs =
        _mm512_sub_epi16(fields, _mm512_mullo_epi16(_mm512_slli_epi64(fields, 16), c.hundred));
    // p / 10 exactly for p < 100: (p * 6,554) >> 16. With p = 10t + o,
    // 256p - 2,559t = t + 256o: the tens in the first byte, the ones next.
    const __m512i tens = _mm512_mulhi_epu16(pairs, _mm512_set1_epi16(6'554));
    return _mm512_sub_epi16(_mm512_slli_epi16(pairs, 8), _mm512_mullo_epi16(tens, c.digits));
}

/// The separator in the low bytes of every lane, '0' in the others.
template <std::size_t separator_size>
constexpr std::uint64_t text_fill =
    separator_size == 2 ? 0x3030'3030'3030'0000 | ',' | ' ' << 8 : 0x3030'3030'3030'3000 | ',';

/// Writes the entries of the first `count` lanes of `digits`, each past its
/// leading zeros (the last digit always stays): every lane's entry is made
/// in place, its length found from the lowest digit that is not 0, and the
/// lanes are stored one after another at offsets that one multiplication
/// sums up, with no store waiting for the one before.
template <std::size_t separator_size>
ABELIAN_AVX512_TARGET inline char* write_each(char* out, __m512i digits, std::size_t count) {
    // The separator's bytes are 0 too: at least `separator_size` skipped.
    const __m512i capped = _mm512_or_si512(digits, _mm512_set1_epi64(std::int64_t{1} << 56));
    const __m512i lowest = _mm512_and_si512(capped, _mm512_sub_epi64(_mm512_setzero_si512(), capped));
    // A power of two as a double: its exponent is the position of its bit.
    const __m512i position = _mm512_sub_epi64(
        _mm512_srli_epi64(_mm512_castpd_si512(_mm512_cvtepu64_pd(lowest)), 52), _mm512_set1_epi64(1023));
    // The skipped bytes, as bits: 8 times the bytes below the lowest digit.
    const __m512i skipped_bits = _mm512_and_si512(position, _mm512_set1_epi64(~std::int64_t{7}));
    const __m512i text =
        _mm512_srlv_epi64(_mm512_or_si512(digits, _mm512_set1_epi64(0x3030'3030'3030'3030)), skipped_bits);
    constexpr std::int64_t separator = separator_size == 2 ? (',' | ' ' << 8) : ',';
    const __m512i entries =
        _mm512_or_si512(_mm512_slli_epi64(text, 8 * separator_size), _mm512_set1_epi64(separator));
    const __m512i lengths =
        _mm512_sub_epi64(_mm512_set1_epi64(separator_size + 8), _mm512_srli_epi64(skipped_bits, 3));
    std::uint64_t each = 0;
    _mm_storel_epi64(reinterpret_cast<__m128i*>(&each), _mm512_cvtepi64_epi8(lengths));
    // Lengths of at most 8 in bytes: the product sums them byte by byte,
    // without carries; byte j is the end of entry j.
    const std::uint64_t ends = each * 0x0101'0101'0101'0101;
    const std::uint64_t starts = ends << 8;
    alignas(64) std::uint64_t lanes[8];
    _mm512_store_si512(lanes, entries);
    for (std::size_t j = 0; j < count; ++j) {
        std::memcpy(out + (starts >> (8 * j) & 0xFF), &lanes[j], sizeof lanes[j]);
    }
    return out + (ends >> (8 * (count - 1)) & 0xFF);
}

/// Writes the entries of the first `count` of eight values below
/// 10^(8 - separator_size), whose lanes are `used`, storing up to 64 bytes.
/// When all have the most digits that a lane holds, as most entries of a
/// long list in order have, they are stored as they stand; when all have
/// one fewer, every block's two lanes are packed by a shuffle and the
/// blocks stored one after another, each over the two spare bytes of the
/// one before; otherwise one by one.
template <std::size_t separator_size>
ABELIAN_AVX512_TARGET inline char* write_lanes(char* out, __m512i x, const GroupConstants& c, __mmask8 used,
                                               std::size_t count) {
    constexpr long long widest_floor = separator_size == 2 ? 100'000 : 1'000'000;
    const __m512i digits = group_digits<separator_size>(x, c);
    const __mmask8 widest = _mm512_mask_cmpge_epu64_mask(used, x, _mm512_set1_epi64(widest_floor));
    const __m512i fill = _mm512_set1_epi64(static_cast<long long>(text_fill<separator_size>));
    if (widest == used) {
        _mm512_storeu_si512(out, _mm512_or_si512(digits, fill));
        return out + 8 * count;
    }
    if (widest == 0 && _mm512_mask_cmpge_epu64_mask(used, x, _mm512_set1_epi64(widest_floor / 10)) == used) {
        const __m512i packed = _mm512_shuffle_epi8(_mm512_or_si512(digits, fill), c.one_shorter);
        // Two entries of 7 bytes.
        constexpr std::size_t block = 14;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm512_castsi512_si128(packed));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + block), _mm512_extracti32x4_epi32(packed, 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * block), _mm512_extracti32x4_epi32(packed, 2));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 3 * block), _mm512_extracti32x4_epi32(packed, 3));
        return out + 7 * count;
    }
    return write_each<separator_size>(out, digits, count);
}

/// The vector kernel, eight entries at a time, when every entry is short
/// enough for a lane; otherwise the portable kernel.
template <std::size_t separator_size>
ABELIAN_AVX512_TARGET char* write_entries_vector(char* out, std::uint32_t base, const std::uint32_t* values,
                                                 std::size_t count) {
    constexpr std::uint32_t limit = separator_size == 2 ? 1'000'000 : 10'000'000;
    if (base >= limit || !all_entries_below(base, values, count, limit)) {
        return write_entries_portable(out, base, values, count,
                                      separator_size == 2 ? Separator::spaced : Separator::compact);
    }
    const GroupConstants c = group_constants<separator_size>();
    const __m512i offset = _mm512_set1_epi64(base);
    std::size_t k = 0;
    for (; k + 8 <= count; k += 8) {
        const __m512i x =
            _mm512_cvtepu32_epi64(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(values + k)));
        out = write_lanes<separator_size>(out, _mm512_add_epi64(x, offset), c, 0xFF, 8);
    }
    if (k < count) {
        // The last few, stored as a group: a kernel may store past the end.
        const std::size_t rest = count - k;
        const auto used = static_cast<__mmask8>((1U << rest) - 1);
        const __m512i x = _mm512_cvtepu32_epi64(_mm256_maskz_loadu_epi32(used, values + k));
        out = write_lanes<separator_size>(out, _mm512_add_epi64(x, offset), c, used, rest);
    }
    return out;
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

} // namespace

char* write_entries_avx512(char* out, std::uint32_t base, const std::uint32_t* values, std::size_t count,
                           Separator separator) {
    return separator == Separator::spaced ? write_entries_vector<2>(out, base, values, count)
                                          : write_entries_vector<1>(out, base, values, count);
}

#else

char* write_entries_avx512(char* out, std::uint32_t base, const std::uint32_t* values, std::size_t count,
                           Separator separator) {
    return write_entries_portable(out, base, values, count, separator);
}

#endif

} // namespace abelian
