/// @file rank_keys.cpp
/// @brief The ranking kernels of every path (AVX2, AVX-512 and NEON with
///        Highway, and the portable one) and the choice of the run's.

#ifndef ABELIAN_HIGHWAY_KERNELS
#define ABELIAN_HIGHWAY_KERNELS 0
#endif

#if ABELIAN_HIGHWAY_KERNELS
// Highway compiles this file once per target, each time in that target's
// namespace.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "kernels/rank_keys.cpp"
#include "kernels/highway_targets.hpp"
// The order matters: the targets first.
#include <hwy/foreach_target.h>
#include <hwy/highway.h>
#endif

#include "group/engine/limits.hpp"
#include "kernels/kernel_path.hpp"
#include "kernels/rank_keys.hpp"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>

#if ABELIAN_HIGHWAY_KERNELS
HWY_BEFORE_NAMESPACE();
namespace abelian::HWY_NAMESPACE {
#if HWY_TARGET == HWY_AVX2 || HWY_TARGET == HWY_AVX3 || HWY_TARGET == HWY_NEON
namespace hn = hwy::HWY_NAMESPACE;

#if HWY_TARGET == HWY_AVX2
// AVX2 compares 64-bit lanes as signed numbers only: the keys go in with
// the top bit flipped, which orders them as signed numbers as they are
// ordered unsigned. AVX-512 and NEON compare them unsigned as they are.
using KeyLane = std::int64_t;
inline constexpr std::uint64_t key_flip = std::uint64_t{1} << 63;
#else
using KeyLane = std::uint64_t;
inline constexpr std::uint64_t key_flip = 0;
#endif

/// Up to `max_single_rows` keys that differ, each straight to its rank, the
/// number of keys below it, counted for a vector of keys at a time against
/// every key in turn: no branch that follows the keys, and so few keys that
/// the count of comparisons does not matter.
void rank_keys(std::uint64_t* keys, std::size_t count) {
    assert(count <= max_single_rows);
    const hn::ScalableTag<KeyLane> d;
    constexpr std::size_t lanes = hn::MaxLanes(d);
    // A copy, since the keys are overwritten in rank order, and zeros
    // after it to fill the last vector.
    alignas(64) std::array<KeyLane, max_single_rows + lanes> unsorted;
    for (std::size_t k = 0; k < count; ++k) {
        unsorted[k] = static_cast<KeyLane>(keys[k] ^ key_flip);
    }
    std::fill_n(unsorted.begin() + static_cast<std::ptrdiff_t>(count), (lanes - count % lanes) % lanes,
                KeyLane{0});
    alignas(64) std::array<KeyLane, lanes> ranks;
    for (std::size_t first = 0; first < count; first += lanes) {
        const auto chunk = hn::Load(d, unsorted.data() + first);
        auto rank = hn::Zero(d);
        for (std::size_t k = 0; k < count; ++k) {
            const auto below = hn::Lt(hn::Set(d, unsorted[k]), chunk);
#if HWY_TARGET == HWY_AVX3
            // One masked addition.
            rank = hn::IfThenElse(below, hn::Add(rank, hn::Set(d, KeyLane{1})), rank);
#else
            // A true lane is all ones, -1.
            rank = hn::Sub(rank, hn::VecFromMask(d, below));
#endif
        }
        hn::Store(rank, d, ranks.data());
        const std::size_t valid = std::min(lanes, count - first);
        for (std::size_t lane = 0; lane < valid; ++lane) {
            keys[static_cast<std::size_t>(ranks[lane])] =
                static_cast<std::uint64_t>(unsorted[first + lane]) ^ key_flip;
        }
    }
}

#endif
} // namespace abelian::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();
#endif

#if !ABELIAN_HIGHWAY_KERNELS || HWY_ONCE
namespace abelian {

void sort_keys_portable(std::uint64_t* keys, std::size_t count) {
    if (count <= max_ranked_rows) {
        // Each key goes straight to its rank, the number of keys below it:
        // comparisons without a branch, which beat the moves of an
        // insertion for so few.
        std::array<std::uint64_t, max_ranked_rows> unsorted;
        std::copy_n(keys, count, unsorted.begin());
        for (std::size_t g = 0; g < count; ++g) {
            std::size_t rank = 0;
            for (std::size_t k = 0; k < count; ++k) {
                rank += static_cast<std::size_t>(unsorted[k] < unsorted[g]);
            }
            keys[rank] = unsorted[g];
        }
        return;
    }
    if (count <= max_single_rows) {
        for (std::size_t g = 1; g < count; ++g) {
            const std::uint64_t key = keys[g];
            std::size_t k = g;
            for (; k > 0 && keys[k - 1] > key; --k) {
                keys[k] = keys[k - 1];
            }
            keys[k] = key;
        }
        return;
    }
    std::sort(keys, keys + count);
}

KernelPath rank_keys_path(KernelPath path) {
    switch (path) {
        case KernelPath::avx512vbmi2:
            // VBMI2 adds nothing to comparisons of 64-bit lanes.
        case KernelPath::avx512:
#if ABELIAN_HIGHWAY_KERNELS && (HWY_TARGETS & HWY_AVX3)
            return KernelPath::avx512;
#endif
            [[fallthrough]];
        case KernelPath::avx2:
#if ABELIAN_HIGHWAY_KERNELS && (HWY_TARGETS & HWY_AVX2)
            return KernelPath::avx2;
#endif
            return KernelPath::portable;
        case KernelPath::neon:
#if ABELIAN_HIGHWAY_KERNELS && (HWY_TARGETS & HWY_NEON)
            return KernelPath::neon;
#endif
            return KernelPath::portable;
        case KernelPath::portable:
            return KernelPath::portable;
    }
    return KernelPath::portable;
}

void sort_keys(std::uint64_t* keys, std::size_t count) {
    if (count <= max_single_rows) {
        switch (rank_keys_path(kernel_path())) {
#if ABELIAN_HIGHWAY_KERNELS && (HWY_TARGETS & HWY_AVX3)
            case KernelPath::avx512:
                N_AVX3::rank_keys(keys, count);
                return;
#endif
#if ABELIAN_HIGHWAY_KERNELS && (HWY_TARGETS & HWY_AVX2)
            case KernelPath::avx2:
                N_AVX2::rank_keys(keys, count);
                return;
#endif
#if ABELIAN_HIGHWAY_KERNELS && (HWY_TARGETS & HWY_NEON)
            case KernelPath::neon:
                N_NEON::rank_keys(keys, count);
                return;
#endif
            default:
                break;
        }
    }
    sort_keys_portable(keys, count);
}

} // namespace abelian
#endif
