/// @file single_rows.hpp
/// @brief Sets whose boxes of rows are single rows, put in order as sorted
///        keys without groups; and the sorting of keys that other stages share.
#pragma once

#include "common/vector_instructions.hpp"
#include "group/engine/limits.hpp"
#include "group/engine/plan.hpp"
#include "group/engine/workspace.hpp"

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace abelian {

/// The key of a row: the row, then the index of its group or single row in
/// the low 16 bits (fewer than 2^16 of either).
inline std::uint64_t row_key(std::int64_t row, std::size_t index) {
    assert(index < max_row_groups && row >= 0 && row < (std::int64_t{1} << 47));
    return static_cast<std::uint64_t>(row) << 16 | index;
}

/// Puts keys that differ in increasing order: where the processor has the
/// vector instructions and they are at most `max_single_rows`, by
/// `rank_keys_vector`, otherwise as `sort_keys_portable` does.
void sort_keys(std::uint64_t* keys, std::size_t count);

/// Ranks for a few keys that differ, insertion for some more, std::sort
/// beyond.
void sort_keys_portable(std::uint64_t* keys, std::size_t count);

#if ABELIAN_VECTOR_KERNELS
/// Up to `max_single_rows` keys that differ, each straight to its rank, the
/// number of keys below it, counted for eight keys at a time against every
/// key in turn: no branch that follows the keys, and so few keys that the
/// count of comparisons does not matter.
ABELIAN_VECTOR_TARGET void rank_keys_vector(std::uint64_t* keys, std::size_t count);
#endif

/// What `sort_single_rows` returns when it leaves the rows to the groups.
inline constexpr std::size_t rows_left_to_groups = std::numeric_limits<std::size_t>::max();

/// Steps 3 and 4 in one when the plan's rows are single, without groups:
/// the row of every vector of exponents into the single rows, with its code
/// offset and lower box, and the keys (row, index) of those rows into the
/// row keys, in increasing order. Several boxes may share a row; then their
/// lower boxes are merged as the row goes out. Returns the number of rows,
/// or `rows_left_to_groups` when a lower box is not a plain list, or when
/// rows are shared and the lower part is wider than a window or than the
/// merged codes that the limits allow: the fallback of the route of sorted
/// single rows, which only the sorted keys show (routes.hpp). Needs the
/// lower boxes.
std::size_t sort_single_rows(const SelectorPlan& plan, const EngineLimits& limits,
                             ElementSetStorage& storage);

/// Merges the lower boxes of the `count` sorted rows from `keys`, which
/// share one row, into a list that starts at the end of the lower codes in
/// use; returns its length.
std::size_t merge_shared_row(const SelectorPlan& plan, const std::uint64_t* keys, std::size_t count,
                             ElementSetStorage& storage);

/// Hands out the rows that `sort_single_rows` put in order; false, with
/// nothing handed out, when it left them to the groups.
template <typename Visit>
bool emit_sorted_single_rows(const SelectorPlan& plan, const EngineLimits& limits, ElementSetStorage& storage,
                             Visit& visit) {
    const std::size_t count = sort_single_rows(plan, limits, storage);
    if (count == rows_left_to_groups) {
        return false;
    }
    const std::uint64_t* const keys = storage.row_keys.data();
    const SingleRow* const rows = storage.single_rows.data();
    const LowerBox* const boxes = storage.lower_boxes.data();
    for (std::size_t k = 0; k < count;) {
        const std::uint64_t row = keys[k] >> 16;
        std::size_t shared = 1;
        while (k + shared < count && keys[k + shared] >> 16 == row) {
            ++shared;
        }
        if (shared == 1) {
            const SingleRow& single = rows[keys[k] & 0xFFFF];
            const LowerBox& box = boxes[single.lower_box];
            visit(single.offset, storage.lower_codes.data() + box.first_code, box.block_count);
        } else {
            const std::size_t length = merge_shared_row(plan, keys + k, shared, storage);
            visit(static_cast<std::int64_t>(row) * plan.lower_size,
                  storage.lower_codes.data() + storage.lower_used, length);
        }
        k += shared;
    }
    return true;
}

} // namespace abelian
