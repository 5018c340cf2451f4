/// @file lower_boxes.hpp
/// @brief The lower boxes, the sorted lower codes that rows carry: made from
///        the plan, merged where rows share them, and read out by the rows.
#pragma once

#include "group/engine/bitmap.hpp"
#include "group/engine/limits.hpp"
#include "group/engine/plan.hpp"
#include "group/engine/walks.hpp"
#include "group/engine/workspace.hpp"

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace abelian {

/// out[k] = offset + codes[k] for k below count: the hot loop of the whole
/// engine, written so that the compiler can do it four or eight at a time.
inline void add_to_each(const std::int32_t* __restrict codes, std::size_t count, std::int32_t offset,
                        std::int32_t* __restrict out) {
    std::size_t k = 0;
    for (; k + 4 <= count; k += 4) {
        out[k] = offset + codes[k];
        out[k + 1] = offset + codes[k + 1];
        out[k + 2] = offset + codes[k + 2];
        out[k + 3] = offset + codes[k + 3];
    }
    for (; k < count; ++k) {
        out[k] = offset + codes[k];
    }
}

/// Makes `codes` hold at least `size` entries. It only grows, and its entries
/// are all written before they are read, so that growing once is enough and
/// no call pays for zeroing it.
inline std::int32_t* room_for(std::vector<std::int32_t>& codes, std::size_t size) {
    if (codes.size() < size) {
        codes.resize(std::max(size, 2 * codes.size()));
    }
    return codes.data();
}

/// Room for one piece of up to `capacity` codes read from a bitmap, with
/// the spare entry that `write_word_codes` needs.
inline std::int32_t* piece_room(ElementSetStorage& storage, std::size_t capacity) {
    if (storage.piece.size() < capacity + 1) {
        storage.piece.resize(capacity + 1);
    }
    return storage.piece.data();
}

/// A lower box that is a plain list of codes below 64 as a word with a bit
/// per code.
inline Word lower_box_mask(const ElementSetStorage& storage, const LowerBox& box) {
    assert(box.outer_count == 0 && box.member_count == 0);
    Word mask = 0;
    for (std::size_t k = box.first_code; k < box.first_code + box.block_count; ++k) {
        assert(storage.lower_codes[k] >= 0 && storage.lower_codes[k] < static_cast<std::int32_t>(word_bits));
        mask |= Word{1} << storage.lower_codes[k];
    }
    return mask;
}

/// Whether the lower box of every m_0 is a plain list, none of them split
/// into a list and outer progressions. Needs the lower boxes.
inline bool lower_boxes_are_lists(const SelectorPlan& plan, const ElementSetStorage& storage) {
    const std::int32_t lower_top = plan.primes[0].marked_part;
    for (std::int32_t m0 = 0; m0 <= lower_top; ++m0) {
        if (storage.lower_boxes[static_cast<std::size_t>(m0)].outer_count != 0) {
            return false;
        }
    }
    return true;
}

/// Step 2, the lower boxes: for every m_0 from 0 to the smallest prime's
/// marked part, the sorted combinations of its free digits (m_0 = 0: the
/// code 0), as lower box m_0. Clears the lists of an earlier call.
void build_lower_boxes(const SelectorPlan& plan, const EngineLimits& limits, ElementSetStorage& storage);

/// Merges the plain lists of `count` lower boxes, each moved by its digit,
/// into `list` in increasing order and returns their number; the boxes
/// never share a code. They come in increasing m_0, which makes each at
/// least as long as the one before: merged in that order, the longest move
/// least often. `list` must not lie in the codes of a box.
std::size_t merge_box_lists(ElementSetStorage& storage, const MergedMember* members, std::size_t count,
                            std::int32_t* list);

/// Marks the codes of one lower box, moved by `digit`, in the lower bitmap.
/// The marker is this function's own, so that its state stays in registers.
void mark_lower_box(ElementSetStorage& storage, const LowerBox& box, std::int64_t digit);

/// Marks every code of the members of the merged lower box `box` in the
/// lower bitmap, which covers the whole lower part.
void mark_merged_box(const LowerBox& box, ElementSetStorage& storage);

/// Starts the walks of the members of the merged lower box `box` at their
/// first codes; returns the smallest of those.
std::int64_t start_member_walks(const LowerBox& box, ElementSetStorage& storage);

/// Marks the members' codes from `first` to below first + window in the
/// lower bitmap, at their distance from `first`, and moves the walks past
/// them; returns the smallest code left, or `walk_done`.
std::int64_t mark_member_window(const LowerBox& box, std::int64_t first, std::int64_t window,
                                ElementSetStorage& storage);

/// Merges the members of `box` in windows of `window` codes, in increasing
/// order: each window starts at the smallest code not yet marked, so that
/// none is empty, and once it is marked in the lower bitmap, `take(first)`
/// reads it, `first` being its first code, and must leave the bitmap clear.
template <typename Take>
void merge_members(const LowerBox& box, std::int64_t window, ElementSetStorage& storage, Take&& take) {
    std::int64_t first = start_member_walks(box, storage);
    while (first != walk_done) {
        const std::int64_t next = mark_member_window(box, first, window, storage);
        take(first);
        first = next;
    }
}

/// Hands the codes of lower boxes, moved by an offset, to a visitor. A
/// merged box that is not a list is merged again, window by window, for
/// every row that needs it; when the whole lower part fits in one window it
/// is merged once and stays marked while the following rows need it too.
class LowerBoxReader {
public:
    LowerBoxReader(ElementSetStorage& storage, const SelectorPlan& plan, const EngineLimits& limits)
        : storage_(storage),
          lower_size_(plan.lower_size),
          window_(window_over(plan.lower_size, limits)),
          piece_capacity_(limits.piece_codes) {
        assert(piece_capacity_ >= word_bits);
    }

    /// The lower codes of one row of `group`, the row's code offset being
    /// `offset`; a plain list goes out at once.
    template <typename Visit>
    void emit_row(const RowGroup& group, std::int64_t offset, Visit& visit) {
        if (group.code_count != 0) {
            visit(offset, storage_.lower_codes.data() + group.first_code, group.code_count);
            return;
        }
        emit(group.lower_box, offset, visit);
    }

    template <typename Visit>
    void emit(std::size_t box_index, std::int64_t offset, Visit& visit) {
        const LowerBox& box = storage_.lower_boxes[box_index];
        if (box.member_count != 0) {
            emit_merged(box_index, offset, visit);
            return;
        }
        const std::int32_t* const block = storage_.lower_codes.data() + box.first_code;
        if (box.outer_count == 0) {
            visit(offset, block, box.block_count);
            return;
        }
        for_each_code(offset, storage_.outer_progressions.data() + box.first_outer, box.outer_count,
                      [&](std::int64_t start) { visit(start, block, box.block_count); });
    }

    /// Leaves the lower bitmap clear.
    void release() {
        if (held_ != no_box) {
            clear_marked(storage_.lower_bitmap, summary_words_);
            held_ = no_box;
        }
    }

private:
    static constexpr std::size_t no_box = ~std::size_t{0};

    template <typename Visit>
    void emit_merged(std::size_t box_index, std::int64_t offset, Visit& visit) {
        auto to_visit = [&](const std::int32_t* codes, std::size_t count) {
            visit(offset, codes, count);
        };
        PieceReader pieces(piece_room(storage_, piece_capacity_), piece_capacity_, to_visit);
        const LowerBox& box = storage_.lower_boxes[box_index];
        if (lower_size_ <= window_) [[likely]] {
            if (held_ != box_index) {
                release();
                summary_words_ = reserve_bits(storage_.lower_bitmap, window_);
                mark_merged_box(box, storage_);
                held_ = box_index;
            }
            pieces.read(storage_.lower_bitmap, summary_words_, 0);
        } else {
            const std::size_t summary_words = reserve_bits(storage_.lower_bitmap, window_);
            merge_members(box, window_, storage_, [&](std::int64_t first) {
                pieces.take(storage_.lower_bitmap, summary_words, static_cast<std::int32_t>(first));
            });
        }
        pieces.finish();
    }

    ElementSetStorage& storage_;
    std::int64_t lower_size_;
    std::int64_t window_;
    std::size_t piece_capacity_;
    std::size_t summary_words_ = 0;
    std::size_t held_ = no_box;
};

/// Hands out the rows of groups that all carry plain lists: then the loops
/// over rows hold nothing but the visitor.
struct PlainListReader {
    const std::int32_t* lower_codes;

    template <typename Visit>
    void emit_row(const RowGroup& group, std::int64_t offset, Visit& visit) const {
        visit(offset, lower_codes + group.first_code, group.code_count);
    }
};

} // namespace abelian
