/// @file order_walk.hpp
/// @brief The one walk over the types of an order that the report text, the
///        values of `describe_order` and the program all share.
#pragma once

#include <abelian/analysis.hpp>
#include <abelian/enumerate.hpp>
#include <abelian/group.hpp>
#include <abelian/primes.hpp>

#include "group/unchecked.hpp"

#include <cstddef>
#include <cstdint>
#include <span>

namespace abelian {

struct OrderWorkspace::Storage {
    Factorization factorization;
    TypeEnumerator types{Factorization{}};
    SelectorEnumerator selectors{AbelianType{}};
    CyclicOrders orders;
    PlaceValues values;
    /// One set per selector of the current type in its first entries; the
    /// entries after them keep their storage for later types.
    IntListList sets;
    ElementSetWorkspace elements;
};

/// The type that the walk has reached, with its cyclic orders.
struct TypeStep {
    const Factorization& factorization;
    const AbelianType& type;
    const CyclicOrders& orders;
    bool reported;
};

/// Factorizes `n` and calls `visit(step)` for every abelian type of order n
/// in the enumeration order whose index (counting every type from 0) is in
/// [first_type, end_type); with `all_types` false only for the types that
/// the report shows, the others not being worked out beyond their cyclic
/// orders. The enumerators are walked in place and every list of the
/// workspace keeps its storage from one order to the next, so that a walk
/// allocates only while those lists grow: walking orders that the workspace
/// has already been through allocates nothing.
template <typename Visit>
void walk_order(std::int32_t n, PrimeTable& table, OrderWorkspace::Storage& w, bool all_types, Visit&& visit,
                std::uint32_t first_type = 0, std::uint32_t end_type = 0xFFFF'FFFF) {
    factorize(n, table, w.factorization);
    std::uint32_t index = 0;
    for (w.types.restart(w.factorization); w.types.prime_count > 0 && index < end_type;
         w.types.advance(), ++index) {
        if (index < first_type) {
            continue;
        }
        // The type comes from the enumerator of this factorization.
        unchecked_cyclic_orders(w.factorization, w.types.partitions, w.orders);
        const bool reported = is_reported(w.factorization, w.orders);
        if (reported || all_types) {
            visit(TypeStep{w.factorization, w.types.partitions, w.orders, reported});
        }
    }
}

/// Builds the place values of the current type and calls `each(selector)`
/// for every selector of it, in order.
template <typename Each>
void for_each_selector(OrderWorkspace::Storage& w, Each&& each) {
    place_values(w.orders, w.values);
    for (w.selectors.restart(w.types.partitions); w.selectors.prime_count > 0; w.selectors.advance()) {
        each(w.selectors.build_selector());
    }
}

/// Builds the element set of every selector of the current type, calling
/// `each(selector, set)` for each in order; returns the sets, which stay
/// valid until the next call.
template <typename Each>
std::span<const IntList> build_sets(OrderWorkspace::Storage& w, Each&& each) {
    std::size_t count = 0;
    for_each_selector(w, [&](const SelectorVector& selector) {
        if (count == w.sets.size()) {
            w.sets.emplace_back();
        }
        selector_elements(w.factorization, w.types.partitions, w.values, selector, w.sets[count], w.elements);
        each(selector, w.sets[count]);
        ++count;
    });
    return {w.sets.data(), count};
}

} // namespace abelian
