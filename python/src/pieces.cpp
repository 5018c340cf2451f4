/// @file pieces.cpp
/// @brief The small pieces of the library for Python: factorization, the
///        partitions of an exponent, and the cyclic orders of a type.

#include "pieces.hpp"

#include "arguments.hpp"

#include "pipeline/range_report.hpp"

#include <abelian/enumerate.hpp>
#include <abelian/group.hpp>
#include <abelian/primes.hpp>

#include <cstddef>
#include <cstdint>
#include <string>

namespace py = pybind11;

namespace abelian::python {
namespace {

/// The largest exponent of a prime in an order below 2^31.
constexpr std::int64_t largest_exponent = 30;

py::list int_list(const IntList& values) {
    py::list list(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        list[i] = py::int_(values[i]);
    }
    return list;
}

py::list factorize_order(const py::handle& n) {
    const std::int32_t order = order_argument(n, "n");
    PrimeTable table = prime_table_for(order);
    Factorization factorization;
    factorize(order, table, factorization);
    py::list pairs;
    for (std::size_t i = 0; i < factorization.size(); i += 2) {
        pairs.append(py::make_tuple(factorization[i], factorization[i + 1]));
    }
    return pairs;
}

py::list partitions_of(const py::handle& e) {
    const auto exponent = static_cast<std::int32_t>(integer_argument(e, "e", 1, largest_exponent));
    py::list partitions;
    Partition partition{exponent};
    do {
        partitions.append(int_list(partition));
    } while (!next_partition(partition));
    return partitions;
}

py::list cyclic_orders_of(const py::handle& partitions, const py::handle& primes) {
    const IntListList type = int_lists_argument(partitions, "partitions");
    const IntList prime_list = int_list_argument(primes, "primes");
    if (type.size() != prime_list.size()) {
        throw py::value_error("cyclic_orders: len(partitions) == " + std::to_string(type.size()) +
                              " but len(primes) == " + std::to_string(prime_list.size()) +
                              ": one partition per prime");
    }
    // The factorization that the type is one of: each prime to the sum of
    // its parts, which the library then checks against the partitions. A
    // sum is an exponent only when every part is positive.
    Factorization factorization;
    for (std::size_t i = 0; i < type.size(); ++i) {
        std::int64_t exponent = 0;
        for (const std::int32_t part : type[i]) {
            if (part < 1) {
                throw py::value_error("cyclic_orders: partition " + std::to_string(i) + " has the part " +
                                      std::to_string(part) + "; parts are at least 1");
            }
            exponent += part;
        }
        if (exponent == 0) {
            throw py::value_error("cyclic_orders: partition " + std::to_string(i) + " is empty");
        }
        if (exponent > largest_exponent) {
            throw py::value_error("cyclic_orders: the parts of partition " + std::to_string(i) + " sum to " +
                                  std::to_string(exponent) +
                                  "; no exponent of an order below 2^31 exceeds 30");
        }
        factorization.push_back(prime_list[i]);
        factorization.push_back(static_cast<std::int32_t>(exponent));
    }
    CyclicOrders orders;
    // std::invalid_argument reaches Python as ValueError, with the
    // library's message.
    cyclic_orders(factorization, type, orders);
    return int_list(orders);
}

} // namespace

void add_pieces(py::module_& module) {
    module.def("factorize", &factorize_order, py::arg("n"),
               "factorize(n) -> list[tuple[int, int]]\n"
               "\n"
               "The prime powers of n as pairs (p, e): abelian.factorize().");
    module.def("partitions", &partitions_of, py::arg("e"),
               "partitions(e) -> list[list[int]]\n"
               "\n"
               "The partitions of e in the library's order: abelian.partitions().");
    module.def("cyclic_orders", &cyclic_orders_of, py::arg("partitions"), py::arg("primes"),
               "cyclic_orders(partitions, primes) -> list[int]\n"
               "\n"
               "The orders of the cyclic factors of a type: abelian.cyclic_orders().");
}

} // namespace abelian::python
