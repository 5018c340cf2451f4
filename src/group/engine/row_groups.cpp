/// @file row_groups.cpp
/// @brief The row groups of a set: every distinct box of rows with the lower
///        box its rows carry, merged from the boxes of several m_0 where they share the rows.

#include "group/engine/row_groups.hpp"

#include "group/engine/bitmap.hpp"
#include "group/engine/limits.hpp"
#include "group/engine/lower_boxes.hpp"
#include "group/engine/plan.hpp"
#include "group/engine/workspace.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace abelian {
namespace {

/// The number of codes in lower box m_0.
std::int64_t lower_box_size(const SelectorPlan& plan, std::int32_t m0) {
    return m0 == 0 ? 1 : plan.exponent(0, m0).size;
}

/// A merged lower box of the m_0 in `members` (a bit per m_0), as a list of
/// members appended to those of the workspace, each moved by its digit in
/// `lower`.
LowerBox add_members(const std::array<std::int64_t, exponent_slots>& lower, std::uint32_t members,
                     ElementSetStorage& storage) {
    LowerBox merged{0, 0, 0, 0, storage.members.size(), 0};
    for (std::uint32_t rest = members; rest != 0; rest &= rest - 1) {
        const auto m0 = static_cast<std::int32_t>(std::countr_zero(rest));
        storage.members.push_back({static_cast<std::size_t>(m0), lower[static_cast<std::size_t>(m0)]});
    }
    merged.member_count = storage.members.size() - merged.first_member;
    return merged;
}

/// Adds the merged lower box of the m_0 in `members` (a bit per m_0), each
/// moved by its digit in `lower`, and returns its index. While the budget
/// lasts it is made a list at once, merged in order as lists where the
/// boxes are lists, otherwise through the lower bitmap; beyond the budget it
/// stays a list of members, merged again whenever its rows are emitted.
std::size_t add_merged_box(const SelectorPlan& plan, const EngineLimits& limits,
                           const std::array<std::int64_t, exponent_slots>& lower, std::uint32_t members,
                           ElementSetStorage& storage) {
    std::size_t length = 0;
    for (std::uint32_t rest = members; rest != 0; rest &= rest - 1) {
        length +=
            static_cast<std::size_t>(lower_box_size(plan, static_cast<std::int32_t>(std::countr_zero(rest))));
    }
    if (length > storage.merged_room) {
        storage.lower_boxes.push_back(add_members(lower, members, storage));
        return storage.lower_boxes.size() - 1;
    }
    storage.merged_room -= length;
    // Spare entries for the reader.
    std::int32_t* const list =
        room_for(storage.lower_codes, storage.lower_used + length + spare_codes) + storage.lower_used;
    assert(storage.lower_codes.size() >= storage.lower_used + length + spare_codes);
    if (lower_boxes_are_lists(plan, storage)) {
        // Lists are merged as lists, which needs no bitmap, however wide
        // the lower part.
        std::array<MergedMember, exponent_slots> moved;
        std::size_t count = 0;
        for (std::uint32_t rest = members; rest != 0; rest &= rest - 1) {
            const auto m0 = static_cast<std::size_t>(std::countr_zero(rest));
            moved[count++] = {m0, lower[m0]};
        }
        [[maybe_unused]] const std::size_t merged = merge_box_lists(storage, moved.data(), count, list);
        assert(merged == length);
        storage.lower_boxes.push_back({storage.lower_used, length, 0, 0, 0, 0});
        storage.lower_used += length;
        return storage.lower_boxes.size() - 1;
    }
    const std::int64_t window = window_over(plan.lower_size, limits);
    const std::size_t summary_words = reserve_bits(storage.lower_bitmap, window);
    std::int32_t* end = list;
    if (plan.lower_size <= window) {
        // One window holds the whole lower part: each box is marked whole.
        for (std::uint32_t rest = members; rest != 0; rest &= rest - 1) {
            const auto m0 = static_cast<std::int32_t>(std::countr_zero(rest));
            mark_lower_box(storage, storage.lower_boxes[static_cast<std::size_t>(m0)],
                           lower[static_cast<std::size_t>(m0)]);
        }
        end = take_marked_codes(storage.lower_bitmap, summary_words, 0, list);
    } else {
        const LowerBox merged = add_members(lower, members, storage);
        merge_members(merged, window, storage, [&](std::int64_t first) {
            end =
                take_marked_codes(storage.lower_bitmap, summary_words, static_cast<std::int32_t>(first), end);
        });
        // As a list, the box needs its members no more.
        storage.members.resize(merged.first_member);
    }
    assert(end == list + length);
    storage.lower_boxes.push_back({storage.lower_used, length, 0, 0, 0, 0});
    storage.lower_used += length;
    return storage.lower_boxes.size() - 1;
}

/// The row groups of one vector of the other primes' exponents: every
/// distinct row box carries the union of the lower boxes of the m_0 that
/// share it. The zero vector, the identity, is left out.
void add_row_groups(const SelectorPlan& plan, const EngineLimits& limits, const UpperVector& vector,
                    ElementSetStorage& storage) {
    const UpperBox upper = gather_upper_box(plan, limits, vector, storage);
    BoxBases bases;
    compute_box_bases(plan, vector, storage, bases);
    const std::array<std::int64_t, exponent_slots>& row_base = bases.row;
    const std::int32_t lower_top = plan.primes[0].marked_part;
    std::uint32_t assigned = upper.is_zero ? 1U : 0U;
    for (std::int32_t m0 = 0; m0 <= lower_top; ++m0) {
        if ((assigned >> m0 & 1U) != 0) {
            continue;
        }
        const std::int64_t base = row_base[static_cast<std::size_t>(m0)];
        std::uint32_t members = 0;
        for (std::int32_t other = m0; other <= lower_top; ++other) {
            if ((assigned >> other & 1U) == 0 && row_base[static_cast<std::size_t>(other)] == base) {
                members |= 1U << other;
            }
        }
        assigned |= members;
        const bool single = (members & (members - 1)) == 0;
        const std::int64_t lower_base = single ? bases.lower[static_cast<std::size_t>(m0)] : 0;
        const std::size_t box_index = single ? static_cast<std::size_t>(m0)
                                             : add_merged_box(plan, limits, bases.lower, members, storage);
        // A plain list is named in the group itself.
        const LowerBox& box = storage.lower_boxes[box_index];
        const bool plain_list = box.member_count == 0 && box.outer_count == 0;
        RowGroup& group = storage.groups.emplace_back();
        group.row_base = base;
        group.first_progression = upper.first_progression;
        group.progression_count = upper.progression_count;
        group.lower_base = lower_base;
        group.lower_box = box_index;
        group.first_code = box.first_code;
        group.code_count = plain_list ? box.block_count : 0;
    }
}

} // namespace

UpperBox gather_upper_box(const SelectorPlan& plan, const EngineLimits& limits, const UpperVector& vector,
                          ElementSetStorage& storage) {
    std::vector<Progression>& progressions = storage.row_progressions;
    UpperBox upper{progressions.size(), 0, 1, vector.vector == 0};
    for (std::size_t i = 1; i < plan.prime_count; ++i) {
        if (vector.m[i] == 0) {
            continue;
        }
        const ExponentPlan& exponent = plan.exponent(i, vector.m[i]);
        for (std::size_t k = exponent.first; k < exponent.first + exponent.count; ++k) {
            progressions.push_back(plan.progressions[k]);
        }
        upper.size *= exponent.size;
    }
    upper.progression_count = progressions.size() - upper.first_progression;
    if (upper.progression_count > 1 && plan.row_count <= window_over(plan.row_count, limits)) {
        const auto begin = progressions.begin() + static_cast<std::ptrdiff_t>(upper.first_progression);
        std::iter_swap(begin, std::max_element(begin, progressions.end(),
                                               [](const Progression& a, const Progression& b) {
                                                   return a.count < b.count;
                                               }));
    }
    return upper;
}

void collect_row_groups(const SelectorPlan& plan, const EngineLimits& limits, ElementSetStorage& storage) {
    assert(storage.lower_boxes.size() == static_cast<std::size_t>(plan.primes[0].marked_part) + 1);
    assert(plan.primes[0].marked_part < 32);
    storage.groups.clear();
    storage.row_progressions.clear();
    storage.members.clear();
    storage.merged_room = limits.merged_codes;
    UpperVector vector;
    do {
        add_row_groups(plan, limits, vector, storage);
    } while (vector.next(plan));
    assert(storage.groups.size() < max_row_groups);
}

} // namespace abelian
