// The tables of a factorization: every unit of every prime at every vector of
// exponents against its definition, in one workspace that changes factorization.

#include <abelian/group.hpp>

#include "group/engine/plan.hpp"
#include "group/engine/row_groups.hpp"
#include "group/engine/workspace.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace abelian {
namespace {

/// Whether `unit` times the product of q^m_q over the primes other than i
/// is 1 modulo p_i^m_i, with the unit below that modulus.
bool is_unit_of(const Factorization& factorization, const std::vector<std::int32_t>& m, std::size_t i,
                std::int64_t unit) {
    std::int64_t modulus = 1;
    for (std::int32_t t = 0; t < m[i]; ++t) {
        modulus *= factorization[2 * i];
    }
    std::int64_t product = unit;
    for (std::size_t q = 0; q < m.size(); ++q) {
        for (std::int32_t t = 0; t < m[q] && q != i; ++t) {
            product = product * factorization[2 * q] % modulus;
        }
    }
    return unit >= 0 && unit < modulus && product == 1 % modulus;
}

TEST(PrepareTables, UnitsInvertTheOtherPrimesPowersAtEveryVector) {
    // In one workspace, so that each factorization finds the tables of the
    // one before: larger, smaller, of the same shape. Every unit at m_i >= 1
    // is checked, and at m_i = 0, where there is none, the entry must be 0:
    // a row's base adds every prime's term.
    const std::vector<Factorization> cases = {
        {2, 3, 3, 2, 5, 1},                                   // 360
        {2, 1, 3, 1, 5, 1, 7, 1},                             // 210, every exponent 1
        {3, 2, 5, 2, 7, 2, 11, 1, 13, 1, 17, 1, 19, 1},       // 509,233,725, seven primes
        {2, 3, 5, 2},                                         // 200, the shape of 72
        {2, 3, 3, 2},                                         // 72
        {2, 20, 3, 1, 5, 1},                                  // every Newton step counts
        {3, 19},                                              // one prime: every unit 1
        {2, 1, 1'073'741'789, 1},                             // a prime near 2^30
        {2, 1, 32'749, 2},                                    // a square near 2^30, n near 2^31
        {2, 2, 3, 1, 5, 1, 7, 1, 11, 1, 13, 1, 17, 1, 19, 1}, // 38,798,760
    };
    ElementSetWorkspace workspace;
    ElementSetStorage& storage = workspace.storage();
    for (const Factorization& factorization : cases) {
        prepare_tables(factorization, storage);
        const std::size_t prime_count = factorization.size() / 2;
        std::vector<std::int32_t> m(prime_count, 0);
        std::size_t vector = 0;
        bool more = true;
        while (more) {
            for (std::size_t i = 0; i < prime_count; ++i) {
                const std::int32_t unit = storage.units[vector * prime_count + i];
                ASSERT_TRUE(m[i] == 0 ? unit == 0 : is_unit_of(factorization, m, i, unit))
                    << ::testing::PrintToString(factorization) << " m " << ::testing::PrintToString(m)
                    << " prime " << i << " unit " << unit;
            }
            ++vector;
            std::size_t i = 0;
            while (i < prime_count && m[i] == factorization[2 * i + 1]) {
                m[i++] = 0;
            }
            more = i < prime_count;
            if (more) {
                ++m[i];
            }
        }
    }
}

TEST(PrepareTables, SingleRowsOfTheOrderAreTheRowsThatEveryPlanOfSingleRowsGives) {
    // A type whose other primes are cyclic has single rows, and the row of
    // every vector is the order's, whatever the smallest prime's partition
    // and the selector: each plan's own row bases must match the table, in
    // one workspace that changes factorization.
    struct Case {
        Factorization factorization;
        AbelianType type;
        SelectorVector selector;
    };
    const std::vector<Case> cases = {
        {{2, 3, 3, 2, 5, 1}, {{2, 1}, {2}, {1}}, {0, 1, 1, 1}},                     // 360
        {{2, 3, 3, 2, 5, 1}, {{1, 1, 1}, {2}, {1}}, {1, 0, 0, 1, 1}},               // 360
        {{3, 2, 5, 2, 7, 2, 11, 1}, {{1, 1}, {2}, {2}, {1}}, {1, 0, 1, 1, 1}},      // 121,275
        {{2, 1, 3, 1, 5, 1, 7, 1}, {{1}, {1}, {1}, {1}}, {1, 1, 1, 1}},             // 210
        {{2, 6, 3, 1, 5, 1, 7, 1}, {{3, 2, 1}, {1}, {1}, {1}}, {0, 0, 1, 1, 1, 1}}, // 13,440
        {{2, 20, 3, 1, 5, 1}, {{20}, {1}, {1}}, {1, 1, 1}},                         // 15,728,640
        {{2, 1, 32'749, 2}, {{1}, {2}}, {1, 1}},                                    // near 2^31
        {{2, 2, 3, 1, 5, 1, 7, 1, 11, 1, 13, 1, 17, 1},
         {{2}, {1}, {1}, {1}, {1}, {1}, {1}},
         {1, 1, 1, 1, 1, 1, 1}},
    };
    ElementSetWorkspace workspace;
    ElementSetStorage& storage = workspace.storage();
    for (const Case& c : cases) {
        prepare_tables(c.factorization, storage);
        CyclicOrders orders;
        PlaceValues values;
        cyclic_orders(c.factorization, c.type, orders);
        place_values(orders, values);
        SelectorPlan plan;
        plan_selector(c.factorization, c.type, values, c.selector, storage, plan);
        ASSERT_TRUE(plan.single_rows());
        prepare_single_row_bases(storage);
        UpperVector upper;
        do {
            BoxBases bases;
            compute_box_bases(plan, upper, storage, bases);
            for (std::int32_t m0 = 0; m0 <= plan.primes[0].marked_part; ++m0) {
                ASSERT_EQ(storage.single_row_bases[upper.vector + static_cast<std::size_t>(m0)],
                          bases.row[static_cast<std::size_t>(m0)])
                    << ::testing::PrintToString(c.factorization) << " vector " << upper.vector << " m_0 "
                    << m0;
            }
        } while (upper.next(plan));
    }
}

} // namespace
} // namespace abelian
