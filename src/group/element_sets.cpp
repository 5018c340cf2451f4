/// @file element_sets.cpp
/// @brief The public element-set functions: their argument checks, then the
///        engine of group/engine/ for a set, or the plan's count for its size.

#include <abelian/group.hpp>

#include "group/checks.hpp"
#include "group/engine.hpp"
#include "group/engine/limits.hpp"
#include "group/engine/plan.hpp"
#include "group/engine/routes.hpp"
#include "group/engine/workspace.hpp"

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace abelian {
namespace {

/// The checks of `check_selector_elements`, those of the factorization's
/// primes (a gcd each) only once for every factorization in a row.
void check_arguments(const char* function, const Factorization& factorization, const AbelianType& type,
                     const PlaceValues& values, const SelectorVector& selector, ElementSetStorage& storage) {
    const bool primes_checked = storage.checked_factorization == factorization;
    check_selector_elements(function, factorization, type, values, selector, primes_checked);
    if (!primes_checked) {
        storage.checked_factorization = factorization;
    }
}

} // namespace

ElementSetWorkspace::ElementSetWorkspace() : storage_(std::make_unique<Storage>()) {}
ElementSetWorkspace::~ElementSetWorkspace() = default;
ElementSetWorkspace::ElementSetWorkspace(ElementSetWorkspace&& other) noexcept = default;
ElementSetWorkspace& ElementSetWorkspace::operator=(ElementSetWorkspace&& other) noexcept = default;

void selector_elements(const Factorization& factorization, const AbelianType& type, const PlaceValues& values,
                       const SelectorVector& selector, ElementSet& set, ElementSetWorkspace& workspace) {
    check_arguments("selector_elements", factorization, type, values, selector, workspace.storage());
    if (values.back() <= 1) {
        set.clear();
        return;
    }
    ElementSetStorage& storage = workspace.storage();
    prepare_tables(factorization, storage);
    SelectorPlan plan;
    plan_selector(factorization, type, values, selector, storage, plan);
    // Every entry is written by the emission, so the set is only resized.
    set.resize(static_cast<std::size_t>(planned_set_size(plan)));
    AppendCodes append{set.data()};
    emit_planned_set(plan, EngineLimits{}, storage, append);
    assert(append.out == set.data() + set.size());
}

std::int64_t selector_element_count(const Factorization& factorization, const AbelianType& type,
                                    const PlaceValues& values, const SelectorVector& selector,
                                    ElementSetWorkspace& workspace) {
    check_arguments("selector_element_count", factorization, type, values, selector, workspace.storage());
    if (values.back() <= 1) {
        return 0;
    }
    ElementSetStorage& storage = workspace.storage();
    prepare_powers(factorization, storage);
    return counted_set_size(type, selector, PrimeTables(storage));
}

} // namespace abelian
