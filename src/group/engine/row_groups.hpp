/// @file row_groups.hpp
/// @brief The row groups: per vector of the other primes' exponents, the
///        boxes of rows and the bases where the box of every m_0 starts.
#pragma once

#include "group/engine/limits.hpp"
#include "group/engine/plan.hpp"
#include "group/engine/workspace.hpp"

#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>

namespace abelian {

/// An odometer over the vectors m of the other primes' exponents, the first
/// of them turning fastest, with the index of m (m_0 = 0) in the units
/// table and each prime's row scale at its exponent, 0 at 0: both kept up
/// as the odometer turns rather than made again for every vector.
struct UpperVector {
    std::array<std::int32_t, max_primes> m;
    std::array<std::int64_t, max_primes> scale;
    std::size_t vector = 0;

    /// At the zero vector: the arrays cleared one by one, in a few vector
    /// stores, where clearing the whole at once became a string store that
    /// cost more than the work of a small set.
    UpperVector() {
        m.fill(0);
        scale.fill(0);
    }

    /// Steps to the next vector; false, back at the zero vector, after the
    /// last.
    bool next(const SelectorPlan& plan) {
        for (std::size_t i = 1; i < plan.prime_count; ++i) {
            if (m[i] < plan.primes[i].marked_part) {
                ++m[i];
                vector += plan.vector_strides[i];
                scale[i] = plan.exponent(i, m[i]).row_scale;
                return true;
            }
            vector -= static_cast<std::size_t>(m[i]) * plan.vector_strides[i];
            m[i] = 0;
            scale[i] = 0;
        }
        return false;
    }
};

/// The rows of the boxes of one vector of the other primes' exponents.
struct UpperBox {
    std::size_t first_progression; // its progressions in the row list
    std::size_t progression_count;
    std::int64_t size; // rows per box
    bool is_zero;      // every exponent 0: the rows are the row 0
};

/// Appends the row progressions of the vector `vector.m` (its entries from
/// 1 on).
/// When one window holds every row, each group is marked whole and the order
/// of its rows does not matter: then the longest progression goes first, to
/// be marked innermost, where marking is fastest. Otherwise they stay in
/// ascending digit order, so that the rows of a group come out of its walk
/// in increasing order.
UpperBox gather_upper_box(const SelectorPlan& plan, const EngineLimits& limits, const UpperVector& vector,
                          ElementSetStorage& storage);

/// Where the box of every m_0 within one vector of the other primes'
/// exponents starts: its first row, made of the other primes' marked
/// digits, and the smallest prime's marked digit in the lower part.
struct BoxBases {
    std::array<std::int64_t, exponent_slots> row;
    std::array<std::int64_t, exponent_slots> lower;
};

/// The bases of the boxes of every m_0 of the vector `upper`, which depend
/// on m_0 through the units. A prime's unit is 0 where its exponent is, so
/// that every prime adds its term, its scale 0 where it is absent: a sum
/// over all the primes, without a list of the present ones.
inline void compute_box_bases(const SelectorPlan& plan, const UpperVector& upper,
                              const ElementSetStorage& storage, BoxBases& bases) {
    const std::size_t prime_count = plan.prime_count;
    const std::int32_t* units = storage.units.data() + upper.vector * prime_count;
    bases.lower[0] = 0;
    for (std::int32_t m0 = 0; m0 <= plan.primes[0].marked_part; ++m0, units += prime_count) {
        assert(m0 != 0 || units[0] == 0);
        std::int64_t base = 0;
        for (std::size_t i = 1; i < prime_count; ++i) {
            assert(upper.m[i] != 0 || units[i] == 0);
            base += upper.scale[i] * units[i];
        }
        const auto slot = static_cast<std::size_t>(m0);
        bases.row[slot] = base;
        if (m0 != 0) {
            bases.lower[slot] = plan.exponent(0, m0).marked_scale * units[0];
        }
    }
}

/// Step 3, the row groups: for every vector of the other primes' exponents,
/// the distinct row boxes of the different m_0, each with the lower box
/// that its rows carry; several m_0 with one row box share a merged lower
/// box. Needs the lower boxes.
void collect_row_groups(const SelectorPlan& plan, const EngineLimits& limits, ElementSetStorage& storage);

} // namespace abelian
