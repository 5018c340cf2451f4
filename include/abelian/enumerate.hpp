/// @file enumerate.hpp
/// @brief Partitions of an exponent, the abelian group types of an order, and
///        the block selectors of a type.
///
/// Both enumerators are odometers over the primes, the smallest prime turning
/// fastest: built with their first item current, read, then moved on by
/// `advance` until `prime_count` drops to 0.
#pragma once

#include <abelian/common.hpp>

#include <cstdint>

namespace abelian {

/// Steps `partition` in place to the next partition of the same sum in
/// reverse lexicographic order ([4], [3, 1], [2, 2], [2, 1, 1], [1, 1, 1, 1])
/// and returns false. Returns true, leaving the list as it was, when every
/// part is 1 or the list is empty: the sequence has wrapped.
bool next_partition(Partition& partition);

/// State of one walk through the abelian group types of a factorization.
struct TypeEnumerator {
    /// Entry i is the exponent of the i-th prime.
    IntList exponents;
    /// The current type: one partition per prime, each with room for all of
    /// its exponent's parts so that stepping never reallocates.
    IntListList partitions;
    /// The number of primes while a type is current; 0 once every type has
    /// been passed.
    std::int32_t prime_count = 0;
    /// Partitions of an earlier factorization with more primes, kept for
    /// their storage.
    IntListList spare_partitions;

    /// Starts at the cyclic type [[e1], [e2], ...].
    explicit TypeEnumerator(const Factorization& factorization);

    /// Starts again, for another factorization, keeping the storage of the
    /// lists: a caller that walks the types of many orders allocates only
    /// while the lists grow.
    void restart(const Factorization& factorization);

    /// Moves to the next type, the first prime's partition turning fastest,
    /// or sets `prime_count` to 0 after the last type.
    void advance();
};

/// Fills `types` (emptied first) with every abelian group type of the
/// factorization exactly once, in the enumerator's order: the cyclic type
/// first and the elementary abelian type last. An empty factorization gives
/// no types.
void enumerate_types(const Factorization& factorization, AbelianTypeList& types);

/// State of one walk through the block selectors of a type. A block is a
/// maximal run of equal parts of one prime's partition.
struct SelectorEnumerator {
    /// Entry i is the number of parts of prime i.
    IntList part_counts;
    /// Entry i is the number of blocks of prime i.
    IntList block_counts;
    /// List i holds the positions where the blocks of prime i start.
    IntListList block_starts;
    /// Entry i is the index of the block chosen for prime i.
    IntList choices;
    /// The number of primes while a choice is current; 0 once every choice
    /// has been passed.
    std::int32_t prime_count = 0;
    /// The working selector, as long as the type has cyclic factors.
    SelectorVector selector;
    /// Lists of block starts of an earlier type with more primes, kept for
    /// their storage.
    IntListList spare_block_starts;

    /// Finds the blocks and starts at the first block of every prime.
    explicit SelectorEnumerator(const AbelianType& type);

    /// Starts again, for another type, keeping the storage of the lists.
    void restart(const AbelianType& type);

    /// Refills `selector` from `choices`: a 1 at the first factor of every
    /// chosen block, 0 elsewhere.
    const SelectorVector& build_selector();

    /// Moves to the next choice, the first prime turning fastest, or sets
    /// `prime_count` to 0 after the last one.
    void advance();
};

/// Fills `selectors` (emptied first) with every selector vector of the type,
/// in the enumerator's order. A type without partitions gives none.
void enumerate_selectors(const AbelianType& type, IntListList& selectors);

} // namespace abelian
