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

/// The code offsets of the rows that the free digits of one other prime
/// add at each of its exponents: the combinations of its progressions,
/// from 0, for every exponent plan with some, made once per set.
struct PrimeOffsets {
    /// Where the offsets of exponent plan k start in the list, and how many.
    std::array<std::size_t, max_factors> first;
    std::array<std::size_t, max_factors> count;
};

/// Writes the offsets of every exponent plan of the other primes that has
/// free digits into `list`, as `write_combinations` writes lower boxes: the
/// list so far repeated at every further step of each digit.
void write_prime_offsets(const SelectorPlan& plan, PrimeOffsets& offsets, std::vector<std::int32_t>& list) {
    // The plans of the smallest prime come first.
    const auto upper_first = static_cast<std::size_t>(plan.primes[0].marked_part);
    std::size_t total = 0;
    for (std::size_t k = upper_first; k < plan.exponent_count; ++k) {
        total += plan.exponents[k].count == 0 ? 0 : static_cast<std::size_t>(plan.exponents[k].size);
    }
    std::int32_t* const out = room_for(list, total);
    std::size_t used = 0;
    for (std::size_t k = upper_first; k < plan.exponent_count; ++k) {
        const ExponentPlan& exponent = plan.exponents[k];
        offsets.first[k] = used;
        offsets.count[k] = exponent.count == 0 ? 1 : static_cast<std::size_t>(exponent.size);
        if (exponent.count == 0) {
            continue;
        }
        std::int32_t* const first = out + used;
        first[0] = 0;
        std::size_t length = 1;
        for (std::size_t d = exponent.first; d < exponent.first + exponent.count; ++d) {
            const Progression digit = plan.progressions[d];
            const auto stride = static_cast<std::int32_t>(digit.stride * plan.lower_size);
            for (std::int64_t step = 1; step < digit.count; ++step) {
                add_to_each(first, length, static_cast<std::int32_t>(step) * stride,
                            first + static_cast<std::size_t>(step) * length);
            }
            length *= static_cast<std::size_t>(digit.count);
        }
        assert(length == offsets.count[k]);
        used += length;
    }
}

/// The code offsets of the rows of the box of `vector`: the sums of one
/// offset of every other prime at its exponent. Where at most one prime has
/// free digits, that prime's list itself; otherwise its sums, written into
/// `box`. Returns the list and sets `size` to its length.
const std::int32_t* box_offsets(const SelectorPlan& plan, const UpperVector& vector,
                                const PrimeOffsets& offsets, const std::vector<std::int32_t>& list,
                                std::vector<std::int32_t>& box, std::size_t& size) {
    static constexpr std::int32_t zero = 0;
    const std::int32_t* result = &zero;
    size = 1;
    bool written = false;
    for (std::size_t i = 1; i < plan.prime_count; ++i) {
        if (vector.m[i] == 0) {
            continue;
        }
        const std::size_t k = plan.primes[i].first_exponent + static_cast<std::size_t>(vector.m[i] - 1);
        const std::size_t count = offsets.count[k];
        if (count == 1) {
            continue;
        }
        const std::int32_t* const steps = list.data() + offsets.first[k];
        if (size == 1) {
            result = steps;
            size = count;
            continue;
        }
        // The sums so far, repeated at every offset of this prime.
        std::int32_t* const out = room_for(box, size * count);
        if (!written) {
            std::copy_n(result, size, out);
            written = true;
        }
        for (std::size_t step = 1; step < count; ++step) {
            add_to_each(out, size, steps[step], out + step * size);
        }
        size *= count;
        result = out;
    }
    return result;
}

/// Marks the masks of lower codes of whole rows in a bitmap over codes,
/// straight into the words and their bytes: rows of a box lie far apart, so
/// gathering marks in registers would rarely pay. Where the lower size is a
/// power of two, a row never crosses a word; otherwise the part of its mask
/// that crosses goes into the next word, which may be left clear. The rows
/// of a vector's box are the same offsets for every m_0, made once.
template <bool rows_within_words>
void mark_code_rows(const SelectorPlan& plan, const std::array<Word, exponent_slots>& box_masks,
                    ElementSetStorage& storage) {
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
    PrimeOffsets prime_offsets;
    write_prime_offsets(plan, prime_offsets, storage.prime_offsets);
    UpperVector vector;
    do {
        std::size_t box_size = 0;
        const std::int32_t* const offsets =
            box_offsets(plan, vector, prime_offsets, storage.prime_offsets, storage.box_offsets, box_size);
        BoxBases bases;
        compute_box_bases(plan, vector, storage, bases);
        // The zero vector with m_0 = 0 is the identity.
        for (std::int32_t m0 = vector.vector == 0 ? 1 : 0; m0 <= lower_top; ++m0) {
            const auto slot = static_cast<std::size_t>(m0);
            const Word mask = box_masks[slot] << bases.lower[slot];
            const std::int64_t base = bases.row[slot] * lower_size;
            for (std::size_t k = 0; k < box_size; ++k) {
                mark(base + offsets[k], mask);
            }
        }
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

std::size_t mark_all_codes(const SelectorPlan& plan, ElementSetStorage& storage) {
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
    if (std::has_single_bit(static_cast<std::uint64_t>(lower_size))) {
        mark_code_rows<true>(plan, box_masks, storage);
    } else {
        mark_code_rows<false>(plan, box_masks, storage);
    }
    return blocks;
}

} // namespace abelian
