/// @file plan.hpp
/// @brief The plan of one selector's set, the tables it reads, and the steps
///        that make both: the start of every route through the engine.
///
/// The tables (tables.cpp) are made once per factorization; the plan
/// (plan.cpp) once per set, from the type and the selector alone. The stages
/// that build the set from the plan each have a header of their own:
/// lower_boxes.hpp, row_groups.hpp, single_rows.hpp, row_order.hpp and
/// code_marks.hpp; routes.hpp says which of them a set goes through.
#pragma once

#include <abelian/group.hpp>

#include "group/engine/limits.hpp"
#include "group/engine/workspace.hpp"

#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>

namespace abelian {

/// Read access to the per-factorization tables of a workspace.
class PrimeTables {
public:
    explicit PrimeTables(const ElementSetStorage& storage) : powers_(storage.powers.data()) {}

    [[nodiscard]] std::int64_t power(std::size_t i, std::int32_t t) const { return powers_[slot(i, t)]; }

    /// The powers of prime i from p^0 on.
    [[nodiscard]] const std::int64_t* powers_of(std::size_t i) const { return powers_ + slot(i, 0); }

    static std::size_t slot(std::size_t i, std::int32_t t) {
        assert(i < max_primes && t >= 0 && static_cast<std::size_t>(t) < exponent_slots);
        return i * exponent_slots + static_cast<std::size_t>(t);
    }

private:
    const std::int64_t* powers_;
};

/// What prime i contributes to the box of a vector with m_i = m >= 1.
struct ExponentPlan {
    std::int64_t marked_scale; // p^(a - m) times the marked factor's place value
    std::int64_t row_scale;    // the same in rows, for every prime but the smallest
    std::int64_t size;         // product of the progression counts
    std::size_t first;         // its progressions, in ascending digit order
    std::size_t count;
};

/// A prime of the type and the factor that the selector marks on it.
struct PrimePlan {
    std::int32_t marked_part;   // a_p, or 0 when no factor of p is marked
    std::size_t first_exponent; // plan of m = 1; m = 2 follows, and so on
};

/// Everything that the set of one selector is built from, made from the
/// type and the selector alone. Only the entries below the counts are set.
struct SelectorPlan {
    std::size_t prime_count;
    std::int64_t lower_prime; // the smallest prime
    std::int64_t lower_size;  // its part of the group order: codes per row
    std::int64_t row_count;
    /// Index steps of the exponent vectors in the units table: the
    /// exponents of the factorization, the first prime's turning fastest.
    std::array<std::size_t, max_primes> vector_strides;
    std::array<PrimePlan, max_primes> primes;
    std::array<ExponentPlan, max_factors> exponents;
    std::array<Progression, max_plan_progressions> progressions;
    std::size_t exponent_count;
    std::size_t progression_count;
    /// The progressions of the smallest prime, which come first.
    std::size_t lower_progression_count;

    /// Whether every box of rows is a single row: no other prime has a
    /// free digit.
    [[nodiscard]] bool single_rows() const { return progression_count == lower_progression_count; }

    [[nodiscard]] const ExponentPlan& exponent(std::size_t i, std::int32_t m) const {
        assert(m >= 1 && m <= primes[i].marked_part);
        return exponents[primes[i].first_exponent + static_cast<std::size_t>(m - 1)];
    }
};

// The tables of a factorization (tables.cpp).

/// Makes the powers of a factorization, unless the workspace already holds
/// them: all that a plan needs.
void prepare_powers(const Factorization& factorization, ElementSetStorage& storage);

/// Makes the powers, inverses and units of a factorization, unless the
/// workspace already holds them: all that the set of a plan needs.
void prepare_tables(const Factorization& factorization, ElementSetStorage& storage);

/// Makes the rows of the single rows of the factorization whose tables the
/// workspace holds, unless it already holds them. Needs the units.
void prepare_single_row_bases(ElementSetStorage& storage);

// The plan of a selector (plan.cpp).

/// Step 1, plan the primes: per prime the marked factor, and for every m
/// from 1 to its marked part the marked digit's scale and the progressions
/// of the free digits. Needs the tables of the factorization.
void plan_selector(const Factorization& factorization, const AbelianType& type, const PlaceValues& values,
                   const SelectorVector& selector, const ElementSetStorage& storage, SelectorPlan& plan);

/// The size of the planned set: a box per vector of exponents, the boxes
/// disjoint, so the sum over vectors of products of progression counts.
[[nodiscard]] std::int64_t planned_set_size(const SelectorPlan& plan);

/// The size of the set as `planned_set_size` gives it, from the type and
/// the selector without a plan: at m_i = m every free digit j of the prime
/// takes p^min(part_j, m) values, so that the box of m has p to the sum of
/// those exponents codes. Needs the powers of the factorization.
[[nodiscard]] std::int64_t counted_set_size(const AbelianType& type, const SelectorVector& selector,
                                            const PrimeTables& tables);

} // namespace abelian
