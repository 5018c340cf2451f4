/// @file avx512_bounds.hpp
/// @brief Whether a batch of entries fits the lanes of the AVX-512 text
///        kernels: the one bound test that both of them make first.
#pragma once

#include "common/vector_instructions.hpp"

#if ABELIAN_VECTOR_KERNELS

#include <cstddef>
#include <cstdint>

namespace abelian {

/// Whether base + values[k] < limit for every k < count; base < limit.
/// AVX-512 F alone, so that the kernels of either path may inline it.
__attribute__((target("avx512f"))) inline bool all_entries_below(std::uint32_t base,
                                                                 const std::uint32_t* values,
                                                                 std::size_t count, std::uint32_t limit) {
    __m512i largest = _mm512_setzero_si512();
    std::size_t k = 0;
    for (; k + 16 <= count; k += 16) {
        largest = _mm512_max_epu32(largest, _mm512_loadu_si512(values + k));
    }
    const auto rest = static_cast<__mmask16>((1U << (count - k)) - 1);
    largest = _mm512_max_epu32(largest, _mm512_maskz_loadu_epi32(rest, values + k));
    return _mm512_cmpge_epu32_mask(largest, _mm512_set1_epi32(static_cast<int>(limit - base))) == 0;
}

} // namespace abelian

#endif
