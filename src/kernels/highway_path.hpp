/// @file highway_path.hpp
/// @brief The kernel path whose Highway kernels serve a path in this build.
///        Included after <hwy/highway.h>, outside the targets' namespaces,
///        by every kernel family written with Highway.
#pragma once

#include "kernels/kernel_path.hpp"

namespace abelian {

/// The path whose Highway kernel runs for `path`: its own where Highway
/// compiled its target, otherwise the next plainer one that it did, down
/// to the portable kernel. AVX-512 with VBMI2 has no Highway target: its
/// Highway kernels are the AVX-512 ones.
inline KernelPath highway_path(KernelPath path) {
    switch (path) {
        case KernelPath::neon:
#if ABELIAN_HIGHWAY_KERNELS && (HWY_TARGETS & HWY_NEON)
            return KernelPath::neon;
#else
            return KernelPath::portable;
#endif
        case KernelPath::avx512vbmi2:
        case KernelPath::avx512:
#if ABELIAN_HIGHWAY_KERNELS && (HWY_TARGETS & HWY_AVX3)
            return KernelPath::avx512;
#endif
            [[fallthrough]];
        case KernelPath::avx2:
#if ABELIAN_HIGHWAY_KERNELS && (HWY_TARGETS & HWY_AVX2)
            return KernelPath::avx2;
#endif
            [[fallthrough]];
        case KernelPath::portable:
            return KernelPath::portable;
    }
    return KernelPath::portable;
}

} // namespace abelian
