// The structured element sets against the direct definition: hand-checked
// boxes, every selector of every type of every order up to 2,000, fixed large
// cases, a random sample of large types, and whole reports of both pipelines.
//
// The random sample draws a fresh seed on every run and prints it with any
// failure; to replay one, set it in the environment:
//   ABELIAN_TEST_SEED=<seed> ctest --preset release -R SampleOfLargeTypes

#include <abelian/analysis.hpp>
#include <abelian/enumerate.hpp>
#include <abelian/group.hpp>
#include <abelian/primes.hpp>

#include "bounded_walks.hpp"
#include "definition.hpp"
#include "driver/reference.hpp"
#include "group/engine.hpp"
#include "group/engine/limits.hpp"
#include "group/engine/lower_boxes.hpp"
#include "group/engine/plan.hpp"
#include "group/engine/row_groups.hpp"
#include "group/engine/workspace.hpp"
#include "seed.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace abelian {
namespace {

ElementSet reference_set(const CyclicOrders& orders, const PlaceValues& values,
                         const SelectorVector& selector) {
    CoorderTable coorders;
    coorder_table(orders, values, coorders);
    ElementSet set;
    matching_elements(orders, values, coorders, selector, set);
    return set;
}

ElementSet structured_set(const Factorization& factorization, const AbelianType& type,
                          const SelectorVector& selector, ElementSetWorkspace& workspace) {
    CyclicOrders orders;
    PlaceValues values;
    cyclic_orders(factorization, type, orders);
    place_values(orders, values);
    ElementSet set = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1}; // stale content
    selector_elements(factorization, type, values, selector, set, workspace);
    return set;
}

TEST(SelectorElements, HandCheckedBoxes) {
    struct Case {
        Factorization factorization;
        AbelianType type;
        SelectorVector selector;
        ElementSet expected;
    };
    const std::vector<Case> cases = {
        // Z/4 x Z/2: m = 2 gives {1, 5}, m = 1 gives {2, 6}.
        {{2, 3}, {{2, 1}}, {1, 0}, {1, 2, 5, 6}},
        {{2, 3}, {{2, 1}}, {0, 1}, {4, 6}},
        // Z/4 x Z/3: one code per vector (m_2, m_3).
        {{2, 2, 3, 1}, {{2}, {1}}, {1, 1}, {1, 2, 4, 7, 10}},
        {{2, 2, 3, 1}, {{1, 1}, {1}}, {1, 0, 1}, {1, 3, 4, 9, 11}},
        {{2, 1, 3, 1, 5, 1}, {{1}, {1}, {1}}, {1, 1, 1}, {1, 2, 5, 6, 9, 16, 19}},
        // One cyclic factor: the divisors of n below n.
        {{2, 4}, {{4}}, {1}, {1, 2, 4, 8}},
        {{3, 2}, {{2}}, {1}, {1, 3}},
        // A selector without marks has nothing to match.
        {{2, 3}, {{2, 1}}, {0, 0}, {}},
        {{2, 2, 3, 1}, {{2}, {1}}, {0, 0}, {}},
    };
    ElementSetWorkspace workspace;
    for (const Case& c : cases) {
        EXPECT_EQ(structured_set(c.factorization, c.type, c.selector, workspace), c.expected)
            << ::testing::PrintToString(c.type) << " " << ::testing::PrintToString(c.selector);
    }
}

TEST(SelectorElements, TrivialGroupGivesAnEmptySet) {
    ElementSetWorkspace workspace;
    ElementSet set = {1, 2, 3};
    selector_elements({}, {}, {1}, {}, set, workspace);
    EXPECT_TRUE(set.empty());
}

TEST(SelectorElements, EqualsTheDefinitionForEveryTypeUpTo2000) {
    // One workspace for the whole walk, as the program keeps it: tables made
    // for one order must never leak into the next.
    ElementSetWorkspace workspace;
    PrimeTable table;
    extend_prime_table(2000, table);
    Factorization factorization;
    AbelianTypeList types;
    IntListList selectors;
    CyclicOrders orders;
    PlaceValues values;
    ElementSet set;
    for (std::int32_t n = 2; n <= 2000; ++n) {
        factorize(n, table, factorization);
        ASSERT_TRUE(testing::enumerate_types_bounded(factorization, types));
        for (const AbelianType& type : types) {
            cyclic_orders(factorization, type, orders);
            place_values(orders, values);
            CoorderTable coorders;
            coorder_table(orders, values, coorders);
            ASSERT_TRUE(testing::enumerate_selectors_bounded(type, selectors));
            for (const SelectorVector& selector : selectors) {
                ElementSet expected;
                matching_elements(orders, values, coorders, selector, expected);
                selector_elements(factorization, type, values, selector, set, workspace);
                ASSERT_EQ(set, expected) << "n = " << n << ", type " << ::testing::PrintToString(type)
                                         << ", selector " << ::testing::PrintToString(selector);
            }
        }
    }
}

TEST(SelectorElementCount, EqualsTheSizeOfTheSetForEveryTypeUpTo2000) {
    ElementSetWorkspace workspace;
    PrimeTable table;
    extend_prime_table(2000, table);
    Factorization factorization;
    AbelianTypeList types;
    IntListList selectors;
    CyclicOrders orders;
    PlaceValues values;
    ElementSet set;
    for (std::int32_t n = 2; n <= 2000; ++n) {
        factorize(n, table, factorization);
        enumerate_types(factorization, types);
        for (const AbelianType& type : types) {
            cyclic_orders(factorization, type, orders);
            place_values(orders, values);
            enumerate_selectors(type, selectors);
            for (const SelectorVector& selector : selectors) {
                selector_elements(factorization, type, values, selector, set, workspace);
                ASSERT_EQ(selector_element_count(factorization, type, values, selector, workspace),
                          static_cast<std::int64_t>(set.size()))
                    << "n = " << n << ", type " << ::testing::PrintToString(type) << ", selector "
                    << ::testing::PrintToString(selector);
            }
        }
    }
}

/// Counts (`build` false) or builds and checks against the definition
/// (`build` true) the set of every selector of every type of n.
void walk_every_set(std::int32_t n, bool build, ElementSetWorkspace& workspace) {
    PrimeTable table;
    Factorization factorization;
    factorize(n, table, factorization);
    AbelianTypeList types;
    enumerate_types(factorization, types);
    for (const AbelianType& type : types) {
        CyclicOrders orders;
        PlaceValues values;
        cyclic_orders(factorization, type, orders);
        place_values(orders, values);
        IntListList selectors;
        enumerate_selectors(type, selectors);
        for (const SelectorVector& selector : selectors) {
            SCOPED_TRACE("n = " + std::to_string(n) + ", type " + ::testing::PrintToString(type) +
                         ", selector " + ::testing::PrintToString(selector));
            const std::int64_t count =
                selector_element_count(factorization, type, values, selector, workspace);
            if (build) {
                const ElementSet set = structured_set(factorization, type, selector, workspace);
                EXPECT_EQ(set, reference_set(orders, values, selector));
                EXPECT_EQ(count, static_cast<std::int64_t>(set.size()));
            }
        }
    }
}

TEST(SelectorElements, CountsAndSetsOfOtherOrdersInOneWorkspaceLeaveNoStaleTables) {
    // Counting needs fewer tables than building a set: a count of a new
    // order between sets must not leave the tables of the old one behind.
    // 72 = 2^3 * 3^2 and 200 = 2^3 * 5^2 have tables of the same shape.
    struct Step {
        std::int32_t n;
        bool build;
    };
    const std::vector<std::vector<Step>> cases = {
        {{72, true}, {200, false}, {200, true}},
        {{200, false}, {72, false}, {72, true}, {200, true}},
        {{360, false}, {360, true}, {1800, false}, {360, true}, {1800, true}},
    };
    for (const std::vector<Step>& steps : cases) {
        ElementSetWorkspace workspace;
        for (const Step& step : steps) {
            walk_every_set(step.n, step.build, workspace);
        }
    }
}

TEST(SelectorElementCount, IsZeroWithoutElementsToMatch) {
    ElementSetWorkspace workspace;
    EXPECT_EQ(selector_element_count({}, {}, {1}, {}, workspace), 0);
    EXPECT_EQ(selector_element_count({2, 3}, {{2, 1}}, {1, 4, 8}, {0, 0}, workspace), 0);
    EXPECT_EQ(selector_element_count({2, 2, 3, 1}, {{2}, {1}}, {1, 4, 12}, {0, 0}, workspace), 0);
}

TEST(SelectorElements, LargePowersOfTwoNextToAnotherPrime) {
    // The units modulo 2^m are inverses by Newton's iteration; from m = 13
    // on, each of its steps counts. Checked against the definition, element
    // by element.
    struct Case {
        Factorization factorization;
        AbelianType type;
        SelectorVector selector;
    };
    const std::vector<Case> cases = {
        {{2, 13, 3, 1}, {{13}, {1}}, {1, 1}},             // 24,576
        {{2, 20, 3, 1}, {{20}, {1}}, {1, 1}},             // 3,145,728
        {{2, 20, 3, 1}, {{14, 6}, {1}}, {1, 0, 1}},       // the 2^14 factor marked
        {{2, 20, 3, 1}, {{14, 6}, {1}}, {0, 1, 1}},       // the 2^6 factor marked
        {{2, 20, 3, 1}, {{13, 4, 3}, {1}}, {1, 0, 0, 1}}, // rows shared by several m of 2
        {{2, 18, 3, 2}, {{15, 3}, {1, 1}}, {1, 0, 1, 0}}, // several rows per group
    };
    ElementSetWorkspace workspace;
    for (const Case& c : cases) {
        EXPECT_EQ(structured_set(c.factorization, c.type, c.selector, workspace),
                  testing::set_by_definition(c.factorization, c.type, c.selector))
            << ::testing::PrintToString(c.factorization) << " " << ::testing::PrintToString(c.type) << " "
            << ::testing::PrintToString(c.selector);
    }
}

TEST(SelectorElements, PutsMoreThan64SingleRowsInOrder) {
    // 12,600 = 8 * 9 * 25 * 7 with one cyclic factor per prime: every row
    // group is one row, and there are more than 64 of them, so that the rows
    // are ordered by the general sort rather than by insertion.
    const Factorization factorization = {2, 3, 3, 2, 5, 2, 7, 1};
    const AbelianType type = {{3}, {2}, {2}, {1}};
    const SelectorVector selector = {1, 1, 1, 1};
    CyclicOrders orders;
    PlaceValues values;
    cyclic_orders(factorization, type, orders);
    place_values(orders, values);
    ASSERT_EQ(orders, (CyclicOrders{8, 9, 25, 7}));

    ElementSetWorkspace workspace;
    ElementSetStorage& storage = workspace.storage();
    prepare_tables(factorization, storage);
    SelectorPlan plan;
    plan_selector(factorization, type, values, selector, storage, plan);
    build_lower_boxes(plan, EngineLimits{}, storage);
    collect_row_groups(plan, EngineLimits{}, storage);
    ASSERT_GT(storage.groups.size(), max_single_rows);
    for (const RowGroup& group : storage.groups) {
        ASSERT_EQ(group.progression_count, 0U);
    }

    EXPECT_EQ(structured_set(factorization, type, selector, workspace),
              reference_set(orders, values, selector));
}

TEST(SelectorElements, EqualsTheDefinitionOnASampleOfLargeTypes) {
    // Three to five of the primes below 30, exponents up to 10, orders up to
    // 2^21; a random type of the order and a random selector of the type.
    const std::vector<std::int32_t> small_primes = {2, 3, 5, 7, 11, 13, 17, 19, 23, 29};
    const std::uint32_t seed = testing::sample_seed();
    SCOPED_TRACE(testing::replay_note(seed));
    std::mt19937 random(seed);
    ElementSetWorkspace workspace;
    int checked = 0;
    constexpr std::int64_t limit = std::int64_t{1} << 21;
    while (checked < 24) {
        std::vector<std::int32_t> primes = small_primes;
        std::shuffle(primes.begin(), primes.end(), random);
        const auto prime_count = std::uniform_int_distribution<std::size_t>(3, 5)(random);
        primes.resize(prime_count);
        std::sort(primes.begin(), primes.end());
        // Every prime needs at least its first power; the exponents are
        // drawn one prime at a time within what the limit leaves.
        std::int64_t n = 1;
        for (const std::int32_t p : primes) {
            n *= p;
        }
        if (n > limit) {
            continue;
        }
        Factorization factorization;
        for (const std::int32_t p : primes) {
            std::int32_t most = 1;
            while (most < 10 && n * p <= limit) {
                ++most;
                n *= p;
            }
            const std::int32_t exponent = std::uniform_int_distribution<std::int32_t>(1, most)(random);
            for (std::int32_t k = exponent; k < most; ++k) {
                n /= p;
            }
            factorization.push_back(p);
            factorization.push_back(exponent);
        }
        AbelianTypeList types;
        ASSERT_TRUE(testing::enumerate_types_bounded(factorization, types));
        const AbelianType& type =
            types[std::uniform_int_distribution<std::size_t>(0, types.size() - 1)(random)];
        IntListList selectors;
        ASSERT_TRUE(testing::enumerate_selectors_bounded(type, selectors));
        const SelectorVector& selector =
            selectors[std::uniform_int_distribution<std::size_t>(0, selectors.size() - 1)(random)];
        CyclicOrders orders;
        PlaceValues values;
        cyclic_orders(factorization, type, orders);
        place_values(orders, values);
        const ElementSet set = structured_set(factorization, type, selector, workspace);
        ASSERT_EQ(set, reference_set(orders, values, selector))
            << "n = " << n << ", type " << ::testing::PrintToString(type) << ", selector "
            << ::testing::PrintToString(selector);
        EXPECT_EQ(selector_element_count(factorization, type, values, selector, workspace),
                  static_cast<std::int64_t>(set.size()))
            << "n = " << n << ", type " << ::testing::PrintToString(type);
        ++checked;
    }
}

TEST(SelectorElements, OrdersNear2To31WithATinyLowerPartHoldOnlyMembersAndAllOfThem) {
    // Lower parts of 2 to 16 codes, so up to 2^30 rows, with the rows of the
    // groups far apart: every type and selector of five such orders, and
    // four types of 4 * 3^18 whose groups each have rows all over 3^18 rows.
    // Each code is checked against the definition on its own; the count,
    // from the plan alone, shows that none is missing.
    struct Case {
        Factorization factorization;
        AbelianTypeList types; // every type when empty
    };
    const std::vector<Case> cases = {
        {{2, 4, 5, 2, 173, 1, 31033, 1}, {}},                   // 2,147,483,600
        {{2, 1, 3, 2, 7, 1, 11, 1, 31, 1, 151, 1, 331, 1}, {}}, // 2,147,483,646
        {{2, 2, 3, 1, 11, 4, 17, 1, 719, 1}, {}},               // 2,147,483,316
        {{2, 4, 7, 2, 29, 2, 3257, 1}, {}},                     // 2,147,483,408
        {{2, 1, 3, 1, 5, 2, 19, 1, 23, 1, 181, 2}, {}},         // 2,147,483,550
        {{2, 2, 3, 18},
         {{{2}, {12, 6}}, {{1, 1}, {11, 7}}, {{2}, {10, 5, 3}}, {{2}, {9, 9}}}}, // 1,549,681,956
    };
    ElementSetWorkspace workspace;
    CyclicOrders orders;
    PlaceValues values;
    std::int64_t checked = 0;
    for (const Case& c : cases) {
        AbelianTypeList types = c.types;
        if (types.empty()) {
            ASSERT_TRUE(testing::enumerate_types_bounded(c.factorization, types));
        }
        for (const AbelianType& type : types) {
            cyclic_orders(c.factorization, type, orders);
            place_values(orders, values);
            IntListList selectors;
            ASSERT_TRUE(testing::enumerate_selectors_bounded(type, selectors));
            for (const SelectorVector& selector : selectors) {
                SCOPED_TRACE("n = " + std::to_string(values.back()) + ", type " +
                             ::testing::PrintToString(type) + ", selector " +
                             ::testing::PrintToString(selector));
                std::int64_t count = 0;
                std::int64_t last = 0;
                visit_selector_elements(
                    c.factorization, type, values, selector, workspace,
                    [&](std::int64_t offset, const std::int32_t* codes, std::size_t size) {
                        for (std::size_t k = 0; k < size; ++k) {
                            const std::int64_t code = offset + codes[k];
                            ASSERT_GT(code, last);
                            ASSERT_TRUE(testing::belongs_by_definition(c.factorization, type, selector, code))
                                << "code " << code;
                            last = code;
                            ++count;
                        }
                    });
                EXPECT_EQ(count, selector_element_count(c.factorization, type, values, selector, workspace));
                checked += count;
            }
        }
    }
    EXPECT_GT(checked, 250'000);
}

/// The report for 2 ... bound, from the structured analysis or the direct one.
std::string report_of(std::int32_t bound, bool direct) {
    PrimeTable table;
    std::ostringstream out;
    ReportPrinter printer{out};
    OrderWorkspace workspace;
    for (std::int32_t n = 2; n <= bound; ++n) {
        if (direct) {
            analyse_order_reference(n, table, printer);
        } else {
            analyse_order(n, table, printer, workspace);
        }
    }
    return out.str();
}

TEST(Pipelines, WriteTheSameReportByteForByte) {
    const std::string structured = report_of(1500, false);
    const std::string reference = report_of(1500, true);
    EXPECT_GT(structured.size(), 100'000U);
    // Compared as a whole; on a difference, show the first line that differs.
    if (structured != reference) {
        std::istringstream a(structured);
        std::istringstream b(reference);
        std::string line_a;
        std::string line_b;
        for (int line = 1; std::getline(a, line_a) && std::getline(b, line_b); ++line) {
            ASSERT_EQ(line_a, line_b) << "line " << line;
        }
        FAIL() << "the reports differ in length";
    }
}

} // namespace
} // namespace abelian
