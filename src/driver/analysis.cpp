/// @file analysis.cpp
/// @brief The analysis of one order: factorize, list the types, and write
///        the cyclic orders and element sets of every reported type.

#include "driver.hpp"
#include "enumerate.hpp"
#include "group.hpp"
#include "primes.hpp"

#include <cstdint>
#include <span>

namespace abelian {
namespace {

void write_block(ReportPrinter& printer, const CyclicOrders& orders, std::span<const IntList> sets) {
    end_line(printer);
    printer.print_list(orders);
    end_line(printer);
    printer.print_list_list(sets);
    end_line(printer);
}

} // namespace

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

void analyse_order(std::int32_t n, PrimeTable& table, ReportPrinter& printer, OrderWorkspace& workspace) {
    OrderWorkspace& w = workspace;
    factorize(n, table, w.factorization);
    // The enumerators are walked in place rather than copied into lists, so
    // that an order allocates nothing once the workspace has grown.
    for (w.types.restart(w.factorization); w.types.prime_count > 0; w.types.advance()) {
        const AbelianType& type = w.types.partitions;
        cyclic_orders(w.factorization, type, w.orders);
        if (!is_reported(w.factorization, w.orders)) {
            continue;
        }
        place_values(w.orders, w.values);
        std::size_t count = 0;
        for (w.selectors.restart(type); w.selectors.prime_count > 0; w.selectors.advance()) {
            if (count == w.sets.size()) {
                w.sets.emplace_back();
            }
            selector_elements(w.factorization, type, w.values, w.selectors.build_selector(), w.sets[count],
                              w.elements);
            ++count;
        }
        write_block(printer, w.orders, std::span<const IntList>(w.sets.data(), count));
    }
}

void analyse_order(std::int32_t n, PrimeTable& table, ReportPrinter& printer) {
    OrderWorkspace workspace;
    analyse_order(n, table, printer, workspace);
}

void analyse_order(std::int32_t n, PrimeTable& table) {
    analyse_order(n, table, report);
}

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
            write_block(printer, orders, sets);
        }
    }
}

} // namespace abelian
