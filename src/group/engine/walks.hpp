/// @file walks.hpp
/// @brief Odometers over progressions: every code of a box at once, or a walk
///        that stops at the end of a window and goes on from there in the next.
#pragma once

#include "group/engine/limits.hpp"
#include "group/engine/workspace.hpp"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace abelian {

/// Calls `visit` for every code base + sum of k_d * digits[d].stride with
/// 0 <= k_d < digits[d].count, digits[0] turning fastest. When the strides
/// belong to ascending digit positions, the codes come in increasing order.
template <typename Visit>
void for_each_code(std::int64_t base, const Progression* digits, std::size_t count, Visit&& visit) {
    assert(count <= max_factors);
    if (count == 0) {
        visit(base);
        return;
    }
    const Progression inner = digits[0];
    std::array<std::int64_t, max_factors> index;
    std::fill_n(index.begin(), count, 0);
    std::int64_t start = base;
    while (true) {
        std::int64_t code = start;
        for (std::int64_t k = 0; k < inner.count; ++k, code += inner.stride) {
            visit(code);
        }
        // Odometer over the outer digits.
        std::size_t d = 1;
        for (; d < count; ++d) {
            start += digits[d].stride;
            if (++index[d] < digits[d].count) {
                break;
            }
            start -= digits[d].stride * digits[d].count;
            index[d] = 0;
        }
        if (d == count) {
            return;
        }
    }
}

/// What a walk returns when it has no position left.
inline constexpr std::int64_t walk_done = std::numeric_limits<std::int64_t>::max();

/// Moves `start` one step of an odometer over `count` progressions, the
/// first turning fastest; false, with every index back at 0, after the last
/// step.
inline bool step_odometer(const Progression* digits, std::int64_t* index, std::size_t count,
                          std::int64_t& start) {
    for (std::size_t d = 0; d < count; ++d) {
        start += digits[d].stride;
        if (++index[d] < digits[d].count) {
            return true;
        }
        start -= digits[d].stride * digits[d].count;
        index[d] = 0;
    }
    return false;
}

/// Visits the positions of `walk` from where it stands while they lie below
/// `end`, and returns the first position at or past `end`, where the walk
/// then stands, or `walk_done` once it has none left. The positions are
/// start + inner_offset(k) for k below `inner_count`, at every step of the
/// odometer over the `outer` progressions, whose indexes are `outer_index`.
/// They come in increasing order when the inner offsets increase and each
/// outer stride lies above everything that the faster digits add, as when
/// the progressions are digits in ascending order.
template <typename InnerOffset, typename Visit>
std::int64_t resume_walk(Walk& walk, std::int64_t inner_count, InnerOffset inner_offset,
                         const Progression* outer, std::int64_t* outer_index, std::size_t outer_count,
                         std::int64_t end, Visit&& visit) {
    assert(inner_count >= 1);
    if (walk.start == walk_done) {
        return walk_done;
    }
    // In locals while the walk runs: the visitor's stores might otherwise
    // make the compiler read them again after every position.
    std::int64_t start = walk.start;
    std::int64_t k = walk.inner;
    while (true) {
        if (start + inner_offset(inner_count - 1) < end) {
            // The rest of the run lies below the end: no test per position.
            for (; k < inner_count; ++k) {
                visit(start + inner_offset(k));
            }
        } else {
            for (; k < inner_count; ++k) {
                const std::int64_t position = start + inner_offset(k);
                if (position >= end) {
                    walk.start = start;
                    walk.inner = k;
                    return position;
                }
                visit(position);
            }
        }
        k = 0;
        if (!step_odometer(outer, outer_index, outer_count, start)) {
            walk.start = walk_done;
            return walk_done;
        }
    }
}

} // namespace abelian
