/// @file emission_memory.cpp
/// @brief The element sets of every selector of every reported type of the
///        order 2^e (default 26), handed to a visitor that only counts them,
///        or with `--lists` built as lists by `selector_elements`. Run under
///        `/usr/bin/time -v` to see the peak memory of the engine:
///
///            /usr/bin/time -v build/release/bench/abelian-emission-memory 26

#include <abelian/analysis.hpp>
#include <abelian/enumerate.hpp>
#include <abelian/group.hpp>

#include "group/engine.hpp"

#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <string>

namespace {

/// Counts the codes of the pieces and looks at the first of each, so that
/// the pieces are really made.
struct CountCodes {
    std::int64_t codes = 0;
    std::int64_t first_sum = 0;

    void operator()(std::int64_t offset, const std::int32_t* lower_codes, std::size_t count) {
        codes += static_cast<std::int64_t>(count);
        first_sum += offset + lower_codes[0];
    }
};

} // namespace

int main(int argc, char** argv) {
    using namespace abelian;
    int exponent = 26;
    bool lists = false;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--lists") {
            lists = true;
        } else {
            exponent = std::atoi(argument.c_str());
        }
    }
    if (exponent < 1 || exponent > 30) {
        std::cerr << "abelian-emission-memory: the exponent must be between 1 and 30\n";
        return 1;
    }
    const Factorization factorization = {2, exponent};
    AbelianTypeList types;
    enumerate_types(factorization, types);
    ElementSetWorkspace workspace;
    IntListList selectors;
    CyclicOrders orders;
    PlaceValues values;
    ElementSet set;
    CountCodes counter;
    std::int64_t set_count = 0;
    for (const AbelianType& type : types) {
        cyclic_orders(factorization, type, orders);
        if (!is_reported(factorization, orders)) {
            continue;
        }
        place_values(orders, values);
        enumerate_selectors(type, selectors);
        for (const SelectorVector& selector : selectors) {
            if (lists) {
                selector_elements(factorization, type, values, selector, set, workspace);
                counter.codes += static_cast<std::int64_t>(set.size());
            } else {
                visit_selector_elements(factorization, type, values, selector, workspace, counter);
            }
            ++set_count;
        }
    }
    std::cout << "2^" << exponent << ": " << set_count << " sets, " << counter.codes << " codes\n";
    return 0;
}
