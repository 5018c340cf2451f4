/// @file plan.cpp
/// @brief The plan of one selector's set: per prime the marked factor, and per
///        exponent its marked digit's scale and free digits; and the set's size.

#include <abelian/group.hpp>

#include "group/engine/limits.hpp"
#include "group/engine/plan.hpp"
#include "group/engine/workspace.hpp"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>

namespace abelian {
namespace {

/// The factor of a prime that the selector marks, among the prime's
/// `part_count` entries of the selector from `selected` on; `part_count`
/// when there is none.
std::size_t marked_factor(const std::int32_t* selected, std::size_t part_count) {
    std::size_t marked = part_count;
    for (std::size_t j = 0; j < part_count; ++j) {
        if (selected[j] != 0) {
            marked = j;
        }
    }
    return marked;
}

/// The plans of a prime whose one factor is marked, for m = 1 ... top: no
/// free digits at any m. The case of most primes of most types.
void plan_single_factor(std::size_t i, std::int32_t top, const std::int64_t* power, std::int64_t unit_value,
                        SelectorPlan& plan) {
    const std::int64_t row_factor = i == 0 ? 1 : plan.lower_size;
    std::size_t exponent_count = plan.exponent_count;
    for (std::int32_t m = 1; m <= top; ++m) {
        assert(exponent_count < max_factors);
        const std::int64_t scale = power[top - m] * unit_value;
        plan.exponents[exponent_count++] = {scale * row_factor, i == 0 ? 0 : scale, 1, plan.progression_count,
                                            0};
    }
    plan.exponent_count = exponent_count;
}

/// The plans of prime i for m = 1 ... top, where its factor `marked` of
/// part top is marked and it has others.
void plan_several_factors(std::size_t i, const std::int32_t* part, std::size_t part_count, std::size_t marked,
                          const std::int64_t* power, std::int64_t unit_value, SelectorPlan& plan) {
    // The parts and place values of the other factors, each place value the
    // one before times that factor's order: made once, not again for every
    // m. Every other factor has a free digit at every m, as its part is at
    // least 1.
    std::array<std::int32_t, max_factors> other_part;
    std::array<std::int64_t, max_factors> other_value;
    std::int64_t value = unit_value;
    std::int64_t marked_value = 0;
    std::size_t other_count = 0;
    for (std::size_t j = 0; j < part_count; value *= power[part[j]], ++j) {
        assert(part[j] >= 1);
        if (j == marked) {
            marked_value = value;
            continue;
        }
        other_part[other_count] = part[j];
        other_value[other_count++] = value;
    }
    // Plain locals, so that the stores into the plan do not make the
    // compiler read its counts again.
    const std::int32_t top = part[marked];
    const std::int64_t row_factor = i == 0 ? 1 : plan.lower_size;
    std::size_t exponent_count = plan.exponent_count;
    std::size_t progression_count = plan.progression_count;
    for (std::int32_t m = 1; m <= top; ++m) {
        assert(exponent_count < max_factors && progression_count + other_count <= max_plan_progressions);
        ExponentPlan& exponent = plan.exponents[exponent_count++];
        const std::int64_t scale = power[top - m] * marked_value;
        exponent.marked_scale = scale * row_factor;
        exponent.row_scale = i == 0 ? 0 : scale;
        exponent.first = progression_count;
        exponent.count = other_count;
        // The box size is p to the sum of the free exponents, which is at
        // most the prime's exponent.
        std::int32_t free_sum = 0;
        Progression* const out = plan.progressions.data() + progression_count;
        for (std::size_t k = 0; k < other_count; ++k) {
            const std::int32_t free = std::min(other_part[k], m);
            out[k] = {power[other_part[k] - free] * other_value[k], power[free]};
            free_sum += free;
        }
        exponent.size = power[free_sum];
        progression_count += other_count;
    }
    plan.exponent_count = exponent_count;
    plan.progression_count = progression_count;
}

/// The plans of prime i for m = 1 ... its marked part; the factors of the
/// prime start at `first_factor` of the selector. `unit_value` is the place
/// value of the prime's first factor in the unit its digits are marked in:
/// codes for the smallest prime, rows for the others.
void plan_prime(std::size_t i, const Partition& parts, std::size_t first_factor,
                const SelectorVector& selector, std::int64_t unit_value, const PrimeTables& tables,
                SelectorPlan& plan) {
    const std::size_t part_count = parts.size();
    const std::size_t marked = marked_factor(selector.data() + first_factor, part_count);
    const std::int32_t top = marked < part_count ? parts[marked] : 0;
    assert(top >= 0 && static_cast<std::size_t>(top) < exponent_slots);
    plan.primes[i] = {top, plan.exponent_count};
    if (top == 0) {
        return;
    }
    if (part_count == 1) {
        plan_single_factor(i, top, tables.powers_of(i), unit_value, plan);
    } else {
        plan_several_factors(i, parts.data(), part_count, marked, tables.powers_of(i), unit_value, plan);
    }
}

} // namespace

void plan_selector(const Factorization& factorization, const AbelianType& type, const PlaceValues& values,
                   const SelectorVector& selector, const ElementSetStorage& storage, SelectorPlan& plan) {
    const std::size_t prime_count = type.size();
    assert(prime_count >= 1 && prime_count <= max_primes && factorization.size() == 2 * prime_count);
    const PrimeTables tables(storage);
    plan.prime_count = prime_count;
    plan.lower_prime = factorization[0];
    // The digits of the smallest prime make the lower part of a code; the
    // rest, divided by the lower group order, is the row.
    plan.lower_size = values[type[0].size()];
    plan.exponent_count = 0;
    plan.progression_count = 0;
    // The other primes' digits are marked in rows: their place values are
    // those in codes over the lower size, and the row count the product of
    // their prime powers.
    std::int64_t row_value = 1;
    std::size_t first_factor = 0;
    for (std::size_t i = 0; i < prime_count; ++i) {
        assert(values[first_factor] == (i == 0 ? 1 : row_value * plan.lower_size));
        plan_prime(i, type[i], first_factor, selector, i == 0 ? 1 : row_value, tables, plan);
        first_factor += type[i].size();
        if (i == 0) {
            plan.lower_progression_count = plan.progression_count;
        } else {
            row_value *= tables.power(i, factorization[2 * i + 1]);
        }
    }
    plan.row_count = row_value;
    assert(values.back() == plan.row_count * plan.lower_size);
    for (std::size_t i = 0, stride = 1; i < prime_count; ++i) {
        plan.vector_strides[i] = stride;
        stride *= static_cast<std::size_t>(factorization[2 * i + 1] + 1);
    }
}

std::int64_t planned_set_size(const SelectorPlan& plan) {
    // The sum over vectors of the product over primes of each prime's
    // choices is the product over primes of the sum of its choices: 1 for
    // m = 0, the box size for every m >= 1. The zero vector is the identity.
    std::int64_t product = 1;
    for (std::size_t i = 0; i < plan.prime_count; ++i) {
        std::int64_t choices = 1;
        for (std::int32_t m = 1; m <= plan.primes[i].marked_part; ++m) {
            choices += plan.exponent(i, m).size;
        }
        product *= choices;
    }
    return product - 1;
}

std::int64_t counted_set_size(const AbelianType& type, const SelectorVector& selector,
                              const PrimeTables& tables) {
    std::int64_t product = 1;
    const std::int32_t* selected = selector.data();
    for (std::size_t i = 0; i < type.size(); ++i) {
        const std::size_t part_count = type[i].size();
        const std::int32_t* const part = type[i].data();
        const std::size_t marked = marked_factor(selected, part_count);
        selected += part_count;
        const std::int32_t top = marked < part_count ? part[marked] : 0;
        std::int64_t choices = 1;
        for (std::int32_t m = 1; m <= top; ++m) {
            std::int32_t exponent = 0;
            for (std::size_t j = 0; j < part_count; ++j) {
                exponent += j == marked ? 0 : std::min(part[j], m);
            }
            choices += tables.power(i, exponent);
        }
        product *= choices;
    }
    return product - 1;
}

} // namespace abelian
