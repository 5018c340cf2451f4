/// @file code_marks.cpp
/// @brief Marks over whole codes: each row of a narrow lower part ORs its lower
///        box's mask into a bitmap over the codes of the whole group.

#include "group/engine/code_marks.hpp"

#include "group/engine/bitmap.hpp"
#include "group/engine/limits.hpp"
#include "group/engine/lower_boxes.hpp"
#include "group/engine/plan.hpp"
#include "group/engine/row_groups.hpp"
#include "group/engine/walks.hpp"
#include "group/engine/workspace.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cstddef>
#include <cstdint>

namespace abelian {
namespace {

/// Marks the masks of lower codes of whole rows in a bitmap over codes,
/// straight into the words and their bytes: rows of a box lie far apart, so
/// gathering marks in registers would rarely pay. Where the lower size is a
/// power of two, a row never crosses a word; otherwise the part of its mask
/// that crosses goes into the next word, which may be left clear.
template <bool rows_within_words>
void mark_code_rows(const SelectorPlan& plan, const EngineLimits& limits,
                    const std::array<Word, exponent_slots>& box_masks, ElementSetStorage& storage) {
    Word* const bits = storage.code_bitmap.bits.data();
    std::uint8_t* const marked_words = storage.code_bitmap.marked_words.data();
    const auto mark = [bits, marked_words](std::int64_t position, Word mask) {
        const auto p = static_cast<std::uint64_t>(position);
        const std::uint64_t word = p / word_bits;
        const std::uint64_t shift = p % word_bits;
        bits[word] |= mask << shift;
        marked_words[word] = 1;
        if constexpr (!rows_within_words) {
            // Two shifts, since a shift by 64 is not a shift.
            bits[word + 1] |= mask >> 1 >> (word_bits - 1 - shift);
            marked_words[word + 1] = 1;
        }
    };
    const std::int64_t lower_size = plan.lower_size;
    const std::int32_t lower_top = plan.primes[0].marked_part;
    UpperVector vector;
    do {
        const UpperBox upper = gather_upper_box(plan, limits, vector, storage);
        Progression* const progressions = storage.row_progressions.data() + upper.first_progression;
        // Walk in codes rather than rows.
        for (std::size_t d = 0; d < upper.progression_count; ++d) {
            progressions[d].stride *= lower_size;
        }
        BoxBases bases;
        compute_box_bases(plan, vector, storage, bases);
        // The zero vector with m_0 = 0 is the identity.
        for (std::int32_t m0 = upper.is_zero ? 1 : 0; m0 <= lower_top; ++m0) {
            const Word mask = box_masks[static_cast<std::size_t>(m0)]
                              << bases.lower[static_cast<std::size_t>(m0)];
            for_each_code(bases.row[static_cast<std::size_t>(m0)] * lower_size, progressions,
                          upper.progression_count, [&](std::int64_t position) { mark(position, mask); });
        }
        storage.row_progressions.resize(upper.first_progression);
    } while (vector.next(plan));
}

} // namespace

bool marks_whole_codes(const SelectorPlan& plan, const EngineLimits& limits,
                       const ElementSetStorage& storage) {
    if (plan.single_rows() || plan.lower_size > static_cast<std::int64_t>(word_bits) ||
        static_cast<std::uint64_t>(plan.row_count * plan.lower_size) > limits.code_window) {
        return false;
    }
    // The boxes of so narrow a lower part are lists unless the limits cut
    // them very short.
    return std::all_of(storage.lower_boxes.begin(), storage.lower_boxes.end(),
                       [](const LowerBox& box) { return box.outer_count == 0; });
}

std::size_t mark_all_codes(const SelectorPlan& plan, const EngineLimits& limits, ElementSetStorage& storage) {
    const std::int64_t lower_size = plan.lower_size;
    const std::int32_t lower_top = plan.primes[0].marked_part;
    assert(lower_size <= static_cast<std::int64_t>(word_bits) && lower_top < 32);
    // Lower box m_0 as a mask of its codes, which all lie below the lower
    // size; a row holds it moved by the marked digit, also below that size.
    // Only the masks of the m_0 in use are written and read: clearing them
    // all would be a string store per set.
    std::array<Word, exponent_slots> box_masks;
    for (std::int32_t m0 = 0; m0 <= lower_top; ++m0) {
        box_masks[static_cast<std::size_t>(m0)] =
            lower_box_mask(storage, storage.lower_boxes[static_cast<std::size_t>(m0)]);
    }
    // A word past the last code, for the high part of a row's mask.
    const std::size_t blocks =
        reserve_bits(storage.code_bitmap, plan.row_count * lower_size + static_cast<std::int64_t>(word_bits));
    storage.row_progressions.clear();
    if (std::has_single_bit(static_cast<std::uint64_t>(lower_size))) {
        mark_code_rows<true>(plan, limits, box_masks, storage);
    } else {
        mark_code_rows<false>(plan, limits, box_masks, storage);
    }
    return blocks;
}

} // namespace abelian
