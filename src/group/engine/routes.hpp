/// @file routes.hpp
/// @brief The routes that a planned set takes through the engine, the two
///        functions that choose them, and the emission that follows them.
#pragma once

#include "group/engine/code_marks.hpp"
#include "group/engine/limits.hpp"
#include "group/engine/lower_boxes.hpp"
#include "group/engine/plan.hpp"
#include "group/engine/row_groups.hpp"
#include "group/engine/row_order.hpp"
#include "group/engine/single_rows.hpp"
#include "group/engine/workspace.hpp"

#include <cstdint>

namespace abelian {

// The routes of a planned set once its lower boxes are built: the first row
// whose condition holds. Read this before changing the engine.
//
// Route               Reader       Row order           Picked when
// ------------------  -----------  ------------------  -------------------------------------------------
// sorted_single_rows  -            -                   the plan's rows are single (no other prime has a
//                                                      free digit) and every lower box is a plain list
//   fallback:         row_groups, after the rows are written and sorted, when two boxes share a row
//                     and the lower part is wider than a window or than `merged_codes`
//                     (`shared_row_too_wide`)
// marks_over_codes    -            -                   the rows are not single, the lower part is at
//                                                      most 64 codes, the group at most `code_window`
//                                                      codes, and every lower box is a plain list
// row_groups                                           otherwise; the reader and the row order once the
//                                                      groups are collected (`choose_row_route`):
//                     plain_lists                      every group's lower box is a plain list
//                     lower_boxes                      some group's box is split, or merged from members
//                                  single_rows_by_key  every group is a single row
//                                  one_window          the rows fit one window (`window`)
//                                  sorted_group_rows   at most `sorted_rows` rows in all
//                                  moving_windows      otherwise
//
// The stages: sorted_single_rows in single_rows.*, marks_over_codes in
// code_marks.*, row_groups in row_groups.* (the groups), lower_boxes.* (the
// readers) and row_order.* (the orders of rows).

/// How a planned set goes out.
enum class Route : std::uint8_t {
    /// Rows and lower boxes as keys (row, index), sorted, without groups.
    sorted_single_rows,
    /// Every code marked in one bitmap over the whole group.
    marks_over_codes,
    /// Row groups, each row handed out with its lower codes.
    row_groups,
};

/// How the rows of the row groups get their lower codes.
enum class RowReader : std::uint8_t {
    /// Every group names its codes as a list.
    plain_lists,
    /// Split boxes by their outer progressions, merged ones from the lower
    /// bitmap.
    lower_boxes,
};

/// How the rows of the row groups are put in increasing order.
enum class RowOrder : std::uint8_t {
    /// Every group is one row: the rows sorted as keys.
    single_rows_by_key,
    /// Every group marked whole in one window of rows.
    one_window,
    /// The few rows of a set wider than a window sorted as keys.
    sorted_group_rows,
    /// Walks of the groups through windows that move along the rows.
    moving_windows,
};

/// The reader and the row order of the row-group route.
struct RowRoute {
    RowReader reader;
    RowOrder order;
};

/// The route of a planned set, by the table above. Needs the lower boxes.
inline Route choose_route(const SelectorPlan& plan, const EngineLimits& limits,
                          const ElementSetStorage& storage) {
    if (plan.single_rows()) {
        return lower_boxes_are_lists(plan, storage) ? Route::sorted_single_rows : Route::row_groups;
    }
    return marks_whole_codes(plan, limits, storage) ? Route::marks_over_codes : Route::row_groups;
}

/// The reader and the row order of a set on the row-group route, by the
/// table above. Needs the row groups.
inline RowRoute choose_row_route(const SelectorPlan& plan, const EngineLimits& limits,
                                 const ElementSetStorage& storage) {
    bool single_rows = true;
    bool plain_lists = true;
    for (const RowGroup& group : storage.groups) {
        single_rows = single_rows && group.progression_count == 0;
        plain_lists = plain_lists && group.code_count != 0;
    }
    const RowReader reader = plain_lists ? RowReader::plain_lists : RowReader::lower_boxes;
    if (single_rows) {
        return {reader, RowOrder::single_rows_by_key};
    }
    if (plan.row_count <= window_over(plan.row_count, limits)) {
        return {reader, RowOrder::one_window};
    }
    if (count_group_rows(limits.sorted_rows, storage) <= limits.sorted_rows) {
        return {reader, RowOrder::sorted_group_rows};
    }
    return {reader, RowOrder::moving_windows};
}

/// Step 4, emit the rows in increasing order, each with its lower codes
/// through `reader`.
template <typename Reader, typename Visit>
void emit_rows_in_order(RowOrder order, const SelectorPlan& plan, const EngineLimits& limits,
                        ElementSetStorage& storage, Reader& reader, Visit& visit) {
    switch (order) {
        case RowOrder::single_rows_by_key:
            emit_single_rows(plan, storage, reader, visit);
            return;
        case RowOrder::one_window:
            // One window holds every row at the bounds that matter; the hint
            // keeps the compiler from making that path pay for the windows'
            // code.
            [[likely]] emit_rows_in_one_window(plan, storage, reader, visit);
            return;
        case RowOrder::sorted_group_rows:
            emit_sorted_group_rows(plan, limits, storage, reader, visit);
            return;
        case RowOrder::moving_windows:
            emit_rows_in_moving_windows(plan, limits, storage, reader, visit);
            return;
    }
}

/// Steps 3 and 4 on the row-group route: collects the groups, then emits
/// their rows with the reader and in the order that they call for.
template <typename Visit>
void emit_row_groups(const SelectorPlan& plan, const EngineLimits& limits, ElementSetStorage& storage,
                     Visit& visit) {
    collect_row_groups(plan, limits, storage);
    const RowRoute route = choose_row_route(plan, limits, storage);
    switch (route.reader) {
        case RowReader::plain_lists: {
            PlainListReader reader{storage.lower_codes.data()};
            emit_rows_in_order(route.order, plan, limits, storage, reader, visit);
            return;
        }
        case RowReader::lower_boxes: {
            LowerBoxReader reader(storage, plan, limits);
            emit_rows_in_order(route.order, plan, limits, storage, reader, visit);
            reader.release();
            return;
        }
    }
}

/// Steps 2 to 4 for a planned set, along its route. A call that an
/// exception cut short may have left marks in the bitmaps; this one clears
/// them first.
template <typename Visit>
void emit_planned_set(const SelectorPlan& plan, const EngineLimits& limits, ElementSetStorage& storage,
                      Visit& visit) {
    if (storage.bitmaps_in_use) {
        clear_all(storage.lower_bitmap);
        clear_all(storage.row_bitmap);
        clear_all(storage.code_bitmap);
    }
    storage.bitmaps_in_use = true;
    build_lower_boxes(plan, limits, storage);
    switch (choose_route(plan, limits, storage)) {
        case Route::sorted_single_rows:
            if (emit_sorted_single_rows(plan, limits, storage, visit)) {
                break;
            }
            // The fallback of the table: a shared row too wide to merge at once.
            [[fallthrough]];
        case Route::row_groups:
            emit_row_groups(plan, limits, storage, visit);
            break;
        case Route::marks_over_codes:
            emit_marked_codes(plan, limits, storage, visit);
            break;
    }
    storage.bitmaps_in_use = false;
}

} // namespace abelian
