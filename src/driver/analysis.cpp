/// @file analysis.cpp
/// @brief The analysis of one order: factorize, list the types, and give the
///        cyclic orders and element sets of every type, as report text or as
///        values.

#include <abelian/analysis.hpp>
#include <abelian/enumerate.hpp>
#include <abelian/group.hpp>
#include <abelian/primes.hpp>

#include "driver/order_text.hpp"
#include "driver/order_walk.hpp"
#include "report/stream_text.hpp"
#include "report/text.hpp"

#include <cstddef>
#include <cstdint>
#include <span>

namespace abelian {

OrderWorkspace::OrderWorkspace() : storage_(std::make_unique<Storage>()) {}
OrderWorkspace::~OrderWorkspace() = default;
OrderWorkspace::OrderWorkspace(OrderWorkspace&& other) noexcept = default;
OrderWorkspace& OrderWorkspace::operator=(OrderWorkspace&& other) noexcept = default;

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
    StreamText text(printer.stream);
    write_order_report(n, table, workspace, ReportOptions{}, text.sink());
    text.finish();
}

void analyse_order(std::int32_t n, PrimeTable& table, ReportPrinter& printer) {
    OrderWorkspace workspace;
    analyse_order(n, table, printer, workspace);
}

void analyse_order(std::int32_t n, PrimeTable& table) {
    analyse_order(n, table, report);
}

std::vector<TypeAnalysis> describe_order(std::int32_t n, PrimeTable& table) {
    std::vector<TypeAnalysis> result;
    OrderWorkspace workspace;
    OrderWorkspace::Storage& w = workspace.storage();
    walk_order(n, table, w, true, [&](const TypeStep& step) {
        TypeAnalysis& analysis = result.emplace_back();
        for (std::size_t i = 0; i < step.factorization.size(); i += 2) {
            analysis.primes.push_back(step.factorization[i]);
        }
        analysis.type = step.type;
        analysis.reported = step.reported;
        analysis.orders = step.orders;
        build_sets(w, [&](const SelectorVector& selector, const ElementSet& set) {
            analysis.selectors.push_back(selector);
            analysis.sets.push_back(set);
        });
    });
    return result;
}

} // namespace abelian
