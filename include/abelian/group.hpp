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

#include <abelian/common.hpp>

#include <cstdint>
#include <memory>

namespace abelian {

/// Fills `orders` (emptied first) with p^a for every part a of every prime's
/// partition: primes in the factorization's order, parts in partition order.
///
/// Throws `std::invalid_argument`, leaving `orders` as it was, unless the
/// factorization is pairs p, e (primes at least 2, strictly ascending and
/// pairwise coprime; exponents at least 1; product below 2^31) and the type
/// has one partition per prime whose parts are positive, non-increasing and
/// sum to the prime's exponent. The primes are not tested for primality.
void cyclic_orders(const Factorization& factorization, const AbelianType& type, CyclicOrders& orders);

/// Fills `values` (emptied first) with 1 and then the running products of
/// `orders`; the last entry is the group order n.
void place_values(const CyclicOrders& orders, PlaceValues& values);

/// Resizes `digits` to one entry per cyclic factor (values.size() - 1) and
/// writes the mixed-radix digits of `code`.
///
/// Throws `std::invalid_argument`, leaving `digits` as it was, unless
/// `values` start at 1 with each a positive multiple of the one before, and
/// 0 <= code < n, the last place value.
void element_digits(const PlaceValues& values, std::int32_t code, IntList& digits);

/// Replaces `table` by n entries, n being the last place value; entry i is n
/// divided by the order of the element with code i.
///
/// Throws `std::invalid_argument`, leaving `table` as it was, unless every
/// order is at least 1 and `values` are 1 followed by the running products
/// of `orders`.
void coorder_table(const CyclicOrders& orders, const PlaceValues& values, CoorderTable& table);

/// The selector value of the element with the given digits: the sum of
/// (n / orders[j]) * digits[j] * selector[j], reduced modulo n.
///
/// Throws `std::invalid_argument` unless n is at least 1, every order is at
/// least 1 and divides n, the selector has one entry per order, each 0 or
/// 1, and there is one digit per order, from 0 to that order less one.
std::int32_t selector_value(std::int32_t n, const CyclicOrders& orders, const SelectorVector& selector,
                            const IntList& digits);

/// Fills `set` (emptied first) with the codes i from 1 to n - 1, ascending,
/// whose selector value equals coorders[i]. Visits every element: this is the
/// literal definition, kept as the reference for faster engines.
///
/// Throws `std::invalid_argument`, leaving `set` as it was, unless every
/// order is at least 1, `values` are 1 followed by the running products of
/// `orders`, the co-order table has n entries, and the selector has one
/// entry per order, each 0 or 1.
void matching_elements(const CyclicOrders& orders, const PlaceValues& values, const CoorderTable& coorders,
                       const SelectorVector& selector, ElementSet& set);

/// Reusable storage for `selector_elements` and `selector_element_count`, so
/// that their calls allocate only while the storage grows. Callers create
/// one, pass it to every call and never look inside: the tables it keeps for
/// a factorization (powers, inverses, units) and its scratch space belong to
/// the library.
class ElementSetWorkspace {
public:
    /// The storage itself, defined by the library.
    struct Storage;

    ElementSetWorkspace();
    ~ElementSetWorkspace();
    ElementSetWorkspace(ElementSetWorkspace&& other) noexcept;
    ElementSetWorkspace& operator=(ElementSetWorkspace&& other) noexcept;
    ElementSetWorkspace(const ElementSetWorkspace&) = delete;
    ElementSetWorkspace& operator=(const ElementSetWorkspace&) = delete;

    /// For the library's own use.
    [[nodiscard]] Storage& storage() { return *storage_; }

private:
    std::unique_ptr<Storage> storage_;
};

/// Fills `set` (emptied first) with the same codes as `matching_elements`,
/// ascending, at a cost that follows the size of the set rather than n.
///
/// `values` are the place values of `type` over `factorization`; the
/// selector marks at most one cyclic factor per prime (a prime without a mark
/// contributes nothing to the selector value). The set is built from the
/// structure of the group, one box of codes per vector of p-order exponents.
///
/// Throws `std::invalid_argument`, leaving `set` and `workspace` as they
/// were, unless the factorization and the type are as `cyclic_orders` asks,
/// `values` are 1 followed by the running products of the type's cyclic
/// orders, and the selector has one entry per cyclic factor, each 0 or 1,
/// with at most one 1 among the factors of each prime.
void selector_elements(const Factorization& factorization, const AbelianType& type, const PlaceValues& values,
                       const SelectorVector& selector, ElementSet& set, ElementSetWorkspace& workspace);

/// The size of the set that `selector_elements` gives for the same
/// arguments, worked out from the structure of the type alone: nothing of
/// the set is built, so it answers at once for any order below 2^31.
///
/// Throws `std::invalid_argument` as `selector_elements` does.
std::int64_t selector_element_count(const Factorization& factorization, const AbelianType& type,
                                    const PlaceValues& values, const SelectorVector& selector,
                                    ElementSetWorkspace& workspace);

} // namespace abelian
