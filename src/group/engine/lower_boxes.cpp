/// @file lower_boxes.cpp
/// @brief The lower boxes: lists of the combinations of the smallest prime's
///        free digits, split where they are long, and merged boxes marked or walked window by window.

#include "group/engine/lower_boxes.hpp"

#include "group/engine/bitmap.hpp"
#include "group/engine/limits.hpp"
#include "group/engine/plan.hpp"
#include "group/engine/walks.hpp"
#include "group/engine/workspace.hpp"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace abelian {
namespace {

/// Splits the progressions of a lower box, in ascending digit order, into a
/// list of at most `limit` codes (or one prime's worth) and outer
/// progressions, appended to `outer`. The list is the combinations of the
/// first progressions and of the first terms of the one that does not fit;
/// every outer stride lies above the whole list. Returns the inner count.
std::size_t split_lower_box(const Progression* digits, std::size_t count, std::int64_t prime,
                            std::int64_t limit, std::array<Progression, max_factors>& inner,
                            std::vector<Progression>& outer) {
    std::size_t inner_count = 0;
    std::int64_t block = 1;
    std::size_t d = 0;
    for (; d < count && block * digits[d].count <= limit; ++d) {
        inner[inner_count++] = digits[d];
        block *= digits[d].count;
    }
    if (d == count) {
        return inner_count;
    }
    // Counts are powers of the prime: take the largest power that fits,
    // and at least one prime's worth when the list is still a single code.
    const Progression split = digits[d++];
    std::int64_t taken = 1;
    while (split.count % (taken * prime) == 0 && (block * taken * prime <= limit || block * taken == 1)) {
        taken *= prime;
    }
    if (taken > 1) {
        inner[inner_count++] = {split.stride, taken};
    }
    if (taken < split.count) {
        outer.push_back({split.stride * taken, split.count / taken});
    }
    for (; d < count; ++d) {
        outer.push_back(digits[d]);
    }
    return inner_count;
}

/// Writes the combinations of `count` progressions from 0 in the order of
/// `for_each_code`, the first turning fastest: the list so far, repeated at
/// every further step of the next digit. Copies of whole runs, which the
/// compiler vectorises, instead of an odometer step per code.
void write_combinations(const Progression* digits, std::size_t count, std::int32_t* out) {
    out[0] = 0;
    std::size_t length = 1;
    for (std::size_t d = 0; d < count; ++d) {
        const auto stride = static_cast<std::int32_t>(digits[d].stride);
        std::int32_t* const first = out;
        for (std::int64_t k = 1; k < digits[d].count; ++k) {
            add_to_each(out, length, stride, out + length);
            out += length;
        }
        out = first;
        length *= static_cast<std::size_t>(digits[d].count);
    }
}

/// Adds the lower box of one exponent of the smallest prime: its list, the
/// combinations of its inner digits lowest first, is in increasing order.
void add_lower_box(const SelectorPlan& plan, const ExponentPlan& exponent, const EngineLimits& limits,
                   ElementSetStorage& storage) {
    const Progression* digits = plan.progressions.data() + exponent.first;
    std::size_t digit_count = exponent.count;
    const std::size_t first_code = storage.lower_used;
    const std::size_t first_outer = storage.outer_progressions.size();
    auto block_count = static_cast<std::size_t>(exponent.size);
    std::array<Progression, max_factors> inner;
    if (block_count > limits.block_codes) {
        digit_count =
            split_lower_box(digits, digit_count, plan.lower_prime,
                            static_cast<std::int64_t>(limits.block_codes), inner, storage.outer_progressions);
        digits = inner.data();
        block_count = 1;
        for (std::size_t d = 0; d < digit_count; ++d) {
            block_count *= static_cast<std::size_t>(inner[d].count);
        }
    }
    write_combinations(digits, digit_count,
                       room_for(storage.lower_codes, first_code + block_count) + first_code);
    storage.lower_used += block_count;
    // Written field by field in place: a box put together on the stack and
    // copied whole makes the copy wait for its parts.
    LowerBox& box = storage.lower_boxes.emplace_back();
    box.first_code = first_code;
    box.block_count = block_count;
    box.first_outer = first_outer;
    box.outer_count = storage.outer_progressions.size() - first_outer;
}

/// Merges the sorted codes `held` with `codes` moved by `shift` into `out`,
/// and returns their number; the two never share a code. The smaller code
/// is taken without a branch, which of them it is being as good as random.
std::size_t merge_moved_codes(const std::int32_t* held, std::size_t held_count, const std::int32_t* codes,
                              std::size_t count, std::int32_t shift, std::int32_t* out) {
    const std::int32_t* const held_end = held + held_count;
    const std::int32_t* const end = codes + count;
    std::int32_t* const first = out;
    while (held != held_end && codes != end) {
        const std::int32_t a = *held;
        const std::int32_t b = *codes + shift;
        const bool moved = b < a;
        *out++ = moved ? b : a;
        codes += moved ? 1 : 0;
        held += moved ? 0 : 1;
    }
    out = std::copy(held, held_end, out);
    for (; codes != end; ++codes) {
        *out++ = *codes + shift;
    }
    return static_cast<std::size_t>(out - first);
}

} // namespace

std::size_t merge_box_lists(ElementSetStorage& storage, const MergedMember* members, std::size_t count,
                            std::int32_t* list) {
    std::size_t length = 0;
    for (std::size_t k = 0; k < count; ++k) {
        length += storage.lower_boxes[members[k].box].block_count;
    }
    // Each box is merged into what came before it; the two lists take
    // turns, so that the last merge ends in `list`.
    std::int32_t* const other = room_for(storage.merge_codes, length);
    std::int32_t* out = count % 2 == 1 ? other : list;
    std::int32_t* held = count % 2 == 1 ? list : other;
    std::size_t merged = 0;
    for (std::size_t k = 0; k < count; ++k) {
        const LowerBox& box = storage.lower_boxes[members[k].box];
        assert(box.outer_count == 0 && box.member_count == 0);
        std::swap(out, held);
        merged = merge_moved_codes(held, merged, storage.lower_codes.data() + box.first_code, box.block_count,
                                   static_cast<std::int32_t>(members[k].digit), out);
    }
    assert(out == list);
    return merged;
}

void build_lower_boxes(const SelectorPlan& plan, const EngineLimits& limits, ElementSetStorage& storage) {
    storage.lower_boxes.clear();
    storage.outer_progressions.clear();
    // Lower box 0 is the code 0, for m_0 = 0.
    room_for(storage.lower_codes, 1)[0] = 0;
    storage.lower_boxes.push_back({0, 1, 0, 0, 0, 0});
    storage.lower_used = 1;
    for (std::int32_t m0 = 1; m0 <= plan.primes[0].marked_part; ++m0) {
        add_lower_box(plan, plan.exponent(0, m0), limits, storage);
    }
}

void mark_lower_box(ElementSetStorage& storage, const LowerBox& box, std::int64_t digit) {
    Marker marker(storage.lower_bitmap);
    const std::int32_t* const block = storage.lower_codes.data() + box.first_code;
    const std::size_t block_count = box.block_count;
    if (box.outer_count == 0) {
        for (std::size_t k = 0; k < block_count; ++k) {
            marker.mark(digit + block[k]);
        }
    } else {
        for_each_code(digit, storage.outer_progressions.data() + box.first_outer, box.outer_count,
                      [&](std::int64_t start) {
                          for (std::size_t k = 0; k < block_count; ++k) {
                              marker.mark(start + block[k]);
                          }
                      });
    }
    marker.finish();
}

void mark_merged_box(const LowerBox& box, ElementSetStorage& storage) {
    for (std::size_t k = box.first_member; k < box.first_member + box.member_count; ++k) {
        const MergedMember member = storage.members[k];
        mark_lower_box(storage, storage.lower_boxes[member.box], member.digit);
    }
}

std::int64_t start_member_walks(const LowerBox& box, ElementSetStorage& storage) {
    storage.member_walks.resize(box.member_count);
    if (storage.outer_indexes.size() < storage.outer_progressions.size()) {
        storage.outer_indexes.resize(storage.outer_progressions.size());
    }
    std::int64_t first = walk_done;
    for (std::size_t k = 0; k < box.member_count; ++k) {
        const MergedMember member = storage.members[box.first_member + k];
        // Each member is the box of its own m_0, so its odometer has places
        // of its own among the outer indexes, one per outer progression of
        // every lower box.
        const LowerBox& part = storage.lower_boxes[member.box];
        storage.member_walks[k] = {member.digit, 0, part.first_outer};
        std::fill_n(storage.outer_indexes.begin() + static_cast<std::ptrdiff_t>(part.first_outer),
                    part.outer_count, 0);
        first = std::min(first, member.digit + storage.lower_codes[part.first_code]);
    }
    return first;
}

std::int64_t mark_member_window(const LowerBox& box, std::int64_t first, std::int64_t window,
                                ElementSetStorage& storage) {
    const std::int64_t end = first + window;
    std::int64_t next = walk_done;
    Marker marker(storage.lower_bitmap);
    for (std::size_t k = 0; k < box.member_count; ++k) {
        const LowerBox& part = storage.lower_boxes[storage.members[box.first_member + k].box];
        const std::int32_t* const block = storage.lower_codes.data() + part.first_code;
        const std::int64_t stop = resume_walk(
            storage.member_walks[k], static_cast<std::int64_t>(part.block_count),
            [block](std::int64_t j) { return std::int64_t{block[j]}; },
            storage.outer_progressions.data() + part.first_outer,
            storage.outer_indexes.data() + part.first_outer, part.outer_count, end,
            [&](std::int64_t code) {
                assert(code >= first && code < end);
                marker.mark(code - first);
            });
        next = std::min(next, stop);
    }
    marker.finish();
    return next;
}

} // namespace abelian
