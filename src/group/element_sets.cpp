/// @file element_sets.cpp
/// @brief The structured element sets, step by step. Why the steps give the
///        set: docs/ARCHITECTURE.md, "The mathematics of the element sets".

#include <abelian/group.hpp>

#include "group/bitmap.hpp"
#include "group/checks.hpp"
#include "group/engine.hpp"
#include "group/modular.hpp"
#include "group/workspace.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace abelian {
namespace {

/// p_i^t for every prime of the factorization and t = 0 ... e_i.
void make_powers(const Factorization& factorization, ElementSetStorage& storage) {
    const std::size_t prime_count = factorization.size() / 2;
    assert(prime_count <= max_primes);
    // Only the slots of this factorization's exponents are written and read;
    // the rest keep whatever an earlier factorization left there.
    if (storage.powers.size() < prime_count * exponent_slots) {
        storage.powers.resize(prime_count * exponent_slots);
    }
    for (std::size_t i = 0; i < prime_count; ++i) {
        std::int64_t power = 1;
        for (std::int32_t t = 0; t <= factorization[2 * i + 1]; ++t) {
            storage.powers[PrimeTables::slot(i, t)] = power;
            power *= factorization[2 * i];
        }
    }
}

/// The divisors of the order: the product of q^r_q for every vector r of
/// exponents (r_q <= e_q, the first prime's turning fastest). Each is exact,
/// as it divides an order below 2^31, and the block of exponent d of prime q
/// is the block of d - 1 times q, so that no entry waits for another in its
/// block.
void make_divisors(const Factorization& factorization, std::size_t vector_count, ElementSetStorage& storage) {
    if (storage.divisors.size() < vector_count) {
        storage.divisors.resize(vector_count);
    }
    std::int32_t* const table = storage.divisors.data();
    table[0] = 1;
    std::size_t block = 1;
    for (std::size_t q = 0; q < factorization.size() / 2; ++q) {
        const std::int32_t prime = factorization[2 * q];
        const auto exponent = static_cast<std::size_t>(factorization[2 * q + 1]);
        for (std::size_t k = block; k < block * (exponent + 1); ++k) {
            table[k] = table[k - block] * prime;
        }
        block *= exponent + 1;
    }
    assert(block == vector_count);
}

/// The inverse of n / p_i^e_i modulo p_i^e_i for every prime i, where
/// n / p_i^e_i is the divisor at the last index minus that of the vector
/// with m_i = e_i alone. With c_i these inverses, the sum S of c_i * n / p_i^e_i
/// over every prime is 1 modulo n (Chinese remainders): each term is below
/// n and 1 modulo its own prime power, 0 modulo the others. So the last
/// prime's inverse needs no Euclid: with S taken over the primes before it,
/// n + 1 - (S modulo n) is its inverse times n / p^e, below n. S modulo n is
/// not 1, which would make that inverse 0.
void make_inverses(const Factorization& factorization, std::size_t vector_count,
                   const ElementSetStorage& storage, std::array<std::int64_t, max_primes>& inverses) {
    const std::size_t prime_count = factorization.size() / 2;
    assert(prime_count >= 2);
    const std::int32_t* const divisors = storage.divisors.data();
    const std::size_t last = vector_count - 1;
    const auto order = static_cast<std::int64_t>(divisors[last]);
    std::int64_t sum = 0;
    std::size_t inner_count = 1;
    for (std::size_t i = 0; i + 1 < prime_count; ++i) {
        const std::int32_t top = factorization[2 * i + 1];
        const std::int64_t cofactor = divisors[last - static_cast<std::size_t>(top) * inner_count];
        inverses[i] = inverse_modulo(cofactor, storage.powers[PrimeTables::slot(i, top)]);
        sum += inverses[i] * cofactor;
        sum -= order & -static_cast<std::int64_t>(sum >= order);
        inner_count *= static_cast<std::size_t>(top) + 1;
    }
    assert(sum != 1);
    const std::int32_t top = factorization[2 * prime_count - 1];
    const std::int64_t cofactor = divisors[last - static_cast<std::size_t>(top) * inner_count];
    inverses[prime_count - 1] = static_cast<std::int64_t>(static_cast<std::uint32_t>(order + 1 - sum) /
                                                          static_cast<std::uint32_t>(cofactor));
}

/// The units of prime i, whose inverse of n / p_i^e_i is `inverse`, where
/// `inner_count` vectors of the primes below i come before each step of m_i
/// and `outer_count` blocks of those steps follow each other. The product
/// of q^m_q over the other primes times the product of q^(e_q - m_q) over
/// them is n / p_i^e_i, so the unit at m is the latter times `inverse`,
/// modulo p_i^m_i: one product and one reduction, which wait for no other
/// entry. Among the divisors, that of the exponents e - m has the last
/// index minus the index of m; taken at m_i = e_i, it leaves out p_i. The
/// entries at m_i = 0, where there is no unit, are left as they are.
void make_prime_units(const Factorization& factorization, std::size_t i, std::int64_t inverse,
                      std::size_t inner_count, std::size_t outer_count, ElementSetStorage& storage) {
    const std::size_t prime_count = factorization.size() / 2;
    const std::int32_t top = factorization[2 * i + 1];
    const auto tops = static_cast<std::size_t>(top) + 1;
    const std::int32_t* const divisors = storage.divisors.data();
    std::int32_t* const units = storage.units.data() + i;
    const std::size_t last = outer_count * tops * inner_count - 1;
    // Modulo a power of two, as for the smallest prime of an even order,
    // the reduction is a mask.
    const bool mask = factorization[2 * i] == 2;
    for (std::int32_t mi = 1; mi <= top; ++mi) {
        const std::int64_t modulus = storage.powers[PrimeTables::slot(i, mi)];
        const auto low_bits = static_cast<std::uint32_t>(modulus - 1);
        // Its division only where the reduction is not a mask.
        const FixedMultiplier multiplier = mask ? FixedMultiplier{} : make_multiplier(inverse, modulus);
        for (std::size_t outer = 0; outer < outer_count; ++outer) {
            std::int32_t* const out =
                units + (outer * tops + static_cast<std::size_t>(mi)) * inner_count * prime_count;
            const std::int32_t* const in = divisors + (last - (outer * tops + tops - 1) * inner_count);
            for (std::size_t k = 0; k < inner_count; ++k) {
                const auto divisor = static_cast<std::uint32_t>(*(in - k));
                out[k * prime_count] =
                    static_cast<std::int32_t>(mask ? static_cast<std::uint32_t>(inverse) * divisor & low_bits
                                                   : multiplier.times(divisor));
            }
        }
    }
}

/// The unit of every prime for every exponent vector, so that the calls for
/// all the types and selectors of the order only look them up. The unit of
/// prime i at m is the inverse of the product of q^m_q over the other
/// primes, modulo p_i^m_i.
void make_units(const Factorization& factorization, ElementSetStorage& storage) {
    const std::size_t prime_count = factorization.size() / 2;
    std::size_t vector_count = 1;
    for (std::size_t i = 0; i < prime_count; ++i) {
        vector_count *= static_cast<std::size_t>(factorization[2 * i + 1] + 1);
    }
    if (storage.units.size() < vector_count * prime_count) {
        storage.units.resize(vector_count * prime_count);
    }
    if (prime_count == 1) {
        // No other prime: the product is 1, and so is its inverse.
        storage.units[0] = 0;
        std::fill(storage.units.begin() + 1,
                  storage.units.begin() + static_cast<std::ptrdiff_t>(vector_count), 1);
        return;
    }
    make_divisors(factorization, vector_count, storage);
    // At m_i = 0 there is no unit, and the entry is 0, so that a sum over
    // every prime's term leaves the absent primes out: one fill of the whole
    // table, which then has only the units written, costs less than loops
    // over those entries of each prime.
    std::fill_n(storage.units.begin(), vector_count * prime_count, 0);
    std::array<std::int64_t, max_primes> inverses{};
    make_inverses(factorization, vector_count, storage, inverses);
    // The vector of m is (outer, m_i, inner) with inner the exponents of the
    // primes below i and outer those above.
    std::array<std::size_t, max_primes> inner_counts{};
    std::size_t inner_count = 1;
    for (std::size_t i = 0; i < prime_count; ++i) {
        inner_counts[i] = inner_count;
        inner_count *= static_cast<std::size_t>(factorization[2 * i + 1]) + 1;
    }
    std::size_t outer_count = 1;
    for (std::size_t i = prime_count; i-- > 0;) {
        make_prime_units(factorization, i, inverses[i], inner_counts[i], outer_count, storage);
        outer_count *= static_cast<std::size_t>(factorization[2 * i + 1]) + 1;
    }
}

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

/// Splits the progressions of a lower box, in ascending digit order, into a
/// list of at most `limit` codes (or one prime's worth) and outer
/// progressions, appended to `outer`. The list is the combinations of the
/// first progressions and of the first terms of the one that does not fit;
/// every outer stride lies above the whole list. Returns the inner count.
std::size_t split_lower_box(const Progression* digits, std::size_t count, std::int64_t prime,
                            std::int64_t limit, std::array<Progression, max_factors>& inner,
                            std::vector<Progression>& outer) {
    std::size_t inner_count = 0;
    std::int64_t block = 1;
    std::size_t d = 0;
    for (; d < count && block * digits[d].count <= limit; ++d) {
        inner[inner_count++] = digits[d];
        block *= digits[d].count;
    }
    if (d == count) {
        return inner_count;
    }
    // Counts are powers of the prime: take the largest power that fits,
    // and at least one prime's worth when the list is still a single code.
    const Progression split = digits[d++];
    std::int64_t taken = 1;
    while (split.count % (taken * prime) == 0 && (block * taken * prime <= limit || block * taken == 1)) {
        taken *= prime;
    }
    if (taken > 1) {
        inner[inner_count++] = {split.stride, taken};
    }
    if (taken < split.count) {
        outer.push_back({split.stride * taken, split.count / taken});
    }
    for (; d < count; ++d) {
        outer.push_back(digits[d]);
    }
    return inner_count;
}

/// Makes `codes` hold at least `size` entries. It only grows, and its entries
/// are all written before they are read, so that growing once is enough and
/// no call pays for zeroing it.
std::int32_t* room_for(std::vector<std::int32_t>& codes, std::size_t size) {
    if (codes.size() < size) {
        codes.resize(std::max(size, 2 * codes.size()));
    }
    return codes.data();
}

/// Writes the combinations of `count` progressions from 0 in the order of
/// `for_each_code`, the first turning fastest: the list so far, repeated at
/// every further step of the next digit. Copies of whole runs, which the
/// compiler vectorises, instead of an odometer step per code.
void write_combinations(const Progression* digits, std::size_t count, std::int32_t* out) {
    out[0] = 0;
    std::size_t length = 1;
    for (std::size_t d = 0; d < count; ++d) {
        const auto stride = static_cast<std::int32_t>(digits[d].stride);
        std::int32_t* const first = out;
        for (std::int64_t k = 1; k < digits[d].count; ++k) {
            add_to_each(out, length, stride, out + length);
            out += length;
        }
        out = first;
        length *= static_cast<std::size_t>(digits[d].count);
    }
}

/// A lower box that is a plain list of codes below 64 as a word with a bit
/// per code.
Word lower_box_mask(const ElementSetStorage& storage, const LowerBox& box) {
    assert(box.outer_count == 0 && box.member_count == 0);
    Word mask = 0;
    for (std::size_t k = box.first_code; k < box.first_code + box.block_count; ++k) {
        assert(storage.lower_codes[k] >= 0 && storage.lower_codes[k] < static_cast<std::int32_t>(word_bits));
        mask |= Word{1} << storage.lower_codes[k];
    }
    return mask;
}

/// Adds the lower box of one exponent of the smallest prime: its list, the
/// combinations of its inner digits lowest first, is in increasing order.
void add_lower_box(const SelectorPlan& plan, const ExponentPlan& exponent, const EngineLimits& limits,
                   ElementSetStorage& storage) {
    const Progression* digits = plan.progressions.data() + exponent.first;
    std::size_t digit_count = exponent.count;
    const std::size_t first_code = storage.lower_used;
    const std::size_t first_outer = storage.outer_progressions.size();
    auto block_count = static_cast<std::size_t>(exponent.size);
    std::array<Progression, max_factors> inner;
    if (block_count > limits.block_codes) {
        digit_count =
            split_lower_box(digits, digit_count, plan.lower_prime,
                            static_cast<std::int64_t>(limits.block_codes), inner, storage.outer_progressions);
        digits = inner.data();
        block_count = 1;
        for (std::size_t d = 0; d < digit_count; ++d) {
            block_count *= static_cast<std::size_t>(inner[d].count);
        }
    }
    write_combinations(digits, digit_count,
                       room_for(storage.lower_codes, first_code + block_count) + first_code);
    storage.lower_used += block_count;
    // Written field by field in place: a box put together on the stack and
    // copied whole makes the copy wait for its parts.
    LowerBox& box = storage.lower_boxes.emplace_back();
    box.first_code = first_code;
    box.block_count = block_count;
    box.first_outer = first_outer;
    box.outer_count = storage.outer_progressions.size() - first_outer;
}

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
                          ElementSetStorage& storage) {
    std::vector<Progression>& progressions = storage.row_progressions;
    UpperBox upper{progressions.size(), 0, 1, vector.vector == 0};
    for (std::size_t i = 1; i < plan.prime_count; ++i) {
        if (vector.m[i] == 0) {
            continue;
        }
        const ExponentPlan& exponent = plan.exponent(i, vector.m[i]);
        for (std::size_t k = exponent.first; k < exponent.first + exponent.count; ++k) {
            progressions.push_back(plan.progressions[k]);
        }
        upper.size *= exponent.size;
    }
    upper.progression_count = progressions.size() - upper.first_progression;
    if (upper.progression_count > 1 && plan.row_count <= window_over(plan.row_count, limits)) {
        const auto begin = progressions.begin() + static_cast<std::ptrdiff_t>(upper.first_progression);
        std::iter_swap(begin, std::max_element(begin, progressions.end(),
                                               [](const Progression& a, const Progression& b) {
                                                   return a.count < b.count;
                                               }));
    }
    return upper;
}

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
void compute_box_bases(const SelectorPlan& plan, const UpperVector& upper, const ElementSetStorage& storage,
                       BoxBases& bases) {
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

/// The number of codes in lower box m_0.
std::int64_t lower_box_size(const SelectorPlan& plan, std::int32_t m0) {
    return m0 == 0 ? 1 : plan.exponent(0, m0).size;
}

/// Marks the codes of one lower box, moved by `digit`, in the lower bitmap.
/// The marker is this function's own, so that its state stays in registers.
void mark_lower_box(ElementSetStorage& storage, const LowerBox& box, std::int64_t digit) {
    Marker marker(storage.lower_bitmap);
    const std::int32_t* const block = storage.lower_codes.data() + box.first_code;
    const std::size_t block_count = box.block_count;
    if (box.outer_count == 0) {
        for (std::size_t k = 0; k < block_count; ++k) {
            marker.mark(digit + block[k]);
        }
    } else {
        for_each_code(digit, storage.outer_progressions.data() + box.first_outer, box.outer_count,
                      [&](std::int64_t start) {
                          for (std::size_t k = 0; k < block_count; ++k) {
                              marker.mark(start + block[k]);
                          }
                      });
    }
    marker.finish();
}

/// A merged lower box of the m_0 in `members` (a bit per m_0), as a list of
/// members appended to those of the workspace, each moved by its digit in
/// `lower`.
LowerBox add_members(const std::array<std::int64_t, exponent_slots>& lower, std::uint32_t members,
                     ElementSetStorage& storage) {
    LowerBox merged{0, 0, 0, 0, storage.members.size(), 0};
    for (std::uint32_t rest = members; rest != 0; rest &= rest - 1) {
        const auto m0 = static_cast<std::int32_t>(std::countr_zero(rest));
        storage.members.push_back({static_cast<std::size_t>(m0), lower[static_cast<std::size_t>(m0)]});
    }
    merged.member_count = storage.members.size() - merged.first_member;
    return merged;
}

/// Adds the merged lower box of the m_0 in `members` (a bit per m_0), each
/// moved by its digit in `lower`, and returns its index. While the budget
/// lasts it is made a list at once, merged in order through the lower
/// bitmap; otherwise it stays a list of members, merged again whenever its
/// rows are emitted.
std::size_t add_merged_box(const SelectorPlan& plan, const EngineLimits& limits,
                           const std::array<std::int64_t, exponent_slots>& lower, std::uint32_t members,
                           ElementSetStorage& storage) {
    std::size_t length = 0;
    for (std::uint32_t rest = members; rest != 0; rest &= rest - 1) {
        length +=
            static_cast<std::size_t>(lower_box_size(plan, static_cast<std::int32_t>(std::countr_zero(rest))));
    }
    if (length > storage.merged_room) {
        storage.lower_boxes.push_back(add_members(lower, members, storage));
        return storage.lower_boxes.size() - 1;
    }
    storage.merged_room -= length;
    const std::int64_t window = window_over(plan.lower_size, limits);
    const std::size_t summary_words = reserve_bits(storage.lower_bitmap, window);
    // Spare entries for the reader.
    std::int32_t* const list =
        room_for(storage.lower_codes, storage.lower_used + length + spare_codes) + storage.lower_used;
    assert(storage.lower_codes.size() >= storage.lower_used + length + spare_codes);
    std::int32_t* end = list;
    if (plan.lower_size <= window) {
        // One window holds the whole lower part: each box is marked whole.
        for (std::uint32_t rest = members; rest != 0; rest &= rest - 1) {
            const auto m0 = static_cast<std::int32_t>(std::countr_zero(rest));
            mark_lower_box(storage, storage.lower_boxes[static_cast<std::size_t>(m0)],
                           lower[static_cast<std::size_t>(m0)]);
        }
        end = take_marked_codes(storage.lower_bitmap, summary_words, 0, list);
    } else {
        const LowerBox merged = add_members(lower, members, storage);
        merge_members(merged, window, storage, [&](std::int64_t first) {
            end =
                take_marked_codes(storage.lower_bitmap, summary_words, static_cast<std::int32_t>(first), end);
        });
        // As a list, the box needs its members no more.
        storage.members.resize(merged.first_member);
    }
    assert(end == list + length);
    storage.lower_boxes.push_back({storage.lower_used, length, 0, 0, 0, 0});
    storage.lower_used += length;
    return storage.lower_boxes.size() - 1;
}

/// The row groups of one vector of the other primes' exponents: every
/// distinct row box carries the union of the lower boxes of the m_0 that
/// share it. The zero vector, the identity, is left out.
void add_row_groups(const SelectorPlan& plan, const EngineLimits& limits, const UpperVector& vector,
                    ElementSetStorage& storage) {
    const UpperBox upper = gather_upper_box(plan, limits, vector, storage);
    BoxBases bases;
    compute_box_bases(plan, vector, storage, bases);
    const std::array<std::int64_t, exponent_slots>& row_base = bases.row;
    const std::int32_t lower_top = plan.primes[0].marked_part;
    std::uint32_t assigned = upper.is_zero ? 1U : 0U;
    for (std::int32_t m0 = 0; m0 <= lower_top; ++m0) {
        if ((assigned >> m0 & 1U) != 0) {
            continue;
        }
        const std::int64_t base = row_base[static_cast<std::size_t>(m0)];
        std::uint32_t members = 0;
        for (std::int32_t other = m0; other <= lower_top; ++other) {
            if ((assigned >> other & 1U) == 0 && row_base[static_cast<std::size_t>(other)] == base) {
                members |= 1U << other;
            }
        }
        assigned |= members;
        const bool single = (members & (members - 1)) == 0;
        const std::int64_t lower_base = single ? bases.lower[static_cast<std::size_t>(m0)] : 0;
        const std::size_t box_index = single ? static_cast<std::size_t>(m0)
                                             : add_merged_box(plan, limits, bases.lower, members, storage);
        // A plain list is named in the group itself.
        const LowerBox& box = storage.lower_boxes[box_index];
        const bool plain_list = box.member_count == 0 && box.outer_count == 0;
        RowGroup& group = storage.groups.emplace_back();
        group.row_base = base;
        group.first_progression = upper.first_progression;
        group.progression_count = upper.progression_count;
        group.lower_base = lower_base;
        group.lower_box = box_index;
        group.first_code = box.first_code;
        group.code_count = plain_list ? box.block_count : 0;
    }
}

/// The key of a row: the row, then the index of its group or single row in
/// the low 16 bits (fewer than 2^16 of either).
std::uint64_t row_key(std::int64_t row, std::size_t index) {
    assert(index < max_row_groups && row >= 0 && row < (std::int64_t{1} << 47));
    return static_cast<std::uint64_t>(row) << 16 | index;
}

/// Replaces the front of a heap of keys, the smallest in front, by `key`,
/// and sifts it down to its place: one pass down instead of taking the front
/// off and putting the key on.
void replace_front(std::vector<std::uint64_t>& heap, std::uint64_t key) {
    const std::size_t size = heap.size();
    std::size_t hole = 0;
    for (std::size_t child = 1; child < size; child = 2 * hole + 1) {
        if (child + 1 < size && heap[child + 1] < heap[child]) {
            ++child;
        }
        if (key <= heap[child]) {
            break;
        }
        heap[hole] = heap[child];
        hole = child;
    }
    heap[hole] = key;
}

/// Whether every progression's stride times its count is at most the next
/// one's stride, as for digits in ascending order: then a walk over them
/// goes up.
[[maybe_unused]] bool in_ascending_digit_order(const Progression* digits, std::size_t count) {
    for (std::size_t d = 1; d < count; ++d) {
        if (digits[d - 1].stride * digits[d - 1].count > digits[d].stride) {
            return false;
        }
    }
    return true;
}

/// Walks the rows of group `g` from where its walk stands to below `end`,
/// and returns the row where it stops, or `walk_done`. Its progressions are
/// in ascending digit order; a group without any is the one row.
template <typename Visit>
std::int64_t walk_group_rows(ElementSetStorage& storage, std::size_t g, std::int64_t end, Visit&& visit) {
    const RowGroup& group = storage.groups[g];
    Walk& walk = storage.row_walks[g];
    std::int64_t* const index = storage.row_indexes.data() + walk.first_index;
    if (group.progression_count == 0) {
        return resume_walk(
            walk, 1, [](std::int64_t) { return std::int64_t{0}; }, nullptr, index, 0, end, visit);
    }
    const Progression* const digits = storage.row_progressions.data() + group.first_progression;
    const std::int64_t stride = digits[0].stride;
    return resume_walk(
        walk, digits[0].count, [stride](std::int64_t k) { return k * stride; }, digits + 1, index,
        group.progression_count - 1, end, visit);
}

/// Merges two sorted runs of keys into `out`, choosing each key without a
/// branch: which run it comes from is as good as random.
void merge_keys(const std::uint64_t* a, const std::uint64_t* a_end, const std::uint64_t* b,
                const std::uint64_t* b_end, std::uint64_t* out) {
    while (a != a_end && b != b_end) {
        const bool from_b = *b < *a;
        *out++ = from_b ? *b : *a;
        b += from_b ? 1 : 0;
        a += from_b ? 0 : 1;
    }
    out = std::copy(a, a_end, out);
    std::copy(b, b_end, out);
}

/// Puts `keys`, sorted runs that start at `bounds` (with the end last), in
/// order by merging neighbouring runs in pairs until one is left: a pass
/// over the keys per halving of the runs. `buffer` holds as many keys. The
/// two lists keep their own storage, so that each grows only once.
void merge_sorted_runs(std::vector<std::uint64_t>& keys, std::vector<std::uint64_t>& buffer,
                       std::vector<std::size_t>& bounds) {
    std::size_t runs = bounds.size() - 1;
    std::uint64_t* from = keys.data();
    std::uint64_t* to = buffer.data();
    while (runs > 1) {
        std::size_t merged = 0;
        for (std::size_t r = 0; r < runs; r += 2) {
            const std::size_t end = bounds[std::min(r + 2, runs)];
            merge_keys(from + bounds[r], from + bounds[r + 1], from + bounds[r + 1], from + end,
                       to + bounds[r]);
            bounds[merged++] = bounds[r];
        }
        bounds[merged] = bounds[runs];
        runs = merged;
        std::swap(from, to);
    }
    if (from != keys.data()) {
        std::copy_n(from, bounds[runs], keys.data());
    }
}

/// The rows of a plan whose rows are single, unsorted: for every vector m
/// of the other primes' exponents and every m_0 but the zero vector, the row
/// of the other primes' marked digits and the lower box m_0 moved by the
/// smallest prime's marked digit. Returns their number.
std::size_t write_single_rows(const SelectorPlan& plan, ElementSetStorage& storage) {
    const std::size_t prime_count = plan.prime_count;
    const std::int32_t lower_top = plan.primes[0].marked_part;
    std::size_t capacity = static_cast<std::size_t>(lower_top) + 1;
    for (std::size_t i = 1; i < prime_count; ++i) {
        capacity *= static_cast<std::size_t>(plan.primes[i].marked_part) + 1;
    }
    assert(capacity <= max_row_groups);
    // Each only grows here; the row keys are resized by other steps too.
    if (storage.single_rows.size() < capacity) {
        storage.single_rows.resize(capacity);
    }
    if (storage.row_keys.size() < capacity) {
        storage.row_keys.resize(capacity);
    }
    SingleRow* const rows = storage.single_rows.data();
    std::uint64_t* const keys = storage.row_keys.data();
    const std::int64_t lower_size = plan.lower_size;
    std::size_t count = 0;
    UpperVector upper;
    do {
        BoxBases bases;
        compute_box_bases(plan, upper, storage, bases);
        // The zero vector with m_0 = 0 is the identity.
        for (std::int32_t m0 = upper.vector == 0 ? 1 : 0; m0 <= lower_top; ++m0) {
            const std::int64_t row = bases.row[static_cast<std::size_t>(m0)];
            const std::int64_t lower_base = bases.lower[static_cast<std::size_t>(m0)];
            rows[count] = {row * lower_size + lower_base, static_cast<std::size_t>(m0)};
            keys[count] = row_key(row, count);
            ++count;
        }
    } while (upper.next(plan));
    return count;
}

/// Marks the masks of lower codes of whole rows in a bitmap over codes,
/// straight into the words and their bytes: rows of a box lie far apart, so
/// gathering marks in registers would rarely pay. Where the lower size is a
/// power of two, a row never crosses a word; otherwise the part of its mask
/// that crosses goes into the next word, which may be left clear.
template <bool rows_within_words>
void mark_code_rows(const SelectorPlan& plan, const EngineLimits& limits,
                    const std::array<Word, exponent_slots>& box_masks, ElementSetStorage& storage) {
    Word* const bits = storage.code_bitmap.bits.data();
    std::uint8_t* const marked_words = storage.code_bitmap.marked_words.data();
    const auto mark = [bits, marked_words](std::int64_t position, Word mask) {
        const auto p = static_cast<std::uint64_t>(position);
        const std::uint64_t word = p / word_bits;
        const std::uint64_t shift = p % word_bits;
        bits[word] |= mask << shift;
        marked_words[word] = 1;
        if constexpr (!rows_within_words) {
            // Two shifts, since a shift by 64 is not a shift.
            bits[word + 1] |= mask >> 1 >> (word_bits - 1 - shift);
            marked_words[word + 1] = 1;
        }
    };
    const std::int64_t lower_size = plan.lower_size;
    const std::int32_t lower_top = plan.primes[0].marked_part;
    UpperVector vector;
    do {
        const UpperBox upper = gather_upper_box(plan, limits, vector, storage);
        Progression* const progressions = storage.row_progressions.data() + upper.first_progression;
        // Walk in codes rather than rows.
        for (std::size_t d = 0; d < upper.progression_count; ++d) {
            progressions[d].stride *= lower_size;
        }
        BoxBases bases;
        compute_box_bases(plan, vector, storage, bases);
        // The zero vector with m_0 = 0 is the identity.
        for (std::int32_t m0 = upper.is_zero ? 1 : 0; m0 <= lower_top; ++m0) {
            const Word mask = box_masks[static_cast<std::size_t>(m0)]
                              << bases.lower[static_cast<std::size_t>(m0)];
            for_each_code(bases.row[static_cast<std::size_t>(m0)] * lower_size, progressions,
                          upper.progression_count, [&](std::int64_t position) { mark(position, mask); });
        }
        storage.row_progressions.resize(upper.first_progression);
    } while (vector.next(plan));
}

} // namespace

void sort_keys_portable(std::uint64_t* keys, std::size_t count) {
    if (count <= max_ranked_rows) {
        // Each key goes straight to its rank, the number of keys below it:
        // comparisons without a branch, which beat the moves of an
        // insertion for so few.
        std::array<std::uint64_t, max_ranked_rows> unsorted;
        std::copy_n(keys, count, unsorted.begin());
        for (std::size_t g = 0; g < count; ++g) {
            std::size_t rank = 0;
            for (std::size_t k = 0; k < count; ++k) {
                rank += static_cast<std::size_t>(unsorted[k] < unsorted[g]);
            }
            keys[rank] = unsorted[g];
        }
        return;
    }
    if (count <= max_single_rows) {
        for (std::size_t g = 1; g < count; ++g) {
            const std::uint64_t key = keys[g];
            std::size_t k = g;
            for (; k > 0 && keys[k - 1] > key; --k) {
                keys[k] = keys[k - 1];
            }
            keys[k] = key;
        }
        return;
    }
    std::sort(keys, keys + count);
}

#if ABELIAN_VECTOR_KERNELS
ABELIAN_VECTOR_TARGET void rank_keys_vector(std::uint64_t* keys, std::size_t count) {
    assert(count <= max_single_rows);
    std::array<std::uint64_t, max_single_rows> unsorted;
    std::copy_n(keys, count, unsorted.begin());
    const __m512i one = _mm512_set1_epi64(1);
    for (std::size_t first = 0; first < count; first += 8) {
        const std::size_t left = count - first;
        const auto valid = static_cast<__mmask8>(left >= 8 ? 0xFFU : (1U << left) - 1);
        const __m512i chunk = _mm512_maskz_loadu_epi64(valid, unsorted.data() + first);
        // Every key below one of the chunk adds 1 to its rank.
        __m512i rank = _mm512_setzero_si512();
        for (std::size_t k = 0; k < count; ++k) {
            const __m512i key = _mm512_set1_epi64(static_cast<long long>(unsorted[k]));
            rank = _mm512_mask_add_epi64(rank, _mm512_cmplt_epu64_mask(key, chunk), rank, one);
        }
        _mm512_mask_i64scatter_epi64(keys, valid, rank, chunk, 8);
    }
}
#endif

void sort_keys(std::uint64_t* keys, std::size_t count) {
#if ABELIAN_VECTOR_KERNELS
    if (count <= max_single_rows && vector_instructions_available()) {
        rank_keys_vector(keys, count);
        return;
    }
#endif
    sort_keys_portable(keys, count);
}

void prepare_powers(const Factorization& factorization, ElementSetStorage& storage) {
    if (storage.factorization == factorization) {
        return;
    }
    // Marked as made only once they are, should an allocation fail.
    storage.factorization.clear();
    storage.units_ready = false;
    make_powers(factorization, storage);
    storage.factorization = factorization;
}

void prepare_tables(const Factorization& factorization, ElementSetStorage& storage) {
    prepare_powers(factorization, storage);
    if (storage.units_ready) {
        return;
    }
    make_units(factorization, storage);
    storage.units_ready = true;
}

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

void build_lower_boxes(const SelectorPlan& plan, const EngineLimits& limits, ElementSetStorage& storage) {
    storage.lower_boxes.clear();
    storage.outer_progressions.clear();
    // Lower box 0 is the code 0, for m_0 = 0.
    room_for(storage.lower_codes, 1)[0] = 0;
    storage.lower_boxes.push_back({0, 1, 0, 0, 0, 0});
    storage.lower_used = 1;
    for (std::int32_t m0 = 1; m0 <= plan.primes[0].marked_part; ++m0) {
        add_lower_box(plan, plan.exponent(0, m0), limits, storage);
    }
}

void collect_row_groups(const SelectorPlan& plan, const EngineLimits& limits, ElementSetStorage& storage) {
    assert(storage.lower_boxes.size() == static_cast<std::size_t>(plan.primes[0].marked_part) + 1);
    assert(plan.primes[0].marked_part < 32);
    storage.groups.clear();
    storage.row_progressions.clear();
    storage.members.clear();
    storage.merged_room = limits.merged_codes;
    UpperVector vector;
    do {
        add_row_groups(plan, limits, vector, storage);
    } while (vector.next(plan));
    assert(storage.groups.size() < max_row_groups);
}

bool marks_whole_codes(const SelectorPlan& plan, const EngineLimits& limits,
                       const ElementSetStorage& storage) {
    if (plan.single_rows() || plan.lower_size > static_cast<std::int64_t>(word_bits) ||
        static_cast<std::uint64_t>(plan.row_count * plan.lower_size) > limits.code_window) {
        return false;
    }
    // The boxes of so narrow a lower part are lists unless the limits cut
    // them very short.
    return std::all_of(storage.lower_boxes.begin(), storage.lower_boxes.end(),
                       [](const LowerBox& box) { return box.outer_count == 0; });
}

std::size_t mark_all_codes(const SelectorPlan& plan, const EngineLimits& limits, ElementSetStorage& storage) {
    const std::int64_t lower_size = plan.lower_size;
    const std::int32_t lower_top = plan.primes[0].marked_part;
    assert(lower_size <= static_cast<std::int64_t>(word_bits) && lower_top < 32);
    // Lower box m_0 as a mask of its codes, which all lie below the lower
    // size; a row holds it moved by the marked digit, also below that size.
    // Only the masks of the m_0 in use are written and read: clearing them
    // all would be a string store per set.
    std::array<Word, exponent_slots> box_masks;
    for (std::int32_t m0 = 0; m0 <= lower_top; ++m0) {
        box_masks[static_cast<std::size_t>(m0)] =
            lower_box_mask(storage, storage.lower_boxes[static_cast<std::size_t>(m0)]);
    }
    // A word past the last code, for the high part of a row's mask.
    const std::size_t blocks =
        reserve_bits(storage.code_bitmap, plan.row_count * lower_size + static_cast<std::int64_t>(word_bits));
    storage.row_progressions.clear();
    if (std::has_single_bit(static_cast<std::uint64_t>(lower_size))) {
        mark_code_rows<true>(plan, limits, box_masks, storage);
    } else {
        mark_code_rows<false>(plan, limits, box_masks, storage);
    }
    return blocks;
}

void mark_merged_box(const LowerBox& box, ElementSetStorage& storage) {
    for (std::size_t k = box.first_member; k < box.first_member + box.member_count; ++k) {
        const MergedMember member = storage.members[k];
        mark_lower_box(storage, storage.lower_boxes[member.box], member.digit);
    }
}

std::int64_t start_member_walks(const LowerBox& box, ElementSetStorage& storage) {
    storage.member_walks.resize(box.member_count);
    if (storage.outer_indexes.size() < storage.outer_progressions.size()) {
        storage.outer_indexes.resize(storage.outer_progressions.size());
    }
    std::int64_t first = walk_done;
    for (std::size_t k = 0; k < box.member_count; ++k) {
        const MergedMember member = storage.members[box.first_member + k];
        // Each member is the box of its own m_0, so its odometer has places
        // of its own among the outer indexes, one per outer progression of
        // every lower box.
        const LowerBox& part = storage.lower_boxes[member.box];
        storage.member_walks[k] = {member.digit, 0, part.first_outer};
        std::fill_n(storage.outer_indexes.begin() + static_cast<std::ptrdiff_t>(part.first_outer),
                    part.outer_count, 0);
        first = std::min(first, member.digit + storage.lower_codes[part.first_code]);
    }
    return first;
}

std::int64_t mark_member_window(const LowerBox& box, std::int64_t first, std::int64_t window,
                                ElementSetStorage& storage) {
    const std::int64_t end = first + window;
    std::int64_t next = walk_done;
    Marker marker(storage.lower_bitmap);
    for (std::size_t k = 0; k < box.member_count; ++k) {
        const LowerBox& part = storage.lower_boxes[storage.members[box.first_member + k].box];
        const std::int32_t* const block = storage.lower_codes.data() + part.first_code;
        const std::int64_t stop = resume_walk(
            storage.member_walks[k], static_cast<std::int64_t>(part.block_count),
            [block](std::int64_t j) { return std::int64_t{block[j]}; },
            storage.outer_progressions.data() + part.first_outer,
            storage.outer_indexes.data() + part.first_outer, part.outer_count, end,
            [&](std::int64_t code) {
                assert(code >= first && code < end);
                marker.mark(code - first);
            });
        next = std::min(next, stop);
    }
    marker.finish();
    return next;
}

void sort_row_keys(const std::vector<RowGroup>& groups, std::vector<std::uint64_t>& keys) {
    keys.resize(groups.size());
    for (std::size_t g = 0; g < groups.size(); ++g) {
        keys[g] = row_key(groups[g].row_base, g);
    }
    sort_keys(keys.data(), keys.size());
}

std::size_t sort_single_rows(const SelectorPlan& plan, const EngineLimits& limits,
                             ElementSetStorage& storage) {
    const std::int32_t lower_top = plan.primes[0].marked_part;
    for (std::int32_t m0 = 0; m0 <= lower_top; ++m0) {
        if (storage.lower_boxes[static_cast<std::size_t>(m0)].outer_count != 0) {
            return rows_left_to_groups;
        }
    }
    const std::size_t count = write_single_rows(plan, storage);
    std::uint64_t* const keys = storage.row_keys.data();
    sort_keys(keys, count);
    // A shared row is merged through the lower bitmap at once, as a list.
    if (plan.lower_size > window_over(plan.lower_size, limits) ||
        plan.lower_size > static_cast<std::int64_t>(limits.merged_codes)) {
        for (std::size_t k = 1; k < count; ++k) {
            if (keys[k] >> 16 == keys[k - 1] >> 16) {
                return rows_left_to_groups;
            }
        }
    }
    return count;
}

std::size_t merge_shared_row(const SelectorPlan& plan, const std::uint64_t* keys, std::size_t count,
                             ElementSetStorage& storage) {
    const SingleRow* const rows = storage.single_rows.data();
    const auto row_offset = static_cast<std::int64_t>(keys[0] >> 16) * plan.lower_size;
    if (plan.lower_size <= static_cast<std::int64_t>(word_bits)) {
        // The whole lower part is a word: the boxes merge as masks.
        Word merged = 0;
        for (std::size_t k = 0; k < count; ++k) {
            const SingleRow& row = rows[keys[k] & 0xFFFF];
            merged |= lower_box_mask(storage, storage.lower_boxes[row.lower_box])
                      << (row.offset - row_offset);
        }
        // `write_word_codes` may write one entry past the word's codes.
        std::int32_t* const list =
            room_for(storage.lower_codes, storage.lower_used + word_bits + 1) + storage.lower_used;
        return static_cast<std::size_t>(write_word_codes(merged, 0, list) - list);
    }
    std::size_t length = 0;
    for (std::size_t k = 0; k < count; ++k) {
        length += storage.lower_boxes[rows[keys[k] & 0xFFFF].lower_box].block_count;
    }
    // Spare entries for `take_marked_codes`.
    std::int32_t* const list =
        room_for(storage.lower_codes, storage.lower_used + length + spare_codes) + storage.lower_used;
    const std::size_t summary_words = reserve_bits(storage.lower_bitmap, plan.lower_size);
    for (std::size_t k = 0; k < count; ++k) {
        const SingleRow& row = rows[keys[k] & 0xFFFF];
        mark_lower_box(storage, storage.lower_boxes[row.lower_box], row.offset - row_offset);
    }
    [[maybe_unused]] const std::int32_t* const end =
        take_marked_codes(storage.lower_bitmap, summary_words, 0, list);
    assert(end == list + length);
    return length;
}

std::size_t mark_all_rows(const SelectorPlan& plan, ElementSetStorage& storage) {
    const std::size_t summary_words = reserve_bits(storage.row_bitmap, plan.row_count);
    if (storage.owners.size() < static_cast<std::size_t>(plan.row_count)) {
        storage.owners.resize(static_cast<std::size_t>(plan.row_count));
    }
    Marker marker(storage.row_bitmap);
    std::uint16_t* const owners = storage.owners.data();
    for (std::size_t g = 0; g < storage.groups.size(); ++g) {
        const RowGroup& group = storage.groups[g];
        const auto owner = static_cast<std::uint16_t>(g);
        for_each_code(group.row_base, storage.row_progressions.data() + group.first_progression,
                      group.progression_count, [&](std::int64_t row) {
                          marker.mark(row);
                          owners[row] = owner;
                      });
    }
    marker.finish();
    return summary_words;
}

bool sort_group_rows(std::size_t limit, ElementSetStorage& storage) {
    const std::vector<RowGroup>& groups = storage.groups;
    std::size_t count = 0;
    for (const RowGroup& group : groups) {
        std::int64_t rows = 1;
        for (std::size_t d = 0; d < group.progression_count; ++d) {
            rows *= storage.row_progressions[group.first_progression + d].count;
        }
        count += static_cast<std::size_t>(rows);
        if (count > limit) {
            return false;
        }
    }
    storage.row_keys.resize(count);
    storage.merge_buffer.resize(count);
    std::vector<std::size_t>& bounds = storage.run_bounds;
    bounds.clear();
    // Each group's rows come in increasing order, its progressions being in
    // ascending digit order: a sorted run of keys per group.
    std::uint64_t* key = storage.row_keys.data();
    for (std::size_t g = 0; g < groups.size(); ++g) {
        const RowGroup& group = groups[g];
        assert(in_ascending_digit_order(storage.row_progressions.data() + group.first_progression,
                                        group.progression_count));
        bounds.push_back(static_cast<std::size_t>(key - storage.row_keys.data()));
        for_each_code(group.row_base, storage.row_progressions.data() + group.first_progression,
                      group.progression_count, [&key, g](std::int64_t row) { *key++ = row_key(row, g); });
    }
    bounds.push_back(count);
    merge_sorted_runs(storage.row_keys, storage.merge_buffer, bounds);
    return true;
}

std::size_t start_row_walks(std::int64_t window, ElementSetStorage& storage) {
    const std::vector<RowGroup>& groups = storage.groups;
    storage.row_walks.resize(groups.size());
    std::size_t index_count = 0;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        storage.row_walks[g] = {groups[g].row_base, 0, index_count};
        index_count += groups[g].progression_count;
        assert(in_ascending_digit_order(storage.row_progressions.data() + groups[g].first_progression,
                                        groups[g].progression_count));
    }
    storage.row_indexes.assign(index_count, 0);
    // A group's first row is its row base, where its walk starts; the keys
    // sorted by it are a heap with the smallest in front.
    sort_row_keys(groups, storage.row_keys);
    const auto size = static_cast<std::size_t>(window);
    if (storage.owners.size() < size) {
        storage.owners.resize(size);
    }
    return reserve_bits(storage.row_bitmap, window);
}

void mark_row_window(std::int64_t first, std::int64_t window, ElementSetStorage& storage) {
    const std::int64_t end = first + window;
    std::vector<std::uint64_t>& heap = storage.row_keys;
    std::uint16_t* const owners = storage.owners.data();
    Marker marker(storage.row_bitmap);
    // The heap's front is the group whose next row is the smallest; every
    // group whose next row lies in the window marks its rows there.
    while (!heap.empty() && static_cast<std::int64_t>(heap.front() >> 16) < end) {
        const std::size_t g = heap.front() & 0xFFFF;
        const auto owner = static_cast<std::uint16_t>(g);
        const std::int64_t next = walk_group_rows(storage, g, end, [&](std::int64_t row) {
            assert(row >= first && row < end);
            marker.mark(row - first);
            owners[row - first] = owner;
        });
        if (next == walk_done) {
            std::pop_heap(heap.begin(), heap.end(), std::greater<>());
            heap.pop_back();
        } else {
            replace_front(heap, row_key(next, g));
        }
    }
    marker.finish();
}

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

/// The size of the set as `planned_set_size` gives it, from the type and
/// the selector without a plan: at m_i = m every free digit j of the prime
/// takes p^min(part_j, m) values, so that the box of m has p to the sum of
/// those exponents codes.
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
