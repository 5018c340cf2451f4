/// @file element_sets.cpp
/// @brief The element set of a selector built from the structure of the
///        group, one box of codes per vector of p-order exponents.
///
/// Let x have p-component of order p^m_p and let D_p = ord(x) / p^m_p. By the
/// Chinese remainder theorem, "selector value = n / ord(x) modulo n" holds
/// exactly when it holds modulo every p^e_p. There the terms of the other
/// primes vanish, and after cancelling the unit n / p^e_p the condition for
/// the factor j_p that the selector marks, of order p^a_p, reads
///
///     x[j_p] * p^(e_p - a_p) = p^(e_p - m_p) * D_p^-1   (mod p^e_p).
///
/// Comparing p-valuations gives m_p <= a_p. For m_p >= 1 the marked digit is
/// then fixed, x[j_p] = p^(a_p - m_p) * u with u = D_p^-1 modulo p^m_p, and it
/// has order exactly p^m_p; every other digit j of p may be any multiple of
/// p^max(0, a_j - m_p), i.e. any value of order at most p^m_p. For m_p = 0
/// every digit of p is 0. So each vector (m_p) gives a box of codes, boxes of
/// different vectors are disjoint (their elements have different orders),
/// and the set is the union of the boxes of every vector but the zero one.
///
/// A code is a lower part, the digits of the smallest prime, plus the lower
/// group order times a row, the digits of the other primes. For a fixed
/// vector of the other primes' exponents, the rows of all the boxes of the
/// different m of the smallest prime are translates of one box; where two of
/// them coincide, their rows carry the union of the two lower parts. So the
/// set is built row by row: every row box is marked in a bitmap (with a
/// summary of its non-zero words) together with the group of lower codes that
/// it carries, and the rows are then read off in increasing order, each
/// followed by its lower codes. The rows are about four times fewer than the
/// elements, and a lower code costs one addition and one store.

#include <abelian/group.hpp>

#include "group/workspace.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cstddef>
#include <cstdint>

namespace abelian {
namespace {

// n < 2^31 has at most 9 distinct primes (2 * 3 * ... * 23 * 29 > 2^31), at
// most 30 cyclic factors, and every exponent is at most 30.
constexpr std::size_t max_primes = 9;
constexpr std::size_t max_factors = 31;
constexpr std::size_t exponent_slots = 32;
// A prime whose marked part is a and which has t parts contributes at most
// a * (t - 1) progressions over all m; with a + t - 1 <= 30 that is 225.
constexpr std::size_t max_plan_progressions = 256;
// Rows sorted by insertion when every group is a single row; more are sorted
// by std::sort.
constexpr std::size_t max_single_rows = 64;

using Word = std::uint64_t;
using Storage = ElementSetWorkspace::Storage;

/// Reduction modulo m < 2^31 without a hardware division: the quotient is
/// estimated in double precision and corrected by one step. For x below
/// 2^32 * m the estimate is off by far less than one, so one step suffices.
struct Modulus {
    std::int64_t value;
    double reciprocal;

    [[nodiscard]] std::int64_t reduce(std::int64_t x) const {
        const auto quotient = static_cast<std::int64_t>(static_cast<double>(x) * reciprocal);
        std::int64_t r = x - quotient * value;
        // Both corrections without branches: which one is needed is random.
        r += value & -static_cast<std::int64_t>(r < 0);
        r -= value & -static_cast<std::int64_t>(r >= value);
        return r;
    }

    /// a * b modulo m, for 0 <= a, b < m.
    [[nodiscard]] std::int64_t multiply(std::int64_t a, std::int64_t b) const { return reduce(a * b); }
};

/// The inverse of `value` modulo `modulus` (coprime, 2 <= modulus < 2^31),
/// in 0 ... modulus - 1. A power of two takes Newton's iteration, which
/// doubles the correct low bits of an odd number's inverse at every step
/// (three are right from the start). Otherwise the extended Euclidean
/// algorithm runs on 32-bit values and takes the quotients 1 and 2, which
/// are most of them, by subtraction instead of a division.
std::int64_t inverse_modulo(std::int64_t value, std::int64_t modulus) {
    if ((modulus & (modulus - 1)) == 0) {
        const auto a = static_cast<std::uint64_t>(value);
        std::uint64_t x = a;
        for (int step = 0; step < 5; ++step) {
            x *= 2 - a * x;
        }
        return static_cast<std::int64_t>(x & static_cast<std::uint64_t>(modulus - 1));
    }
    auto r0 = static_cast<std::uint32_t>(modulus);
    auto r1 = static_cast<std::uint32_t>(value % modulus);
    std::int64_t t0 = 0;
    std::int64_t t1 = 1;
    while (r1 != 0) {
        std::uint32_t q = 1;
        std::uint32_t r2 = r0 - r1;
        if (r2 >= r1) {
            r2 -= r1;
            q = 2;
            if (r2 >= r1) {
                q = r0 / r1;
                r2 = r0 - q * r1;
            }
        }
        r0 = r1;
        r1 = r2;
        const std::int64_t t2 = t0 - static_cast<std::int64_t>(q) * t1;
        t0 = t1;
        t1 = t2;
    }
    return t0 < 0 ? t0 + modulus : t0;
}

/// Read access to the per-factorization tables of a workspace.
class PrimeTables {
public:
    PrimeTables(const Storage& workspace, std::size_t prime_count)
        : workspace_(workspace), prime_count_(prime_count) {}

    [[nodiscard]] std::int64_t power(std::size_t i, std::int32_t t) const {
        return workspace_.powers[slot(i, t)];
    }

    [[nodiscard]] Modulus modulus(std::size_t i, std::int32_t t) const {
        return {workspace_.powers[slot(i, t)], workspace_.reciprocals[slot(i, t)]};
    }

    [[nodiscard]] std::int64_t inverse(std::size_t i, std::size_t q, std::int32_t t) const {
        return workspace_.inverses[inverse_slot(prime_count_, i, q, t)];
    }

    static std::size_t slot(std::size_t i, std::int32_t t) {
        return i * exponent_slots + static_cast<std::size_t>(t);
    }

    static std::size_t inverse_slot(std::size_t prime_count, std::size_t i, std::size_t q, std::int32_t t) {
        return (i * prime_count + q) * exponent_slots + static_cast<std::size_t>(t);
    }

private:
    const Storage& workspace_;
    std::size_t prime_count_;
};

/// Makes the powers and inverses of a factorization, unless the workspace
/// already holds them.
void prepare_tables(const Factorization& factorization, Storage& workspace) {
    if (workspace.factorization == factorization) {
        return;
    }
    workspace.factorization = factorization;
    const std::size_t prime_count = factorization.size() / 2;
    // Only the slots of this factorization's exponents are written and read;
    // the rest keep whatever an earlier factorization left there.
    if (workspace.powers.size() < prime_count * exponent_slots) {
        workspace.powers.resize(prime_count * exponent_slots);
        workspace.reciprocals.resize(prime_count * exponent_slots);
    }
    if (workspace.inverses.size() < prime_count * prime_count * exponent_slots) {
        workspace.inverses.resize(prime_count * prime_count * exponent_slots);
    }
    for (std::size_t i = 0; i < prime_count; ++i) {
        std::int64_t power = 1;
        for (std::int32_t t = 0; t <= factorization[2 * i + 1]; ++t) {
            workspace.powers[PrimeTables::slot(i, t)] = power;
            workspace.reciprocals[PrimeTables::slot(i, t)] = 1.0 / static_cast<double>(power);
            power *= factorization[2 * i];
        }
    }
    const PrimeTables tables(workspace, prime_count);

    // All inverses modulo one p_i^e_i come from a single Euclid: invert the
    // product of the other primes, then peel the factors off again.
    for (std::size_t i = 0; i < prime_count; ++i) {
        const Modulus full = tables.modulus(i, factorization[2 * i + 1]);
        std::array<std::int64_t, max_primes> prefix{};
        std::int64_t product = 1;
        for (std::size_t q = 0; q < prime_count; ++q) {
            prefix[q] = product;
            if (q != i) {
                product = full.multiply(product, full.reduce(factorization[2 * q]));
            }
        }
        std::int64_t inverse = inverse_modulo(product, full.value);
        for (std::size_t q = prime_count; q-- > 0;) {
            if (q == i) {
                continue;
            }
            const std::int64_t prime_inverse = full.multiply(inverse, prefix[q]);
            inverse = full.multiply(inverse, full.reduce(factorization[2 * q]));
            std::int64_t running = 1;
            for (std::int32_t t = 1; t <= factorization[2 * q + 1]; ++t) {
                running = full.multiply(running, prime_inverse);
                workspace.inverses[PrimeTables::inverse_slot(prime_count, i, q, t)] = running;
            }
        }
    }

    // The unit of every prime for every exponent vector, so that the calls
    // for all the types and selectors of the order only look them up.
    std::size_t vector_count = 1;
    for (std::size_t i = 0; i < prime_count; ++i) {
        vector_count *= static_cast<std::size_t>(factorization[2 * i + 1] + 1);
    }
    if (workspace.units.size() < vector_count * prime_count) {
        workspace.units.resize(vector_count * prime_count);
    }
    std::array<std::int32_t, max_primes> m{};
    for (std::size_t v = 0; v < vector_count; ++v) {
        for (std::size_t i = 0; i < prime_count; ++i) {
            std::int64_t unit = 0;
            if (m[i] != 0) {
                const Modulus full = tables.modulus(i, factorization[2 * i + 1]);
                std::int64_t inverse = 1;
                for (std::size_t q = 0; q < prime_count; ++q) {
                    if (q != i && m[q] != 0) {
                        const std::int64_t factor = tables.inverse(i, q, m[q]);
                        inverse = inverse == 1 ? factor : full.multiply(inverse, factor);
                    }
                }
                unit = tables.modulus(i, m[i]).reduce(inverse);
            }
            workspace.units[v * prime_count + i] = static_cast<std::int32_t>(unit);
        }
        for (std::size_t i = 0; i < prime_count; ++i) {
            if (++m[i] <= factorization[2 * i + 1]) {
                break;
            }
            m[i] = 0;
        }
    }
}

using Progression = Storage::Progression;
using RowGroup = Storage::RowGroup;

/// What prime i contributes to the box of a vector with m_i = m >= 1.
struct ExponentPlan {
    std::int64_t marked_scale; // p^(a - m) times the marked factor's place value
    std::int64_t row_scale;    // the same in rows, for every prime but the smallest
    std::int64_t size;         // product of the progression counts
    std::size_t first;         // its progressions, in ascending digit order
    std::size_t count;
};

/// A prime of the type and the factor that the selector marks on it.
struct PrimeLayout {
    std::int32_t marked_part; // a_p, or 0 when no factor of p is marked
    std::size_t first_plan;   // plan of m = 1; m = 2 follows, and so on
};

/// Calls `visit` for every code base + sum of k_d * digits[d].stride with
/// 0 <= k_d < digits[d].count, digits[0] turning fastest. When the strides
/// belong to ascending digit positions, the codes come in increasing order.
template <typename Visit>
void for_each_code(std::int64_t base, const Progression* digits, std::size_t count, Visit&& visit) {
    if (count == 0) {
        visit(base);
        return;
    }
    const Progression inner = digits[0];
    std::array<std::int64_t, max_factors> index; // NOLINT: entries below `count` are set
    std::fill_n(index.begin(), count, 0);
    std::int64_t start = base;
    while (true) {
        std::int64_t code = start;
        for (std::int64_t k = 0; k < inner.count; ++k, code += inner.stride) {
            visit(code);
        }
        // Odometer over the outer digits.
        std::size_t d = 1;
        for (; d < count; ++d) {
            start += digits[d].stride;
            if (++index[d] < digits[d].count) {
                break;
            }
            start -= digits[d].stride * digits[d].count;
            index[d] = 0;
        }
        if (d == count) {
            return;
        }
    }
}

/// Sets bits in a bitmap and in the summary of its non-zero words. Marks are
/// gathered in registers while they fall into the same word, so that a run
/// of marks is not a chain of read-modify-writes of one memory word.
class Marker {
public:
    Marker(Word* bits, Word* summary) : bits_(bits), summary_(summary) {}
    Marker(const Marker&) = delete;
    Marker& operator=(const Marker&) = delete;
    ~Marker() = default;

    void mark(std::int64_t position) {
        const auto p = static_cast<std::uint64_t>(position);
        const std::uint64_t word = p / 64;
        if (word != word_) {
            flush_word();
            word_ = word;
        }
        pending_ |= Word{1} << (p % 64);
    }

    /// Writes out the marks still held in registers.
    void finish() {
        flush_word();
        summary_[summary_word_] |= summary_pending_;
        summary_pending_ = 0;
    }

private:
    void flush_word() {
        if (pending_ == 0) {
            return;
        }
        bits_[word_] |= pending_;
        pending_ = 0;
        const std::uint64_t summary_word = word_ / 64;
        if (summary_word != summary_word_) {
            summary_[summary_word_] |= summary_pending_;
            summary_pending_ = 0;
            summary_word_ = summary_word;
        }
        summary_pending_ |= Word{1} << (word_ % 64);
    }

    Word* bits_;
    Word* summary_;
    std::uint64_t word_ = 0;
    Word pending_ = 0;
    std::uint64_t summary_word_ = 0;
    Word summary_pending_ = 0;
};

/// Calls `visit(base, word)` for every non-zero word of the bitmap, in
/// increasing order, and clears the words and the summary; the word's bits
/// stand for the positions base + 0 ... base + 63.
template <typename Visit>
void take_marked_words(Word* bits, Word* summary, std::size_t summary_words, Visit&& visit) {
    for (std::size_t s = 0; s < summary_words; ++s) {
        Word nonzero = summary[s];
        summary[s] = 0;
        while (nonzero != 0) {
            const std::size_t w = s * 64 + static_cast<std::size_t>(std::countr_zero(nonzero));
            nonzero &= nonzero - 1;
            visit(static_cast<std::int64_t>(w * 64), bits[w]);
            bits[w] = 0;
        }
    }
}

/// Calls `visit` for every set bit in increasing order and clears the bits.
template <typename Visit>
void take_marked(Word* bits, Word* summary, std::size_t summary_words, Visit&& visit) {
    take_marked_words(bits, summary, summary_words, [&visit](std::int64_t base, Word word) {
        while (word != 0) {
            visit(base + std::countr_zero(word));
            word &= word - 1;
        }
    });
}

/// out[k] = offset + codes[k] for k below count: the hot loop of the whole
/// engine, written so that the compiler can do it four or eight at a time.
void add_to_each(const std::int32_t* __restrict codes, std::size_t count, std::int32_t offset,
                 std::int32_t* __restrict out) {
    std::size_t k = 0;
    for (; k + 4 <= count; k += 4) {
        out[k] = offset + codes[k];
        out[k + 1] = offset + codes[k + 1];
        out[k + 2] = offset + codes[k + 2];
        out[k + 3] = offset + codes[k + 3];
    }
    for (; k < count; ++k) {
        out[k] = offset + codes[k];
    }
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

/// Writes the set bits in increasing order to `out` and clears them; writes
/// one entry past the last bit, so `out` needs that room. Returns the end.
std::int32_t* take_marked_codes(Word* bits, Word* summary, std::size_t summary_words, std::int32_t* out) {
    take_marked_words(bits, summary, summary_words, [&out](std::int64_t position, Word word) {
        const auto base = static_cast<std::int32_t>(position);
        // Four positions without a branch, since most words hold few bits;
        // a position past the last bit is written but not kept.
        for (int k = 0; k < 4; ++k) {
            *out = base + std::countr_zero(word);
            out += word != 0 ? 1 : 0;
            word &= word - 1;
        }
        while (word != 0) {
            *out++ = base + std::countr_zero(word);
            word &= word - 1;
        }
    });
    return out;
}

/// Grows the bitmaps of the workspace to at least `positions` bits.
std::size_t reserve_bits(Storage& workspace, std::int64_t positions) {
    const auto words = static_cast<std::size_t>((positions + 63) / 64);
    const std::size_t summary_words = (words + 63) / 64;
    if (workspace.bits.size() < words) {
        workspace.bits.resize(words, 0);
        workspace.summary.resize(summary_words, 0);
    }
    return summary_words;
}

} // namespace

ElementSetWorkspace::ElementSetWorkspace() : storage_(std::make_unique<Storage>()) {}
ElementSetWorkspace::~ElementSetWorkspace() = default;
ElementSetWorkspace::ElementSetWorkspace(ElementSetWorkspace&& other) noexcept = default;
ElementSetWorkspace& ElementSetWorkspace::operator=(ElementSetWorkspace&& other) noexcept = default;

void selector_elements(const Factorization& factorization, const AbelianType& type, const PlaceValues& values,
                       const SelectorVector& selector, ElementSet& set, ElementSetWorkspace& workspace) {
    check_selector_elements(factorization, type, values, selector);
    Storage& storage = workspace.storage();
    // The set is resized to its final size at the end and every entry is
    // written then; emptying it here would only make that resize zero it.
    const std::int64_t n = values.back();
    if (n <= 1) {
        set.clear();
        return;
    }
    prepare_tables(factorization, storage);
    const std::size_t prime_count = type.size();
    const PrimeTables tables(storage, prime_count);

    // The digits of the smallest prime make the lower part of a code; the
    // rest, divided by the lower group order, is the row. Upper place values
    // are multiples of the lower group order, so the division is exact.
    const std::int64_t lower_size = values[type[0].size()];

    // Per prime: the marked factor, and for every m from 1 to a_p the fixed
    // part and the progressions of its digits. The scratch lists are left
    // uninitialised: only the entries written here are read below.
    std::array<PrimeLayout, max_primes> primes;                       // NOLINT
    std::array<ExponentPlan, max_factors> plans;                      // NOLINT
    std::array<Progression, max_plan_progressions> plan_progressions; // NOLINT
    std::size_t plan_count = 0;
    std::size_t progression_count = 0;
    std::size_t first_factor = 0;
    for (std::size_t i = 0; i < prime_count; ++i) {
        const Partition& parts = type[i];
        std::size_t marked = parts.size();
        for (std::size_t j = 0; j < parts.size(); ++j) {
            if (selector[first_factor + j] != 0) {
                marked = j;
            }
        }
        const std::int32_t top = marked < parts.size() ? parts[marked] : 0;
        primes[i] = {top, plan_count};
        for (std::int32_t m = 1; m <= top; ++m) {
            ExponentPlan& plan = plans[plan_count++];
            plan.marked_scale = tables.power(i, top - m) * values[first_factor + marked];
            plan.row_scale = plan.marked_scale / lower_size;
            plan.size = 1;
            plan.first = progression_count;
            for (std::size_t j = 0; j < parts.size(); ++j) {
                const std::int32_t free = std::min(parts[j], m);
                if (j == marked || free == 0) {
                    continue;
                }
                const std::int64_t count = tables.power(i, free);
                const std::int64_t spacing = tables.power(i, parts[j] - free);
                // The other primes' strides are kept in rows, the unit they
                // are marked in.
                const std::int64_t stride = spacing * values[first_factor + j];
                plan_progressions[progression_count++] = {i == 0 ? stride : stride / lower_size, count};
                plan.size *= count;
            }
            plan.count = progression_count - plan.first;
        }
        first_factor += parts.size();
    }
    const auto plan_of = [&](std::size_t i, std::int32_t m) -> const ExponentPlan& {
        return plans[primes[i].first_plan + static_cast<std::size_t>(m - 1)];
    };

    const std::int64_t row_count = n / lower_size;
    const std::size_t summary_words_lower = reserve_bits(storage, lower_size);
    const std::size_t summary_words_rows = reserve_bits(storage, row_count);
    if (storage.owners.size() < static_cast<std::size_t>(row_count)) {
        storage.owners.resize(static_cast<std::size_t>(row_count));
    }
    Word* const bits = storage.bits.data();
    Word* const summary = storage.summary.data();
    std::vector<RowGroup>& groups = storage.groups;
    std::vector<Progression>& row_progressions = storage.progressions;
    std::vector<std::int32_t>& lower_codes = storage.lower_codes;
    groups.clear();
    row_progressions.clear();

    // The marked digit of prime i for the vector m is p^(a_i - m_i) times the
    // unit u = D_i^-1 modulo p_i^m_i, looked up by the vector's index in the
    // order's table: sum of m_i * stride_i, the first prime's stride being 1.
    std::array<std::int32_t, max_primes> m{};
    std::array<std::size_t, max_primes> strides; // NOLINT: the first prime_count are set
    for (std::size_t i = 0, stride = 1; i < prime_count; ++i) {
        strides[i] = stride;
        stride *= static_cast<std::size_t>(factorization[2 * i + 1] + 1);
    }
    const std::int32_t* const units = storage.units.data();
    const auto unit = [&](std::size_t vector, std::size_t i) -> std::int64_t {
        return units[vector * prime_count + i];
    };

    // The lower box of m_0 is its marked digit plus every combination of its
    // free digits. The combinations, generated lowest digit fastest, are in
    // increasing order, and adding the marked digit keeps that order; so
    // they are made once here and shared by every row group with one m_0.
    const std::int32_t lower_top = primes[0].marked_part;
    std::array<std::size_t, exponent_slots> offsets_first; // NOLINT: entries up to lower_top are set
    std::int32_t* const zero_offset = room_for(lower_codes, 1);
    zero_offset[0] = 0;
    offsets_first[0] = 0;
    std::size_t lower_used = 1;
    for (std::int32_t m0 = 1; m0 <= lower_top; ++m0) {
        const ExponentPlan& plan = plan_of(0, m0);
        std::int32_t* out =
            room_for(lower_codes, lower_used + static_cast<std::size_t>(plan.size)) + lower_used;
        for_each_code(0, plan_progressions.data() + plan.first, plan.count,
                      [&out](std::int64_t code) { *out++ = static_cast<std::int32_t>(code); });
        offsets_first[static_cast<std::size_t>(m0)] = lower_used;
        lower_used += static_cast<std::size_t>(plan.size);
    }
    std::array<std::int64_t, exponent_slots> lower_sizes; // NOLINT: entries up to lower_top are set
    lower_sizes[0] = 1;
    for (std::int32_t m0 = 1; m0 <= lower_top; ++m0) {
        lower_sizes[static_cast<std::size_t>(m0)] = plan_of(0, m0).size;
    }
    const auto lower_size_of = [&lower_sizes](std::int32_t m0) {
        return lower_sizes[static_cast<std::size_t>(m0)];
    };

    // Odometer over the exponents of the other primes, from the zero vector.
    std::int64_t total = 0;
    while (true) {
        bool rows_are_zero = true;
        const std::size_t first_row_progression = row_progressions.size();
        std::int64_t row_box_size = 1;
        for (std::size_t i = 1; i < prime_count; ++i) {
            if (m[i] == 0) {
                continue;
            }
            rows_are_zero = false;
            const ExponentPlan& plan = plan_of(i, m[i]);
            for (std::size_t k = plan.first; k < plan.first + plan.count; ++k) {
                row_progressions.push_back(plan_progressions[k]);
            }
            row_box_size *= plan.size;
        }
        const std::size_t row_progression_count = row_progressions.size() - first_row_progression;
        // The longest progression of the rows is marked innermost.
        if (row_progression_count > 1) {
            const auto begin = row_progressions.begin() + static_cast<std::ptrdiff_t>(first_row_progression);
            std::iter_swap(begin, std::max_element(begin, row_progressions.end(),
                                                   [](const Progression& a, const Progression& b) {
                                                       return a.count < b.count;
                                                   }));
        }

        // The row box of every m of the smallest prime: same progressions,
        // and a base given by the other primes' marked digits.
        std::size_t upper_vector = 0;
        for (std::size_t i = 1; i < prime_count; ++i) {
            upper_vector += static_cast<std::size_t>(m[i]) * strides[i];
        }
        std::array<std::size_t, max_primes> active;        // NOLINT: the first active_count are set
        std::array<std::int64_t, max_primes> active_scale; // NOLINT: likewise
        std::size_t active_count = 0;
        for (std::size_t i = 1; i < prime_count; ++i) {
            if (m[i] != 0) {
                active[active_count] = i;
                active_scale[active_count++] = plan_of(i, m[i]).row_scale;
            }
        }
        std::array<std::int64_t, exponent_slots> row_base; // NOLINT: entries up to lower_top are set
        for (std::int32_t m0 = 0; m0 <= lower_top; ++m0) {
            const std::int32_t* const vector_units =
                units + (upper_vector + static_cast<std::size_t>(m0)) * prime_count;
            std::int64_t base = 0;
            for (std::size_t a = 0; a < active_count; ++a) {
                base += active_scale[a] * vector_units[active[a]];
            }
            row_base[static_cast<std::size_t>(m0)] = base;
        }

        // The marked digit of the smallest prime's box for m_0.
        const auto marked_digit = [&](std::int32_t m0) -> std::int64_t {
            return m0 == 0
                       ? 0
                       : plan_of(0, m0).marked_scale * unit(upper_vector + static_cast<std::size_t>(m0), 0);
        };

        // Every distinct row box carries the union of the lower boxes of the
        // m that share it. The zero vector, the identity, is left out.
        std::uint32_t assigned = rows_are_zero ? 1U : 0U;
        for (std::int32_t m0 = 0; m0 <= lower_top; ++m0) {
            if ((assigned >> m0 & 1U) != 0) {
                continue;
            }
            std::uint32_t members = 0;
            std::int64_t lower_total = 0;
            for (std::int32_t other = m0; other <= lower_top; ++other) {
                if ((assigned >> other & 1U) == 0 &&
                    row_base[static_cast<std::size_t>(other)] == row_base[static_cast<std::size_t>(m0)]) {
                    members |= 1U << other;
                    lower_total += lower_size_of(other);
                }
            }
            assigned |= members;

            const bool single = (members & (members - 1)) == 0;
            if (single) {
                // One lower box: its shared combinations, shifted.
                groups.push_back({row_base[static_cast<std::size_t>(m0)], first_row_progression,
                                  row_progression_count, marked_digit(m0),
                                  offsets_first[static_cast<std::size_t>(m0)],
                                  static_cast<std::size_t>(lower_size_of(m0))});
            } else {
                // Several lower boxes, merged in order through the bitmap, with
                // one spare entry for its reader.
                Marker lower_marker(bits, summary);
                for (std::int32_t member = m0; member <= lower_top; ++member) {
                    if ((members >> member & 1U) == 0) {
                        continue;
                    }
                    const std::int64_t digit = marked_digit(member);
                    const std::int32_t* const offsets =
                        lower_codes.data() + offsets_first[static_cast<std::size_t>(member)];
                    for (std::int64_t k = 0; k < lower_size_of(member); ++k) {
                        lower_marker.mark(digit + offsets[k]);
                    }
                }
                lower_marker.finish();
                std::int32_t* const lower =
                    room_for(lower_codes, lower_used + static_cast<std::size_t>(lower_total) + 1) +
                    lower_used;
                [[maybe_unused]] const std::int32_t* const end =
                    take_marked_codes(bits, summary, summary_words_lower, lower);
                assert(end == lower + lower_total);
                groups.push_back({row_base[static_cast<std::size_t>(m0)], first_row_progression,
                                  row_progression_count, 0, lower_used,
                                  static_cast<std::size_t>(lower_total)});
                lower_used += static_cast<std::size_t>(lower_total);
            }
            total += row_box_size * lower_total;
        }

        std::size_t i = 1;
        for (; i < prime_count; ++i) {
            if (++m[i] <= primes[i].marked_part) {
                break;
            }
            m[i] = 0;
        }
        if (i >= prime_count) {
            break;
        }
    }

    set.resize(static_cast<std::size_t>(total));
    std::int32_t* out = set.data();
    const auto emit_row = [&](std::int64_t row, const RowGroup& group) {
        add_to_each(lower_codes.data() + group.first_code, group.code_count,
                    static_cast<std::int32_t>(row * lower_size + group.lower_base), out);
        out += group.code_count;
    };

    const bool single_rows = std::all_of(groups.begin(), groups.end(),
                                         [](const RowGroup& group) { return group.progression_count == 0; });
    if (single_rows) {
        // Every group is one row, as when each other prime has a single
        // cyclic factor: sort the few rows directly, as keys that carry the
        // group's index in their low bits (fewer than 2^16 groups).
        std::array<std::uint64_t, max_single_rows> keys; // NOLINT: the first groups.size() are set
        if (groups.size() <= keys.size()) {
            for (std::size_t g = 0; g < groups.size(); ++g) {
                const std::uint64_t key = static_cast<std::uint64_t>(groups[g].row_base) << 16 | g;
                std::size_t k = g;
                for (; k > 0 && keys[k - 1] > key; --k) {
                    keys[k] = keys[k - 1];
                }
                keys[k] = key;
            }
            for (std::size_t k = 0; k < groups.size(); ++k) {
                const RowGroup& group = groups[keys[k] & 0xFFFF];
                emit_row(group.row_base, group);
            }
        } else {
            std::sort(groups.begin(), groups.end(),
                      [](const RowGroup& a, const RowGroup& b) { return a.row_base < b.row_base; });
            for (const RowGroup& group : groups) {
                emit_row(group.row_base, group);
            }
        }
    } else {
        // Mark the rows of every group, remembering which group each row is
        // in, then read them in increasing order.
        Marker row_marker(bits, summary);
        std::uint16_t* const owners = storage.owners.data();
        for (std::size_t g = 0; g < groups.size(); ++g) {
            const RowGroup& group = groups[g];
            const auto owner = static_cast<std::uint16_t>(g);
            for_each_code(group.row_base, row_progressions.data() + group.first_progression,
                          group.progression_count, [&](std::int64_t row) {
                              row_marker.mark(row);
                              owners[row] = owner;
                          });
        }
        row_marker.finish();
        take_marked(bits, summary, summary_words_rows,
                    [&](std::int64_t row) { emit_row(row, groups[owners[row]]); });
    }
    assert(out == set.data() + total);
}

} // namespace abelian
