// What the tests of the engine's stages share: a selection of factorization,
// type and selector, its reference set, its plan with lower boxes, and walks
// over every set of a range of orders through the visitor under given limits.
#pragma once

#include <abelian/enumerate.hpp>
#include <abelian/group.hpp>
#include <abelian/primes.hpp>

#include "group/engine.hpp"
#include "group/engine/limits.hpp"
#include "group/engine/lower_boxes.hpp"
#include "group/engine/plan.hpp"
#include "group/engine/workspace.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <numeric>
#include <vector>

namespace abelian::testing {

struct Selection {
    Factorization factorization;
    AbelianType type;
    SelectorVector selector;
};

inline PlaceValues values_of(const Selection& s) {
    CyclicOrders orders;
    PlaceValues values;
    cyclic_orders(s.factorization, s.type, orders);
    place_values(orders, values);
    return values;
}

inline ElementSet reference_set(const Factorization& factorization, const AbelianType& type,
                                const SelectorVector& selector) {
    CyclicOrders orders;
    PlaceValues values;
    cyclic_orders(factorization, type, orders);
    place_values(orders, values);
    CoorderTable coorders;
    coorder_table(orders, values, coorders);
    ElementSet set;
    matching_elements(orders, values, coorders, selector, set);
    return set;
}

/// Plans a selection in `workspace` and builds its lower boxes.
inline SelectorPlan plan_and_build_boxes(const Selection& s, const EngineLimits& limits,
                                         ElementSetWorkspace& workspace) {
    ElementSetStorage& storage = workspace.storage();
    prepare_tables(s.factorization, storage);
    SelectorPlan plan;
    plan_selector(s.factorization, s.type, values_of(s), s.selector, storage, plan);
    build_lower_boxes(plan, limits, storage);
    return plan;
}

/// Collects the codes of pieces and checks that they keep increasing.
struct PieceCollector {
    std::vector<std::int32_t> codes;
    std::size_t pieces = 0;
    std::size_t largest = 0;

    void operator()(std::int64_t offset, const std::int32_t* lower_codes, std::size_t count) {
        ASSERT_GT(count, 0U);
        largest = std::max(largest, count);
        for (std::size_t k = 0; k < count; ++k) {
            const auto code = static_cast<std::int32_t>(offset + lower_codes[k]);
            ASSERT_TRUE(codes.empty() || codes.back() < code) << "code " << code << " after " << codes.back();
            codes.push_back(code);
        }
        ++pieces;
    }
};

/// Every set of every type of each of `orders`, through the visitor under
/// each of `limit_cases`, against the reference; one workspace for all, so
/// that what a call leaves behind must not disturb the next.
inline void expect_every_set_of_orders(const std::vector<std::int32_t>& orders,
                                       const std::vector<EngineLimits>& limit_cases) {
    PrimeTable table;
    Factorization factorization;
    AbelianTypeList types;
    IntListList selectors;
    ElementSetWorkspace workspace;
    for (const std::int32_t n : orders) {
        factorize(n, table, factorization);
        enumerate_types(factorization, types);
        for (const AbelianType& type : types) {
            const PlaceValues values = values_of({factorization, type, {}});
            enumerate_selectors(type, selectors);
            for (const SelectorVector& selector : selectors) {
                const ElementSet expected = reference_set(factorization, type, selector);
                for (const EngineLimits& limits : limit_cases) {
                    PieceCollector pieces;
                    visit_selector_elements(factorization, type, values, selector, workspace, pieces, limits);
                    ASSERT_EQ(pieces.codes, expected)
                        << "n = " << n << ", type " << ::testing::PrintToString(type) << ", selector "
                        << ::testing::PrintToString(selector) << ", block " << limits.block_codes
                        << ", window " << limits.window;
                }
            }
        }
    }
}

/// The same for every order from 2 to `last`.
inline void expect_every_set_through_limits(std::int32_t last, const std::vector<EngineLimits>& limit_cases) {
    std::vector<std::int32_t> orders(static_cast<std::size_t>(last - 1));
    std::iota(orders.begin(), orders.end(), 2);
    expect_every_set_of_orders(orders, limit_cases);
}

} // namespace abelian::testing
