/// @file reference.cpp
/// @brief The direct pipeline: a co-order table per type and a pass over all
///        elements per selector.

#include "driver/reference.hpp"

#include <abelian/enumerate.hpp>
#include <abelian/group.hpp>
#include <abelian/primes.hpp>

namespace abelian {

void analyse_order_reference(std::int32_t n, PrimeTable& table, ReportPrinter& printer) {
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

} // namespace abelian
