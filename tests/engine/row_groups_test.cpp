// The row groups: rows times lower codes over all groups cover the planned
// set once, for every type up to 500, under tight limits.

#include <abelian/enumerate.hpp>
#include <abelian/group.hpp>
#include <abelian/primes.hpp>

#include "engine/engine_cases.hpp"
#include "group/engine/limits.hpp"
#include "group/engine/plan.hpp"
#include "group/engine/row_groups.hpp"
#include "group/engine/workspace.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>

namespace abelian {
namespace {

using testing::plan_and_build_boxes;

/// The number of codes of one lower box.
std::int64_t box_size(const ElementSetStorage& storage, std::size_t index) {
    const LowerBox& box = storage.lower_boxes[index];
    std::int64_t size = 0;
    for (std::size_t k = box.first_member; k < box.first_member + box.member_count; ++k) {
        size += box_size(storage, storage.members[k].box);
    }
    if (box.member_count != 0) {
        return size;
    }
    size = static_cast<std::int64_t>(box.block_count);
    for (std::size_t d = box.first_outer; d < box.first_outer + box.outer_count; ++d) {
        size *= storage.outer_progressions[d].count;
    }
    return size;
}

TEST(EngineRowGroups, CoverTheSetOnceForEveryTypeUpTo500) {
    // Rows times lower codes over all groups is the planned size; under
    // tight limits, with lists and merged boxes of every kind.
    PrimeTable table;
    Factorization factorization;
    AbelianTypeList types;
    IntListList selectors;
    ElementSetWorkspace workspace;
    const EngineLimits limits{2, 6, 64};
    for (std::int32_t n = 2; n <= 500; ++n) {
        factorize(n, table, factorization);
        enumerate_types(factorization, types);
        for (const AbelianType& type : types) {
            enumerate_selectors(type, selectors);
            for (const SelectorVector& selector : selectors) {
                const SelectorPlan plan =
                    plan_and_build_boxes({factorization, type, selector}, limits, workspace);
                ElementSetStorage& storage = workspace.storage();
                collect_row_groups(plan, limits, storage);
                std::int64_t covered = 0;
                for (const RowGroup& group : storage.groups) {
                    std::int64_t rows = 1;
                    for (std::size_t d = 0; d < group.progression_count; ++d) {
                        rows *= storage.row_progressions[group.first_progression + d].count;
                    }
                    covered += rows * box_size(storage, group.lower_box);
                }
                ASSERT_EQ(covered, planned_set_size(plan))
                    << "n = " << n << ", type " << ::testing::PrintToString(type) << ", selector "
                    << ::testing::PrintToString(selector);
            }
        }
    }
}

} // namespace
} // namespace abelian
