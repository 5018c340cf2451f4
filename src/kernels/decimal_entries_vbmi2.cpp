/// @file decimal_entries_vbmi2.cpp
/// @brief The hand-written kernel of the list entries for AVX-512 with VBMI
///        and VBMI2: eight entries at a time, digits by multiply-high, placed
///        by byte permutations and packed by byte compression.

#include "kernels/decimal_entries.hpp"

#include "common/vector_instructions.hpp"
#include "kernels/avx512_bounds.hpp"

#include <array>
#include <cstddef>
#include <cstdint>

namespace abelian {

#if ABELIAN_VECTOR_KERNELS

namespace {

// GCC 12 takes the undefined vectors that its AVX-512 broadcasts start from
// for uninitialised values (GCC bug 105593).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

/// Byte indices of a two-source permutation that does the same in every
/// 64-bit lane: `lane_indices` for lane 0 (0 to 7 for the first source's
/// bytes, 64 to 71 for the second's), moved to the bytes of `lane`.
constexpr long long lane_permutation(std::uint64_t lane_indices, std::uint64_t lane) {
    const std::uint64_t indices = lane_indices + lane * 0x0808'0808'0808'0808;
    return static_cast<long long>(indices);
}

/// The constants of a group. The multipliers of 16-bit lanes are hidden from
/// the compiler: without an instruction set to tune for, it would multiply
/// by shifts and additions, three instructions for one.
struct GroupConstants {
    __m512i hundred;
    __m512i digits; // 256 * 10 - 1: see write_vector_group
    // Bytes 2 and 3 from bytes 5 and 6 of the first source, bytes 6 and 7
    // from bytes 0 and 1 of the second.
    __m512i outer;
    // Byte 0 from byte 6 of the first source, bytes 4 and 5 from bytes 4
    // and 5 of the second.
    __m512i inner;
    // Entries one digit short of the widest, packed: every lane without its
    // first digit, which is 0.
    __m512i one_shorter;
};

template <std::uint64_t lane_indices>
ABELIAN_VECTOR_TARGET inline __m512i every_lane() {
    return _mm512_set_epi64(lane_permutation(lane_indices, 7), lane_permutation(lane_indices, 6),
                            lane_permutation(lane_indices, 5), lane_permutation(lane_indices, 4),
                            lane_permutation(lane_indices, 3), lane_permutation(lane_indices, 2),
                            lane_permutation(lane_indices, 1), lane_permutation(lane_indices, 0));
}

/// Byte indices that pack eight lanes of 7 bytes, each lane without its
/// byte `dropped`.
constexpr std::array<char, 64> packed_without(std::size_t dropped) {
    std::array<char, 64> indices{};
    for (std::size_t j = 0; j < 56; ++j) {
        const std::size_t position = j % 7;
        indices[j] = static_cast<char>(j / 7 * 8 + (position < dropped ? position : position + 1));
    }
    return indices;
}

template <std::size_t separator_size>
constexpr std::array<char, 64> one_shorter_indices = packed_without(separator_size);

template <std::size_t separator_size>
ABELIAN_VECTOR_TARGET inline GroupConstants group_constants() {
    constexpr std::uint64_t outer = 5ULL << 16 | 6ULL << 24 | 64ULL << 48 | 65ULL << 56;
    constexpr std::uint64_t inner = 6ULL | 68ULL << 32 | 69ULL << 40;
    GroupConstants c{_mm512_set1_epi16(100), _mm512_set1_epi16(2'559), every_lane<outer>(),
                     every_lane<inner>(), _mm512_loadu_si512(one_shorter_indices<separator_size>.data())};
    asm("" : "+v"(c.hundred), "+v"(c.digits));
    return c;
}

/// The digits of eight values below 10^(8 - separator_size), one in each
/// 64-bit lane, in its last bytes, with 0 in front. A lane's 16-bit fields
/// become the value's pairs of digits, most
/// significant first: its quotients by 10^6, 10^4 and 10^2 and the value
/// itself (each modulo 2^16), each field minus 100 times the one before it
/// (modulo 2^16, which the pairs lie far below); the pairs then become
/// digits. Each quotient is the high part of one product, from a byte on,
/// so that byte permutations gather the fields without shifts or masks.
template <std::size_t separator_size>
ABELIAN_VECTOR_TARGET inline __m512i group_digits(__m512i x, const GroupConstants& m) {
    // x / 10^k exactly for x < 10^8: (x * ceil(2^s / 10^k)) >> s, where
    // s = 32, 40 and 48 puts the quotient at bytes 4, 5 and 6.
    const __m512i by_hundred = _mm512_mul_epu32(x, _mm512_set1_epi64(42'949'673));
    const __m512i by_ten_thousand = _mm512_mul_epu32(x, _mm512_set1_epi64(109'951'163));
    // Bytes 2 and 3 from bytes 5 and 6 of the quotient by 10^4, bytes 6 and
    // 7 from the value; the rest 0.
    constexpr __mmask64 outer_fields = 0xCCCC'CCCC'CCCC'CCCC;
    const __m512i outer = _mm512_maskz_permutex2var_epi8(outer_fields, by_ten_thousand, m.outer, x);
    __m512i fields;
    if constexpr (separator_size == 2) {
        // The value is below 10^6: no quotient by 10^6. a | (b & c)
        // takes bytes 4 and 5 of the quotient by 100.
        fields = _mm512_ternarylogic_epi64(outer, by_hundred, _mm512_set1_epi64(0xFFFF'0000'0000), 0xF8);
    } else {
        const __m512i by_million = _mm512_mul_epu32(x, _mm512_set1_epi64(281'474'977));
        // Byte 0 from byte 6 of the quotient by 10^6, bytes 4 and 5 from
        // the quotient by 100.
        constexpr __mmask64 inner_fields = 0x3131'3131'3131'3131;
        fields = _mm512_or_si512(
            outer, _mm512_maskz_permutex2var_epi8(inner_fields, by_million, m.inner, by_hundred));
    }
    const __m512i pairs =
        _mm512_sub_epi16(fields, _mm512_mullo_epi16(_mm512_slli_epi64(fields, 16), m.hundred));
    // p / 10 exactly for p < 100: (p * 6,554) >> 16. With p = 10t + o,
    // 256p - 2,559t = t + 256o: the tens in the first byte, the ones next.
    const __m512i tens = _mm512_mulhi_epu16(pairs, _mm512_set1_epi16(6'554));
    return _mm512_sub_epi16(_mm512_slli_epi16(pairs, 8), _mm512_mullo_epi16(tens, m.digits));
}

/// The entries of the digits: the separator in place of the leading digits
/// that are always 0, each lane's 8 bytes.
template <std::size_t separator_size>
ABELIAN_VECTOR_TARGET inline __m512i group_text(__m512i digits) {
    constexpr std::uint64_t fill =
        separator_size == 2 ? 0x3030'3030'3030'0000 | ',' | ' ' << 8 : 0x3030'3030'3030'3000 | ',';
    return _mm512_or_si512(digits, _mm512_set1_epi64(static_cast<long long>(fill)));
}

/// Writes the entries of the digits of the lanes in `lanes`, storing 64
/// bytes: the compression keeps the separator and the digits from the first
/// one that is not 0 (at least the last one).
template <std::size_t separator_size>
ABELIAN_VECTOR_TARGET inline char* write_kept(char* out, __m512i digits, __mmask64 lanes) {
    // d | -d sets every bit from the lowest set bit of d on: every byte from
    // the first digit that is not 0 on. The last digit and the separator are
    // always kept.
    constexpr std::uint64_t always = 0xFF00'0000'0000'0000 | (separator_size == 2 ? 0xFFFF : 0xFF);
    const __m512i seen = _mm512_ternarylogic_epi64(digits, _mm512_sub_epi64(_mm512_setzero_si512(), digits),
                                                   _mm512_set1_epi64(static_cast<long long>(always)), 0xFE);
    const __mmask64 keep = _mm512_mask_test_epi8_mask(lanes, seen, seen);
    _mm512_storeu_si512(out, _mm512_maskz_compress_epi8(keep, group_text<separator_size>(digits)));
    return out + _mm_popcnt_u64(_cvtmask64_u64(keep));
}

/// Writes the entries of eight values below 10^(8 - separator_size),
/// storing 64 bytes. When all have the most digits that a lane holds, or
/// all one fewer, as most entries of a long list in order have, the
/// entries have one width and are stored as they stand or packed by a
/// fixed permutation, without finding the bytes to keep.
template <std::size_t separator_size>
ABELIAN_VECTOR_TARGET inline char* write_vector_group(char* out, __m512i x, const GroupConstants& m) {
    constexpr long long widest_floor = separator_size == 2 ? 100'000 : 1'000'000;
    const __m512i digits = group_digits<separator_size>(x, m);
    const __mmask8 widest = _mm512_cmpge_epu64_mask(x, _mm512_set1_epi64(widest_floor));
    if (widest == 0xFF) {
        _mm512_storeu_si512(out, group_text<separator_size>(digits));
        return out + 64;
    }
    if (widest == 0 && _mm512_cmpge_epu64_mask(x, _mm512_set1_epi64(widest_floor / 10)) == 0xFF) {
        _mm512_storeu_si512(out, _mm512_permutexvar_epi8(m.one_shorter, group_text<separator_size>(digits)));
        return out + 56;
    }
    return write_kept<separator_size>(out, digits, ~__mmask64{0});
}

/// The vector kernel, eight entries at a time, when every entry is short
/// enough; otherwise the portable kernel.
template <std::size_t separator_size>
ABELIAN_VECTOR_TARGET char* write_entries_vector(char* out, std::uint32_t base, const std::uint32_t* values,
                                                 std::size_t count) {
    constexpr std::uint32_t limit = separator_size == 2 ? 1'000'000 : 10'000'000;
    if (base >= limit || !all_entries_below(base, values, count, limit)) {
        return write_entries_portable(out, base, values, count,
                                      separator_size == 2 ? Separator::spaced : Separator::compact);
    }
    const GroupConstants m = group_constants<separator_size>();
    const __m512i offset = _mm512_set1_epi64(base);
    std::size_t k = 0;
    for (; k + 8 <= count; k += 8) {
        const __m512i x =
            _mm512_cvtepu32_epi64(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(values + k)));
        out = write_vector_group<separator_size>(out, _mm512_add_epi64(x, offset), m);
    }
    if (k < count) {
        const std::size_t rest = count - k;
        const auto used = static_cast<__mmask8>((1U << rest) - 1);
        const __m512i x = _mm512_cvtepu32_epi64(_mm256_maskz_loadu_epi32(used, values + k));
        const __mmask64 lanes = (std::uint64_t{1} << (8 * rest)) - 1;
        out = write_kept<separator_size>(out, group_digits<separator_size>(_mm512_add_epi64(x, offset), m),
                                         lanes);
    }
    return out;
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

} // namespace

char* write_entries_vbmi2(char* out, std::uint32_t base, const std::uint32_t* values, std::size_t count,
                          Separator separator) {
    return separator == Separator::spaced ? write_entries_vector<2>(out, base, values, count)
                                          : write_entries_vector<1>(out, base, values, count);
}

#else

char* write_entries_vbmi2(char* out, std::uint32_t base, const std::uint32_t* values, std::size_t count,
                          Separator separator) {
    return write_entries_portable(out, base, values, count, separator);
}

#endif

} // namespace abelian
