/// @file analysis.cpp
/// @brief The analysis of one order: factorize, list the types, and for each
///        type build its co-orders and the element set of every selector.

#include "driver.hpp"
#include "enumerate.hpp"
#include "group.hpp"
#include "primes.hpp"

#include <cstdint>

namespace abelian {

bool is_reported(const Factorization& factorization, const CyclicOrders& orders) {
    // One cyclic factor: the cyclic group of a prime-power order.
    if (orders.size() == 1) {
        return false;
    }
    // Two primes, both to the first power: the only type of order p * q.
    const bool product_of_two_primes =
        factorization.size() == 4 && factorization[1] == 1 && factorization[3] == 1;
    return !product_of_two_primes;
}

void analyse_order(std::int32_t n, PrimeTable& table, ReportPrinter& printer) {
    Factorization factorization;
    AbelianTypeList types;
    IntListList selectors;
    CyclicOrders orders;
    PlaceValues values;
    CoorderTable coorders;
    ElementSet set;
    IntListList sets;

    factorize(n, table, factorization);
    enumerate_types(factorization, types);
    for (const AbelianType& type : types) {
        enumerate_selectors(type, selectors);
        cyclic_orders(factorization, type, orders);
        place_values(orders, values);
        coorder_table(orders, values, coorders);
        IntListList().swap(sets);
        for (const SelectorVector& selector : selectors) {
            matching_elements(orders, values, coorders, selector, set);
            sets.push_back(set);
        }
        if (is_reported(factorization, orders)) {
            end_line(printer);
            printer.print_list(orders);
            end_line(printer);
            printer.print_list_list(sets);
            end_line(printer);
        }
    }
}

void analyse_order(std::int32_t n, PrimeTable& table) {
    analyse_order(n, table, report);
}

} // namespace abelian
