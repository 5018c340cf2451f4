/// @file single_rows.cpp
/// @brief Sets of single rows: every row with its lower box as a key (row,
///        index), the keys sorted, and the lower boxes of a shared row merged.

#include "group/engine/single_rows.hpp"

#include "group/engine/bitmap.hpp"
#include "group/engine/limits.hpp"
#include "group/engine/lower_boxes.hpp"
#include "group/engine/plan.hpp"
#include "group/engine/row_groups.hpp"
#include "group/engine/workspace.hpp"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>

namespace abelian {
namespace {

/// The rows of a plan whose rows are single, unsorted: for every vector m
/// of the other primes' exponents and every m_0 but the zero vector, the row
/// of the other primes' marked digits, which the order's table of single
/// rows holds, and the lower box m_0 moved by the smallest prime's marked
/// digit. The vectors of one m of the other primes are consecutive in the
/// tables, m_0 turning fastest. Returns their number.
std::size_t write_single_rows(const SelectorPlan& plan, ElementSetStorage& storage) {
    prepare_single_row_bases(storage);
    const std::size_t prime_count = plan.prime_count;
    const auto lower_top = static_cast<std::size_t>(plan.primes[0].marked_part);
    std::size_t upper_count = 1;
    for (std::size_t i = 1; i < prime_count; ++i) {
        upper_count *= static_cast<std::size_t>(plan.primes[i].marked_part) + 1;
    }
    const std::size_t capacity = (lower_top + 1) * upper_count;
    assert(capacity <= max_row_groups);
    // Each only grows here; the row keys are resized by other steps too.
    if (storage.single_rows.size() < capacity) {
        storage.single_rows.resize(capacity);
    }
    if (storage.row_keys.size() < capacity) {
        storage.row_keys.resize(capacity);
    }
    // The smallest prime's marked digit at m_0 is its scale times its unit;
    // at m_0 = 0 the unit is 0.
    std::array<std::int64_t, exponent_slots> lower_scales;
    lower_scales[0] = 0;
    for (std::size_t m0 = 1; m0 <= lower_top; ++m0) {
        lower_scales[m0] = plan.exponent(0, static_cast<std::int32_t>(m0)).marked_scale;
    }
    SingleRow* const rows = storage.single_rows.data();
    std::uint64_t* const keys = storage.row_keys.data();
    const std::int32_t* const row_bases = storage.single_row_bases.data();
    const std::int32_t* const units = storage.units.data();
    const std::int64_t lower_size = plan.lower_size;
    const std::size_t upper_stride = prime_count > 1 ? plan.vector_strides[1] : 0;
    std::size_t count = 0;
    // The zero vector with m_0 = 0 is the identity.
    for (std::size_t upper = 0, first = 0, m0 = 1; upper < upper_count;
         ++upper, first += upper_stride, m0 = 0) {
        for (; m0 <= lower_top; ++m0) {
            const std::size_t vector = first + m0;
            const std::int64_t row = row_bases[vector];
            rows[count] = {row * lower_size + lower_scales[m0] * units[vector * prime_count], m0};
            keys[count] = row_key(row, count);
            ++count;
        }
    }
    return count;
}

/// Whether the sorted keys name a row twice while the lower part is too
/// wide to merge a shared row at once: wider than a window, or than the
/// merged codes that the limits allow. Then the rows go to the groups.
bool shared_row_too_wide(const SelectorPlan& plan, const EngineLimits& limits, const std::uint64_t* keys,
                         std::size_t count) {
    // A shared row is merged through the lower bitmap at once, as a list.
    if (plan.lower_size > window_over(plan.lower_size, limits) ||
        plan.lower_size > static_cast<std::int64_t>(limits.merged_codes)) {
        for (std::size_t k = 1; k < count; ++k) {
            if (keys[k] >> 16 == keys[k - 1] >> 16) {
                return true;
            }
        }
    }
    return false;
}

} // namespace

std::size_t sort_single_rows(const SelectorPlan& plan, const EngineLimits& limits,
                             ElementSetStorage& storage) {
    if (!lower_boxes_are_lists(plan, storage)) {
        return rows_left_to_groups;
    }
    const std::size_t count = write_single_rows(plan, storage);
    std::uint64_t* const keys = storage.row_keys.data();
    sort_keys(keys, count);
    if (shared_row_too_wide(plan, limits, keys, count)) {
        return rows_left_to_groups;
    }
    return count;
}

std::size_t merge_shared_row(const SelectorPlan& plan, const std::uint64_t* keys, std::size_t count,
                             ElementSetStorage& storage) {
    const SingleRow* const rows = storage.single_rows.data();
    const auto row_offset = static_cast<std::int64_t>(keys[0] >> 16) * plan.lower_size;
    if (plan.lower_size <= static_cast<std::int64_t>(word_bits)) {
        // The whole lower part is a word: the boxes merge as masks.
        Word merged = 0;
        for (std::size_t k = 0; k < count; ++k) {
            const SingleRow& row = rows[keys[k] & 0xFFFF];
            merged |= lower_box_mask(storage, storage.lower_boxes[row.lower_box])
                      << (row.offset - row_offset);
        }
        // `write_word_codes` may write one entry past the word's codes.
        std::int32_t* const list =
            room_for(storage.lower_codes, storage.lower_used + word_bits + 1) + storage.lower_used;
        return static_cast<std::size_t>(write_word_codes(merged, 0, list) - list);
    }
    // One row's boxes are those of one vector of the other primes, in
    // increasing m_0.
    std::array<MergedMember, exponent_slots> members;
    std::size_t length = 0;
    for (std::size_t k = 0; k < count; ++k) {
        const SingleRow& row = rows[keys[k] & 0xFFFF];
        members[k] = {row.lower_box, row.offset - row_offset};
        length += storage.lower_boxes[row.lower_box].block_count;
    }
    std::int32_t* const list =
        room_for(storage.lower_codes, storage.lower_used + length) + storage.lower_used;
    [[maybe_unused]] const std::size_t merged = merge_box_lists(storage, members.data(), count, list);
    assert(merged == length);
    return length;
}

} // namespace abelian
