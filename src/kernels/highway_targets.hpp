/// @file highway_targets.hpp
/// @brief The targets that Google Highway compiles every kernel for: AVX2
///        and AVX-512 (F, BW, VL, DQ) on x86-64, NEON on 64-bit ARM, and
///        the baseline that Highway itself needs. Included before
///        <hwy/foreach_target.h> by every kernel written with Highway.
#pragma once

// SSSE3 and SSE4 would be paths of their own that no processor of these
// years needs, and AVX-512 with VBMI2 has hand-written kernels; compiling
// them would only cost build time.
#ifndef HWY_DISABLED_TARGETS
#define HWY_DISABLED_TARGETS (HWY_SSSE3 | HWY_SSE4 | HWY_AVX3_DL)
#endif
