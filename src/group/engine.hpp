/// @file engine.hpp
/// @brief The element-set engine as the rest of the library calls it: the set
///        of a selector handed to a visitor in pieces, in increasing order.
///
/// A code is a lower part, the digits of the smallest prime, plus the lower
/// group order times a row, the digits of the other primes. The engine
/// hands the set to a visitor in pieces, `visit(offset, lower_codes, count)`
/// standing for the codes offset + lower_codes[k], k < count; the pieces
/// come in increasing order. No stage needs memory that grows with the set
/// or with the group order: the lists are bounded by `EngineLimits`, and
/// rows and merged lower boxes are put in order through bitmaps over a
/// window of positions that moves along the range, or, where the rows are
/// few, by sorting them as keys; the codes of a lower part of at most a word
/// go through one bitmap over a group of at most 2^20 codes.
///
/// The stages are in group/engine/, a file each; group/engine/routes.hpp
/// says which of them a set goes through.
#pragma once

#include <abelian/group.hpp>

#include "group/engine/limits.hpp"
#include "group/engine/lower_boxes.hpp"
#include "group/engine/plan.hpp"
#include "group/engine/routes.hpp"
#include "group/engine/workspace.hpp"

#include <cstddef>
#include <cstdint>

namespace abelian {

/// Hands the set of `selector_elements` to `visit` in increasing order, in
/// pieces `visit(offset, lower_codes, count)`, without building it.
template <typename Visit>
void visit_selector_elements(const Factorization& factorization, const AbelianType& type,
                             const PlaceValues& values, const SelectorVector& selector,
                             ElementSetWorkspace& workspace, Visit&& visit, const EngineLimits& limits = {}) {
    if (values.back() <= 1) {
        return;
    }
    ElementSetStorage& storage = workspace.storage();
    prepare_tables(factorization, storage);
    SelectorPlan plan;
    plan_selector(factorization, type, values, selector, storage, plan);
    emit_planned_set(plan, limits, storage, visit);
}

/// A visitor that writes the pieces one after another into a list sized
/// beforehand.
struct AppendCodes {
    std::int32_t* out;

    void operator()(std::int64_t offset, const std::int32_t* codes, std::size_t count) {
        add_to_each(codes, count, static_cast<std::int32_t>(offset), out);
        out += count;
    }
};

} // namespace abelian
