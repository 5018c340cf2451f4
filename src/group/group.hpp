/// @file group.hpp
/// @brief Arithmetic in a finite abelian group given by its type: the cyclic
///        decomposition, the mixed-radix coding of elements, element co-orders
///        and the element set that matches a block selector.
///
/// An element of the group Z/orders[0] x ... x Z/orders[k-1] is coded by the
/// integer sum of digits[j] * values[j]; digit 0 is the least significant and
/// code 0 is the identity. The co-order of an element is n divided by its
/// order. A selector b defines the homomorphism to Z/n sending the generator
/// of factor j to (n / orders[j]) * b[j]; its set holds the non-identity
/// elements that it sends to their co-order.
#pragma once

#include "common.hpp"

#include <cstdint>
#include <vector>

namespace abelian {

/// Fills `orders` (emptied first) with p^a for every part a of every prime's
/// partition: primes in the factorization's order, parts in partition order.
void cyclic_orders(const Factorization& factorization, const AbelianType& type, CyclicOrders& orders);

/// Fills `values` (emptied first) with 1 and then the running products of
/// `orders`; the last entry is the group order n.
void place_values(const CyclicOrders& orders, PlaceValues& values);

/// Resizes `digits` to one entry per cyclic factor (values.size() - 1) and
/// writes the mixed-radix digits of `code`. `values` must not be empty.
void element_digits(const PlaceValues& values, std::int32_t code, IntList& digits);

/// Replaces `table` by n entries, n being the last place value; entry i is n
/// divided by the order of the element with code i.
void coorder_table(const CyclicOrders& orders, const PlaceValues& values, CoorderTable& table);

/// The selector value of the element with the given digits: the sum of
/// (n / orders[j]) * digits[j] * selector[j], reduced modulo n.
std::int32_t selector_value(std::int32_t n, const CyclicOrders& orders, const SelectorVector& selector,
                            const IntList& digits);

/// Fills `set` (emptied first) with the codes i from 1 to n - 1, ascending,
/// whose selector value equals coorders[i]. Visits every element: this is the
/// literal definition, kept as the reference for faster engines.
void matching_elements(const CyclicOrders& orders, const PlaceValues& values, const CoorderTable& coorders,
                       const SelectorVector& selector, ElementSet& set);

/// Reusable storage for `selector_elements`, so that its calls allocate only
/// while the storage grows. Callers create one, pass it to every call and
/// never need to look inside. The tables are made once for a factorization
/// and reused while the calls stay with it, as they do for all the types and
/// selectors of one order; everything else is scratch for one call.
struct ElementSetWorkspace {
    /// A digit that takes `count` values spaced `stride` apart in the code.
    struct Progression {
        std::int64_t stride;
        std::int64_t count;
    };
    /// A box of rows that all carry the same lower codes: `lower_base` plus
    /// each of `code_count` codes from `first_code` of `lower_codes`.
    struct RowGroup {
        std::int64_t row_base;
        std::size_t first_progression;
        std::size_t progression_count;
        std::int64_t lower_base;
        std::size_t first_code;
        std::size_t code_count;
    };

    /// A bitmap over codes or rows and a summary of its non-zero words; both
    /// are clear between calls.
    std::vector<std::uint64_t> bits;
    std::vector<std::uint64_t> summary;
    /// For every marked row, the group that it belongs to.
    std::vector<std::uint16_t> owners;
    std::vector<RowGroup> groups;
    std::vector<Progression> progressions;
    std::vector<std::int32_t> lower_codes;
    /// The factorization that the tables below belong to.
    Factorization factorization;
    /// p_i^t for the i-th prime and t = 0 ... e_i, with its reciprocal.
    std::vector<std::int64_t> powers;
    std::vector<double> reciprocals;
    /// (q^t)^-1 modulo p_i^e_i for every other prime q and t = 1 ... e_q.
    std::vector<std::int64_t> inverses;
    /// For every vector m of exponents (m_i <= e_i, the first prime's
    /// turning fastest) and every prime i: the inverse of the product of
    /// q^m_q over the other primes, modulo p_i^m_i (0 where m_i is 0).
    std::vector<std::int32_t> units;
};

/// Fills `set` (emptied first) with the same codes as `matching_elements`,
/// ascending, at a cost that follows the size of the set rather than n.
///
/// `values` are the place values of `type` over `factorization`; the
/// selector marks at most one cyclic factor per prime (a prime without a mark
/// contributes nothing to the selector value). The set is the union, over
/// every non-zero vector of p-order exponents, of one box of codes: one fixed
/// digit or one arithmetic progression per cyclic factor.
void selector_elements(const Factorization& factorization, const AbelianType& type, const PlaceValues& values,
                       const SelectorVector& selector, ElementSet& set, ElementSetWorkspace& workspace);

} // namespace abelian
