/// @file workspace.hpp
/// @brief What an `ElementSetWorkspace` holds: the tables made once per
///        factorization and the scratch space of one call.
#pragma once

#include <abelian/group.hpp>

// The argument checks that `selector_elements` runs before anything else.
#include "group/checks.hpp"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace abelian {

struct ElementSetWorkspace::Storage {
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

} // namespace abelian
