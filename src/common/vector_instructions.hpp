/// @file vector_instructions.hpp
/// @brief The AVX-512 instructions of the hand-written vector kernels (F,
///        BW, VL and DQ; with VBMI, VBMI2 and POPCNT), and whether the run
///        uses the VBMI2 ones: the kernels are built for them function by
///        function and chosen at run time, so that one build runs everywhere.
#pragma once

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define ABELIAN_VECTOR_KERNELS 1
#include <immintrin.h>
#define ABELIAN_VECTOR_TARGET \
    __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi,avx512vbmi2,popcnt")))
// The avx512 path's: AVX-512 without VBMI.
#define ABELIAN_AVX512_TARGET __attribute__((target("avx512f,avx512bw,avx512vl,avx512dq")))
#else
#define ABELIAN_VECTOR_KERNELS 0
#endif

#include "kernels/kernel_path.hpp"

namespace abelian {

/// Whether a function marked ABELIAN_VECTOR_TARGET may run: the run's
/// kernel path is the one with VBMI2, which this processor has. Valgrind
/// hides these instructions, so under it the portable code runs.
inline bool vector_instructions_available() {
    return kernel_path() == KernelPath::avx512vbmi2;
}

} // namespace abelian
