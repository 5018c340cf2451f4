/// @file limits.hpp
/// @brief Every bound of the element-set engine in one place, each with the
///        reason for its value: the sizes of its fixed arrays and the limits of one call.
#pragma once

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>

namespace abelian {

// n < 2^31 has at most 9 distinct primes (2 * 3 * ... * 23 * 29 > 2^31), at
// most 30 cyclic factors, and every exponent is at most 30.
inline constexpr std::size_t max_primes = 9;
// The exponent plans of a selector (one per m from 1 to each prime's marked
// part, which add up to at most the sum of the exponents), the progressions
// of one box and the odometers over them: at most 30 of each, and one slot
// spare.
inline constexpr std::size_t max_factors = 31;
// A prime's powers p^0 ... p^30, and the boxes of m_0 = 0 ... 30, take 31
// slots: 32, a power of two, makes the slot of (prime, exponent) a shift and
// an add, and a set of m_0 fits the bits of a 32-bit word.
inline constexpr std::size_t exponent_slots = 32;
// A prime whose marked part is a and which has t parts contributes at most
// a * (t - 1) progressions over all m; with a + t - 1 <= 30 that is 225,
// rounded up to a power of two.
inline constexpr std::size_t max_plan_progressions = 256;
// Row groups are numbered in 16 bits: in the low bits of a row key, and as
// the owner of a row in a window. There is at most one group per vector of
// exponents, so at most as many as n < 2^31 has divisors: 1,600.
inline constexpr std::size_t max_row_groups = std::size_t{1} << 16;
// Keys of rows sorted by insertion up to this many, or ranked by the vector
// kernel; more by std::sort. Both ways cost the square of the count, which
// pays for the few dozen rows of most sets of single rows (they hold a few
// dozen codes) and not for hundreds; a multiple of eight, the keys that the
// vector kernel ranks at once, whose copy of them stays on the stack.
inline constexpr std::size_t max_single_rows = 64;
// Up to this many they go straight to their ranks without the vector
// kernel: at most 256 comparisons without a branch, which beat the moves of
// an insertion, whose branches follow the keys, for so few.
inline constexpr std::size_t max_ranked_rows = 16;
// The positions (rows, or lower codes) of one window through which rows and
// merged lower boxes are put in order: a bitmap of 16 KiB and an owner of two
// bytes per row, 256 KiB, per workspace, whatever the group order. Large
// enough that the rows of most orders below 10^6 fit in one window, where
// each group is marked whole instead of walked, and that a dense set fills a
// window with many rows for each pass over the groups; small enough to stay
// in the second-level cache.
inline constexpr std::size_t window_positions = std::size_t{1} << 17;
static_assert(window_positions % 4096 == 0, "a window is whole summary words of its bitmap");

/// What one call may keep as lists, whatever the size of its set.
struct EngineLimits {
    /// The longest list of a lower box; a larger box keeps its outer digits
    /// as progressions and is handed out one list at a time. 64 KiB of codes
    /// a list: long enough that a visitor's call per list costs nothing next
    /// to its codes, and the lists of all 30 lower boxes stay within 2 MiB.
    std::size_t block_codes = std::size_t{1} << 14;
    /// The most codes of merged lower boxes kept as lists; merged boxes
    /// beyond that are read from the lower bitmap whenever a row needs them.
    /// 4 MiB of lists per workspace at most, whatever the set.
    std::size_t merged_codes = std::size_t{1} << 20;
    /// The most codes in one piece read from the lower bitmap (at least 64,
    /// the codes of one word). 16 KiB a piece: the visitor reads it while it
    /// is still in the first-level cache, and a call per 4,096 codes costs
    /// nothing next to them.
    std::size_t piece_codes = std::size_t{1} << 12;
    /// The positions of one window of rows or lower codes, from 1 up to
    /// `window_positions`; smaller only to make small orders cross windows.
    std::size_t window = window_positions;
    /// The most rows of a set too wide for one window that are put in order
    /// by sorting them rather than through windows: few rows scattered over
    /// a wide range cost a sort less than the walks of the windows. Most
    /// such sets below 10^6 have at most 512 rows.
    std::size_t sorted_rows = 512;
    /// The largest group order whose sets are marked code by code in one
    /// bitmap over the whole group, where the lower part is at most a word
    /// of 64 codes, instead of going out row by row; 0 for none. Rows of so
    /// few codes each cost more as pieces than as marks. 2^20 takes every
    /// order of a report to 10^6, in 128 KiB of bits and 16 KiB of bytes
    /// that summarise them, per workspace.
    std::size_t code_window = std::size_t{1} << 20;
};

/// The positions of a window over `positions` rows or lower codes: the
/// limits' window, or the whole range when that is shorter.
inline std::int64_t window_over(std::int64_t positions, const EngineLimits& limits) {
    assert(limits.window >= 1 && limits.window <= window_positions);
    return std::min(positions, static_cast<std::int64_t>(limits.window));
}

} // namespace abelian
