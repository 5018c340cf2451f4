/// @file common.hpp
/// @brief The plain value lists that every subsystem passes around.
///
/// Everything in abelian-sets is a 32-bit signed integer or a growable list of
/// them. The aliases below name what a list holds; they are all the same two
/// types, so any list can be handed to any operation that reads that shape.
#pragma once

#include <cstdint>
#include <vector>

namespace abelian {

/// A growable array of 32-bit signed integers.
using IntList = std::vector<std::int32_t>;
/// A growable array of `IntList`.
using IntListList = std::vector<IntList>;

/// Every prime from 2 up to the limit of the table's last build, ascending.
using PrimeTable = IntList;
/// Flat pairs p1, e1, p2, e2, ...: primes ascending, exponents at least 1.
using Factorization = IntList;
/// Non-increasing parts of at least 1; part a stands for a cyclic factor p^a.
using Partition = IntList;
/// One partition per prime of a factorization, in the primes' order.
using AbelianType = IntListList;
/// A list of abelian group types.
using AbelianTypeList = std::vector<AbelianType>;
/// One 0 or 1 per cyclic factor; a single 1 per prime, at the start of a block.
using SelectorVector = IntList;
/// The orders p^a of the cyclic factors, primes ascending.
using CyclicOrders = IntList;
/// 1 followed by the running products of the cyclic orders; the last is n.
using PlaceValues = IntList;
/// Entry i is n divided by the order of the element with code i.
using CoorderTable = IntList;
/// Strictly increasing element codes between 1 and n - 1.
using ElementSet = IntList;

} // namespace abelian
