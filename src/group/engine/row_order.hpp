/// @file row_order.hpp
/// @brief The rows of the row groups in increasing order, four ways: single
///        rows sorted by key, one window of rows, sorted group rows, or moving windows.
#pragma once

#include "group/engine/bitmap.hpp"
#include "group/engine/limits.hpp"
#include "group/engine/plan.hpp"
#include "group/engine/workspace.hpp"

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace abelian {

/// Writes the keys (row base, group index) of groups that are each a single
/// row to `keys` in increasing order, by ranks, insertion or std::sort.
void sort_row_keys(const std::vector<RowGroup>& groups, std::vector<std::uint64_t>& keys);

/// Marks the rows of every group in the row bitmap, which covers every row,
/// and records each row's group; returns the summary words to read.
std::size_t mark_all_rows(const SelectorPlan& plan, ElementSetStorage& storage);

/// Starts a walk through the rows of every group, at its row base, and a
/// heap of the groups by their next rows in `row_keys`; sizes the row
/// bitmap and the owners for windows of `window` rows and returns the
/// bitmap's summary words.
std::size_t start_row_walks(std::int64_t window, ElementSetStorage& storage);

/// The first row of the next window: the smallest row not yet marked.
inline std::int64_t next_window_row(const ElementSetStorage& storage) {
    assert(!storage.row_keys.empty());
    return static_cast<std::int64_t>(storage.row_keys.front() >> 16);
}

/// The rows of every group in all, counted until they pass `limit`: their
/// number, or a number above `limit` once they pass it.
std::size_t count_group_rows(std::size_t limit, const ElementSetStorage& storage);

/// Puts the rows of every group, as keys (row, group), into the row keys in
/// increasing order, when they are at most `limit`; false otherwise.
bool sort_group_rows(std::size_t limit, ElementSetStorage& storage);

/// Marks the rows from `first` to below first + window of every group whose
/// walk has reached them, at their distance from `first`, with the group as
/// the owner of each; moves those walks on, and drops the ones that are
/// done from the heap.
void mark_row_window(std::int64_t first, std::int64_t window, ElementSetStorage& storage);

/// Step 4 when every group is a single row, as when each other prime has a
/// single cyclic factor: sorts the rows directly.
template <typename Reader, typename Visit>
void emit_single_rows(const SelectorPlan& plan, ElementSetStorage& storage, Reader& reader, Visit& visit) {
    const std::vector<RowGroup>& groups = storage.groups;
    sort_row_keys(groups, storage.row_keys);
    const std::uint64_t* const keys = storage.row_keys.data();
    for (std::size_t k = 0; k < groups.size(); ++k) {
        const RowGroup& group = groups[keys[k] & 0xFFFF];
        reader.emit_row(group, group.row_base * plan.lower_size + group.lower_base, visit);
    }
}

/// Step 4 when one window holds every row, as at the bounds that matter:
/// marks every group whole in the row bitmap, remembering which group each
/// row is in, then reads the rows in increasing order.
template <typename Reader, typename Visit>
void emit_rows_in_one_window(const SelectorPlan& plan, ElementSetStorage& storage, Reader& reader,
                             Visit& visit) {
    const RowGroup* const groups = storage.groups.data();
    const std::int64_t lower_size = plan.lower_size;
    const std::size_t summary_words = mark_all_rows(plan, storage);
    const std::uint16_t* const owners = storage.owners.data();
    take_marked(storage.row_bitmap, summary_words, [&](std::int64_t row) {
        const RowGroup& group = groups[owners[row]];
        reader.emit_row(group, row * lower_size + group.lower_base, visit);
    });
}

/// Step 4 for the few rows of a set wider than a window: sorts them as keys
/// (row, group), then reads them in that order. They must be at most the
/// limits' sorted rows.
template <typename Reader, typename Visit>
void emit_sorted_group_rows(const SelectorPlan& plan, const EngineLimits& limits, ElementSetStorage& storage,
                            Reader& reader, Visit& visit) {
    const RowGroup* const groups = storage.groups.data();
    const std::int64_t lower_size = plan.lower_size;
    [[maybe_unused]] const bool sorted = sort_group_rows(limits.sorted_rows, storage);
    assert(sorted);
    for (const std::uint64_t key : storage.row_keys) {
        const RowGroup& group = groups[key & 0xFFFF];
        reader.emit_row(group, static_cast<std::int64_t>(key >> 16) * lower_size + group.lower_base, visit);
    }
}

/// Step 4 for the many rows of a set wider than a window: the rows walk in
/// increasing order, group by group, window by window, where a window
/// starts at the smallest row left, so that the empty stretches of a sparse
/// set cost nothing; each window is marked, remembering which group each
/// row is in, and read in increasing order.
template <typename Reader, typename Visit>
void emit_rows_in_moving_windows(const SelectorPlan& plan, const EngineLimits& limits,
                                 ElementSetStorage& storage, Reader& reader, Visit& visit) {
    const std::int64_t window = window_over(plan.row_count, limits);
    const RowGroup* const groups = storage.groups.data();
    const std::int64_t lower_size = plan.lower_size;
    const std::size_t summary_words = start_row_walks(window, storage);
    const std::uint16_t* const owners = storage.owners.data();
    while (!storage.row_keys.empty()) {
        const std::int64_t first = next_window_row(storage);
        mark_row_window(first, window, storage);
        take_marked(storage.row_bitmap, summary_words, [&](std::int64_t position) {
            const RowGroup& group = groups[owners[position]];
            reader.emit_row(group, (first + position) * lower_size + group.lower_base, visit);
        });
    }
}

} // namespace abelian
