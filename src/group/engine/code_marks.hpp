/// @file code_marks.hpp
/// @brief Sets of a narrow lower part in a small group: every code marked in
///        one bitmap over the whole group, then read off in pieces.
#pragma once

#include "group/engine/bitmap.hpp"
#include "group/engine/limits.hpp"
#include "group/engine/lower_boxes.hpp"
#include "group/engine/plan.hpp"
#include "group/engine/workspace.hpp"

#include <cstddef>
#include <cstdint>

namespace abelian {

/// Whether a set goes out through `emit_marked_codes`: the lower part fits
/// a word, the group order the code window, and the set has rows of more
/// than one box (single rows are few and cheaper sorted). Needs the lower
/// boxes.
bool marks_whole_codes(const SelectorPlan& plan, const EngineLimits& limits,
                       const ElementSetStorage& storage);

/// Steps 3 and 4 in one for a narrow lower part: marks every code of every
/// box in the code bitmap, over the codes of the whole group, a row's lower
/// codes at once as a mask of bits; returns the blocks of 64 words to read.
std::size_t mark_all_codes(const SelectorPlan& plan, ElementSetStorage& storage);

/// Hands out the codes that `mark_all_codes` marked, in increasing order,
/// in pieces of at most the limits' piece codes, each with the offset 0.
template <typename Visit>
void emit_marked_codes(const SelectorPlan& plan, const EngineLimits& limits, ElementSetStorage& storage,
                       Visit& visit) {
    const std::size_t blocks = mark_all_codes(plan, storage);
    auto to_visit = [&visit](const std::int32_t* codes, std::size_t count) {
        visit(0, codes, count);
    };
    PieceReader pieces(piece_room(storage, limits.piece_codes), limits.piece_codes, to_visit);
    pieces.take(storage.code_bitmap, blocks, 0);
    pieces.finish();
}

} // namespace abelian
