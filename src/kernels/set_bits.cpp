/// @file set_bits.cpp
/// @brief The set-bits kernels of every path (AVX2, AVX-512 and NEON with
///        Highway, AVX-512 VBMI2 by hand, and the portable one) and the
///        choice of the run's.

#ifndef ABELIAN_HIGHWAY_KERNELS
#define ABELIAN_HIGHWAY_KERNELS 0
#endif

#if ABELIAN_HIGHWAY_KERNELS
// Highway compiles this file once per target, each time in that target's
// namespace.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "kernels/set_bits.cpp"
#include "kernels/highway_targets.hpp"
// The order matters: the targets first.
#include <hwy/foreach_target.h>
#include <hwy/highway.h>
#endif

#include "common/vector_instructions.hpp"
#include "kernels/bit_positions.hpp"
#include "kernels/highway_path.hpp"
#include "kernels/kernel_path.hpp"
#include "kernels/set_bits.hpp"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#if ABELIAN_HIGHWAY_KERNELS
HWY_BEFORE_NAMESPACE();
namespace abelian::HWY_NAMESPACE {
#if HWY_TARGET == HWY_AVX2 || HWY_TARGET == HWY_AVX3 || HWY_TARGET == HWY_NEON
namespace hn = hwy::HWY_NAMESPACE;

#if HWY_TARGET == HWY_AVX3
/// The codes of a word: the first four as the portable kernel writes them,
/// which no vector beats on the few bits of most words, then the rest
/// sixteen bits at a time, each sixteen that holds a set bit by one
/// compression of 32-bit lanes, the narrowest that AVX-512 without VBMI2
/// compresses: much faster than the portable steps on dense words. Writes
/// the sixteen lanes of each, within the 64 entries of a full word: before
/// a sixteen come at most the codes of the bits below it, or the first four
/// alone.
inline std::int32_t* write_codes(std::uint64_t word, std::int32_t base, std::int32_t* out) {
    const hn::ScalableTag<std::int32_t> d;
    constexpr int lanes = static_cast<int>(hn::MaxLanes(d));
    constexpr std::uint64_t lane_bits = (std::uint64_t{1} << lanes) - 1;
    out = write_first_four_codes(word, base, out);
    while (word != 0) {
        const int first = std::countr_zero(word) / lanes * lanes;
        const std::uint64_t part = word >> first & lane_bits;
        word &= ~(lane_bits << first);
        std::uint8_t mask_bits[8];
        std::memcpy(mask_bits, &part, sizeof part);
        const auto codes = hn::Add(hn::Iota(d, 0), hn::Set(d, base + first));
        hn::StoreU(hn::Compress(codes, hn::LoadMaskBits(d, mask_bits)), d, out);
        out += std::popcount(part);
    }
    return out;
}
#else
/// The codes of a word: the first four as the portable kernel writes them,
/// which no vector beats on the few bits of most words, then the rest a
/// byte at a time, each byte that holds a set bit by the row of the byte
/// positions that lists its bits, widened and moved: faster than the
/// portable steps on dense words. Writes the eight lanes of each byte,
/// within the 64 entries of a full word, since a byte's codes start at
/// most at its first position. (Highway's compression of 32-bit lanes
/// looks up a table too, with more steps, and on AVX2 builds its table on
/// the stack at every call.)
inline std::int32_t* write_codes(std::uint64_t word, std::int32_t base, std::int32_t* out) {
    const hn::CappedTag<std::int32_t, 8> d;
    const hn::Rebind<std::uint8_t, decltype(d)> d8;
    out = write_first_four_codes(word, base, out);
    while (word != 0) {
        const int first = std::countr_zero(word) / 8 * 8;
        const auto byte = static_cast<std::size_t>(word >> first & 0xFF);
        word &= ~(std::uint64_t{0xFF} << first);
        const std::uint8_t* const positions = byte_positions[byte].positions.data();
        const auto offset = hn::Set(d, base + first);
        for (std::size_t k = 0; k < 8; k += hn::Lanes(d)) {
            hn::StoreU(hn::Add(hn::PromoteTo(d, hn::LoadU(d8, positions + k)), offset), d, out + k);
        }
        out += std::popcount(byte);
    }
    return out;
}
#endif

/// The marked words among the 64 whose bytes start at `bytes`, a bit per
/// word, tested a vector at a time; clears the bytes.
inline std::uint64_t block_summary(std::uint8_t* bytes) {
    const hn::ScalableTag<std::uint8_t> d;
    constexpr std::size_t lanes = hn::MaxLanes(d);
    std::uint8_t mask_bits[8];
    for (std::size_t k = 0; k < 64; k += lanes) {
        hn::StoreMaskBits(d, hn::Ne(hn::LoadU(d, bytes + k), hn::Zero(d)), mask_bits + k / 8);
    }
    std::uint64_t summary = 0;
    std::memcpy(&summary, mask_bits, sizeof summary);
    if (summary != 0) {
        for (std::size_t k = 0; k < 64; k += lanes) {
            hn::StoreU(hn::Zero(d), d, bytes + k);
        }
    }
    return summary;
}

#define ABELIAN_SET_BITS_TARGET HWY_ATTR
#include "kernels/set_bits-inl.hpp"
#undef ABELIAN_SET_BITS_TARGET

#endif
} // namespace abelian::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();
#endif

#if !ABELIAN_HIGHWAY_KERNELS || HWY_ONCE
namespace abelian {
namespace set_bits_portable {

inline std::int32_t* write_codes(std::uint64_t word, std::int32_t base, std::int32_t* out) {
    return write_word_codes(word, base, out);
}

/// The marked words among the 64 whose bytes start at `bytes`, a bit per
/// word, eight bytes at a time; clears the bytes.
inline std::uint64_t block_summary(std::uint8_t* bytes) {
    std::uint64_t summary = 0;
    for (std::size_t k = 0; k < 64; k += 8) {
        std::uint64_t eight = 0;
        std::memcpy(&eight, bytes + k, sizeof eight);
        // Bytes of 0 or 1: the product adds each, at its own bit, into the
        // top byte, without carries.
        summary |= (eight * 0x0102'0408'1020'4080) >> 56 << k;
    }
    if (summary != 0) {
        std::memset(bytes, 0, 64);
    }
    return summary;
}

#define ABELIAN_SET_BITS_TARGET
#include "kernels/set_bits-inl.hpp"
#undef ABELIAN_SET_BITS_TARGET

} // namespace set_bits_portable

#if ABELIAN_VECTOR_KERNELS
namespace set_bits_vbmi2 {

// GCC 12 takes the undefined vectors that its AVX-512 broadcasts start from
// for uninitialised values (GCC bug 105593).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

/// The codes of a word without a branch per bit: the bytes 0 to 63
/// compressed by the word are the positions of its set bits, in order,
/// which are widened and moved by `base` sixteen at a time. Writes sixteen
/// entries for a word of up to sixteen bits and 64 for any other.
ABELIAN_VECTOR_TARGET inline std::int32_t* write_codes(std::uint64_t word, std::int32_t base,
                                                       std::int32_t* out) {
    const __m512i bytes = _mm512_set_epi64(
        0x3F3E'3D3C'3B3A'3938, 0x3736'3534'3332'3130, 0x2F2E'2D2C'2B2A'2928, 0x2726'2524'2322'2120,
        0x1F1E'1D1C'1B1A'1918, 0x1716'1514'1312'1110, 0x0F0E'0D0C'0B0A'0908, 0x0706'0504'0302'0100);
    const __m512i positions = _mm512_maskz_compress_epi8(_cvtu64_mask64(word), bytes);
    const __m512i offset = _mm512_set1_epi32(base);
    const auto count = static_cast<std::size_t>(_mm_popcnt_u64(word));
    _mm512_storeu_si512(out,
                        _mm512_add_epi32(_mm512_cvtepu8_epi32(_mm512_castsi512_si128(positions)), offset));
    if (count > 16) [[unlikely]] {
        _mm512_storeu_si512(
            out + 16,
            _mm512_add_epi32(_mm512_cvtepu8_epi32(_mm512_extracti32x4_epi32(positions, 1)), offset));
        _mm512_storeu_si512(
            out + 32,
            _mm512_add_epi32(_mm512_cvtepu8_epi32(_mm512_extracti32x4_epi32(positions, 2)), offset));
        _mm512_storeu_si512(
            out + 48,
            _mm512_add_epi32(_mm512_cvtepu8_epi32(_mm512_extracti32x4_epi32(positions, 3)), offset));
    }
    return out + count;
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

/// The marked words among the 64 whose bytes start at `bytes`, all tested
/// at once; clears the bytes.
ABELIAN_VECTOR_TARGET inline std::uint64_t block_summary(std::uint8_t* bytes) {
    const __m512i marks = _mm512_loadu_si512(bytes);
    const std::uint64_t summary = _cvtmask64_u64(_mm512_test_epi8_mask(marks, marks));
    if (summary != 0) {
        _mm512_storeu_si512(bytes, _mm512_setzero_si512());
    }
    return summary;
}

#define ABELIAN_SET_BITS_TARGET ABELIAN_VECTOR_TARGET
#include "kernels/set_bits-inl.hpp"
#undef ABELIAN_SET_BITS_TARGET

} // namespace set_bits_vbmi2
#endif

KernelPath set_bits_path(KernelPath path) {
    if (path == KernelPath::avx512vbmi2 && ABELIAN_VECTOR_KERNELS != 0) {
        return KernelPath::avx512vbmi2;
    }
    return highway_path(path);
}

SetBitsKernel set_bits_kernel(SetBitsSource source) {
    switch (set_bits_path(kernel_path())) {
#if ABELIAN_VECTOR_KERNELS
        case KernelPath::avx512vbmi2:
            return set_bits_vbmi2::set_bits_kernel_for(source);
#endif
#if ABELIAN_HIGHWAY_KERNELS && (HWY_TARGETS & HWY_AVX3)
        case KernelPath::avx512:
            return N_AVX3::set_bits_kernel_for(source);
#endif
#if ABELIAN_HIGHWAY_KERNELS && (HWY_TARGETS & HWY_AVX2)
        case KernelPath::avx2:
            return N_AVX2::set_bits_kernel_for(source);
#endif
#if ABELIAN_HIGHWAY_KERNELS && (HWY_TARGETS & HWY_NEON)
        case KernelPath::neon:
            return N_NEON::set_bits_kernel_for(source);
#endif
        default:
            break;
    }
    return set_bits_portable::set_bits_kernel_for(source);
}

} // namespace abelian
#endif
