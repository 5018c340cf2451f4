/// @file vector_instructions.hpp
/// @brief The AVX-512 instructions of the vector kernels (F, BW, VL, VBMI,
///        VBMI2 and POPCNT), and whether this processor has them: the
///        kernels are built for them function by function and chosen at run
///        time, so that one build runs everywhere.
#pragma once

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define ABELIAN_VECTOR_KERNELS 1
#include <immintrin.h>
#define ABELIAN_VECTOR_TARGET \
    __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi,avx512vbmi2,popcnt")))
#else
#define ABELIAN_VECTOR_KERNELS 0
#endif

namespace abelian {

/// Whether a function marked ABELIAN_VECTOR_TARGET may run here. Valgrind
/// hides these instructions, so under it the portable code runs.
inline bool vector_instructions_available() {
#if ABELIAN_VECTOR_KERNELS
    static const bool available = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
               __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi") &&
               __builtin_cpu_supports("avx512vbmi2") && __builtin_cpu_supports("popcnt");
    }();
    return available;
#else
    return false;
#endif
}

} // namespace abelian
