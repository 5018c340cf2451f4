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
#include "kernels/highway_path.hpp"
#include "kernels/kernel_path.hpp"
#include "kernels/rank_keys.hpp"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <limits>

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

/// `rank` + 1 in the lanes where `below` is true.
template <class V, class M>
HWY_INLINE V count_below(V rank, M below) {
#if HWY_TARGET == HWY_AVX3
    // One masked addition.
    const hn::DFromV<V> d;
    return hn::IfThenElse(below, hn::Add(rank, hn::Set(d, hn::TFromV<V>{1})), rank);
#else
    // A true lane is all ones, -1.
    return hn::Sub(rank, hn::VecFromMask(hn::DFromV<V>(), below));
#endif
}

/// The ranks of the `chunks` vectors of keys from `first` on, counted
/// together against every key in turn, so that the counts do not wait on
/// each other: written to `ranks`.
template <std::size_t chunks, class D>
HWY_INLINE void rank_chunks(D d, const KeyLane* unsorted, std::size_t count, std::size_t first,
                            KeyLane* ranks) {
    constexpr std::size_t lanes = hn::MaxLanes(d);
    using V = hn::Vec<D>;
    V chunk[chunks];
    V rank[chunks];
    for (std::size_t c = 0; c < chunks; ++c) {
        chunk[c] = hn::Load(d, unsorted + first + c * lanes);
        rank[c] = hn::Zero(d);
    }
    for (std::size_t k = 0; k < count; ++k) {
        const V key = hn::Set(d, unsorted[k]);
        for (std::size_t c = 0; c < chunks; ++c) {
            rank[c] = count_below(rank[c], hn::Lt(key, chunk[c]));
        }
    }
    for (std::size_t c = 0; c < chunks; ++c) {
        hn::Store(rank[c], d, ranks + c * lanes);
    }
}

/// Up to `max_single_rows` keys that differ, each straight to its rank, the
/// number of keys below it: for a few keys, each key against the vectors
/// of all; for more, up to four vectors of keys at a time against every key
/// in turn. No branch that follows the keys, and so few keys that the count
/// of comparisons does not matter.
void rank_keys(std::uint64_t* keys, std::size_t count) {
    assert(count <= max_single_rows);
    const hn::ScalableTag<KeyLane> d;
    constexpr std::size_t lanes = hn::MaxLanes(d);
    constexpr std::size_t step = 4 * lanes;
    // A copy, since the keys are overwritten in rank order, and the
    // largest key after it to fill the last vector: below no key.
    alignas(64) std::array<KeyLane, max_single_rows + step> unsorted;
    for (std::size_t k = 0; k < count; ++k) {
        unsorted[k] = static_cast<KeyLane>(keys[k] ^ key_flip);
    }
    std::fill_n(unsorted.begin() + static_cast<std::ptrdiff_t>(count), (lanes - count % lanes) % lanes,
                std::numeric_limits<KeyLane>::max());
    if (count <= 2 * lanes) {
        // Keys in one or two vectors: each key's rank is the count of the
        // lanes below it, and no count waits on another.
        const std::size_t vectors = (count + lanes - 1) / lanes;
        for (std::size_t k = 0; k < count; ++k) {
            const auto key = hn::Set(d, unsorted[k]);
            std::size_t rank = 0;
            for (std::size_t c = 0; c < vectors; ++c) {
                rank += hn::CountTrue(d, hn::Lt(hn::Load(d, unsorted.data() + c * lanes), key));
            }
            keys[rank] = static_cast<std::uint64_t>(unsorted[k]) ^ key_flip;
        }
        return;
    }
    alignas(64) std::array<KeyLane, step> ranks;
    for (std::size_t first = 0; first < count; first += step) {
        // Only the vectors that hold keys.
        switch ((std::min(step, count - first) + lanes - 1) / lanes) {
            case 1:
                rank_chunks<1>(d, unsorted.data(), count, first, ranks.data());
                break;
            case 2:
                rank_chunks<2>(d, unsorted.data(), count, first, ranks.data());
                break;
            case 3:
                rank_chunks<3>(d, unsorted.data(), count, first, ranks.data());
                break;
            default:
                rank_chunks<4>(d, unsorted.data(), count, first, ranks.data());
                break;
        }
        const std::size_t valid = std::min(step, count - first);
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
    // VBMI2 adds nothing to comparisons of 64-bit lanes.
    return highway_path(path);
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
