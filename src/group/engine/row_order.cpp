/// @file row_order.cpp
/// @brief The rows of the row groups in order: marked whole in one window,
///        sorted as merged runs of keys, or walked window by window behind a heap of the groups.

#include "group/engine/row_order.hpp"

#include "group/engine/bitmap.hpp"
#include "group/engine/plan.hpp"
#include "group/engine/single_rows.hpp"
#include "group/engine/walks.hpp"
#include "group/engine/workspace.hpp"

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace abelian {
namespace {

/// Replaces the front of a heap of keys, the smallest in front, by `key`,
/// and sifts it down to its place: one pass down instead of taking the front
/// off and putting the key on.
void replace_front(std::vector<std::uint64_t>& heap, std::uint64_t key) {
    const std::size_t size = heap.size();
    std::size_t hole = 0;
    for (std::size_t child = 1; child < size; child = 2 * hole + 1) {
        if (child + 1 < size && heap[child + 1] < heap[child]) {
            ++child;
        }
        if (key <= heap[child]) {
            break;
        }
        heap[hole] = heap[child];
        hole = child;
    }
    heap[hole] = key;
}

/// Whether every progression's stride times its count is at most the next
/// one's stride, as for digits in ascending order: then a walk over them
/// goes up.
[[maybe_unused]] bool in_ascending_digit_order(const Progression* digits, std::size_t count) {
    for (std::size_t d = 1; d < count; ++d) {
        if (digits[d - 1].stride * digits[d - 1].count > digits[d].stride) {
            return false;
        }
    }
    return true;
}

/// Walks the rows of group `g` from where its walk stands to below `end`,
/// and returns the row where it stops, or `walk_done`. Its progressions are
/// in ascending digit order; a group without any is the one row.
template <typename Visit>
std::int64_t walk_group_rows(ElementSetStorage& storage, std::size_t g, std::int64_t end, Visit&& visit) {
    const RowGroup& group = storage.groups[g];
    Walk& walk = storage.row_walks[g];
    std::int64_t* const index = storage.row_indexes.data() + walk.first_index;
    if (group.progression_count == 0) {
        return resume_walk(
            walk, 1, [](std::int64_t) { return std::int64_t{0}; }, nullptr, index, 0, end, visit);
    }
    const Progression* const digits = storage.row_progressions.data() + group.first_progression;
    const std::int64_t stride = digits[0].stride;
    return resume_walk(
        walk, digits[0].count, [stride](std::int64_t k) { return k * stride; }, digits + 1, index,
        group.progression_count - 1, end, visit);
}

/// Merges two sorted runs of keys into `out`, choosing each key without a
/// branch: which run it comes from is as good as random.
void merge_keys(const std::uint64_t* a, const std::uint64_t* a_end, const std::uint64_t* b,
                const std::uint64_t* b_end, std::uint64_t* out) {
    while (a != a_end && b != b_end) {
        const bool from_b = *b < *a;
        *out++ = from_b ? *b : *a;
        b += from_b ? 1 : 0;
        a += from_b ? 0 : 1;
    }
    out = std::copy(a, a_end, out);
    std::copy(b, b_end, out);
}

/// Puts `keys`, sorted runs that start at `bounds` (with the end last), in
/// order by merging neighbouring runs in pairs until one is left: a pass
/// over the keys per halving of the runs. `buffer` holds as many keys. The
/// two lists keep their own storage, so that each grows only once.
void merge_sorted_runs(std::vector<std::uint64_t>& keys, std::vector<std::uint64_t>& buffer,
                       std::vector<std::size_t>& bounds) {
    std::size_t runs = bounds.size() - 1;
    std::uint64_t* from = keys.data();
    std::uint64_t* to = buffer.data();
    while (runs > 1) {
        std::size_t merged = 0;
        for (std::size_t r = 0; r < runs; r += 2) {
            const std::size_t end = bounds[std::min(r + 2, runs)];
            merge_keys(from + bounds[r], from + bounds[r + 1], from + bounds[r + 1], from + end,
                       to + bounds[r]);
            bounds[merged++] = bounds[r];
        }
        bounds[merged] = bounds[runs];
        runs = merged;
        std::swap(from, to);
    }
    if (from != keys.data()) {
        std::copy_n(from, bounds[runs], keys.data());
    }
}

} // namespace

void sort_row_keys(const std::vector<RowGroup>& groups, std::vector<std::uint64_t>& keys) {
    keys.resize(groups.size());
    for (std::size_t g = 0; g < groups.size(); ++g) {
        keys[g] = row_key(groups[g].row_base, g);
    }
    sort_keys(keys.data(), keys.size());
}

std::size_t mark_all_rows(const SelectorPlan& plan, ElementSetStorage& storage) {
    const std::size_t summary_words = reserve_bits(storage.row_bitmap, plan.row_count);
    if (storage.owners.size() < static_cast<std::size_t>(plan.row_count)) {
        storage.owners.resize(static_cast<std::size_t>(plan.row_count));
    }
    Marker marker(storage.row_bitmap);
    std::uint16_t* const owners = storage.owners.data();
    for (std::size_t g = 0; g < storage.groups.size(); ++g) {
        const RowGroup& group = storage.groups[g];
        const auto owner = static_cast<std::uint16_t>(g);
        for_each_code(group.row_base, storage.row_progressions.data() + group.first_progression,
                      group.progression_count, [&](std::int64_t row) {
                          marker.mark(row);
                          owners[row] = owner;
                      });
    }
    marker.finish();
    return summary_words;
}

std::size_t count_group_rows(std::size_t limit, const ElementSetStorage& storage) {
    std::size_t count = 0;
    for (const RowGroup& group : storage.groups) {
        std::int64_t rows = 1;
        for (std::size_t d = 0; d < group.progression_count; ++d) {
            rows *= storage.row_progressions[group.first_progression + d].count;
        }
        count += static_cast<std::size_t>(rows);
        if (count > limit) {
            return count;
        }
    }
    return count;
}

bool sort_group_rows(std::size_t limit, ElementSetStorage& storage) {
    const std::size_t count = count_group_rows(limit, storage);
    if (count > limit) {
        return false;
    }
    const std::vector<RowGroup>& groups = storage.groups;
    storage.row_keys.resize(count);
    storage.merge_buffer.resize(count);
    std::vector<std::size_t>& bounds = storage.run_bounds;
    bounds.clear();
    // Each group's rows come in increasing order, its progressions being in
    // ascending digit order: a sorted run of keys per group.
    std::uint64_t* key = storage.row_keys.data();
    for (std::size_t g = 0; g < groups.size(); ++g) {
        const RowGroup& group = groups[g];
        assert(in_ascending_digit_order(storage.row_progressions.data() + group.first_progression,
                                        group.progression_count));
        bounds.push_back(static_cast<std::size_t>(key - storage.row_keys.data()));
        for_each_code(group.row_base, storage.row_progressions.data() + group.first_progression,
                      group.progression_count, [&key, g](std::int64_t row) { *key++ = row_key(row, g); });
    }
    bounds.push_back(count);
    merge_sorted_runs(storage.row_keys, storage.merge_buffer, bounds);
    return true;
}

std::size_t start_row_walks(std::int64_t window, ElementSetStorage& storage) {
    const std::vector<RowGroup>& groups = storage.groups;
    storage.row_walks.resize(groups.size());
    std::size_t index_count = 0;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        storage.row_walks[g] = {groups[g].row_base, 0, index_count};
        index_count += groups[g].progression_count;
        assert(in_ascending_digit_order(storage.row_progressions.data() + groups[g].first_progression,
                                        groups[g].progression_count));
    }
    storage.row_indexes.assign(index_count, 0);
    // A group's first row is its row base, where its walk starts; the keys
    // sorted by it are a heap with the smallest in front.
    sort_row_keys(groups, storage.row_keys);
    const auto size = static_cast<std::size_t>(window);
    if (storage.owners.size() < size) {
        storage.owners.resize(size);
    }
    return reserve_bits(storage.row_bitmap, window);
}

void mark_row_window(std::int64_t first, std::int64_t window, ElementSetStorage& storage) {
    const std::int64_t end = first + window;
    std::vector<std::uint64_t>& heap = storage.row_keys;
    std::uint16_t* const owners = storage.owners.data();
    Marker marker(storage.row_bitmap);
    // The heap's front is the group whose next row is the smallest; every
    // group whose next row lies in the window marks its rows there.
    while (!heap.empty() && static_cast<std::int64_t>(heap.front() >> 16) < end) {
        const std::size_t g = heap.front() & 0xFFFF;
        const auto owner = static_cast<std::uint16_t>(g);
        const std::int64_t next = walk_group_rows(storage, g, end, [&](std::int64_t row) {
            assert(row >= first && row < end);
            marker.mark(row - first);
            owners[row - first] = owner;
        });
        if (next == walk_done) {
            std::pop_heap(heap.begin(), heap.end(), std::greater<>());
            heap.pop_back();
        } else {
            replace_front(heap, row_key(next, g));
        }
    }
    marker.finish();
}

} // namespace abelian
