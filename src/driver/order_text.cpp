/// @file order_text.cpp
/// @brief The report of one order as text blocks or as JSON Lines, written
///        set by set into a text sink.

#include "driver/order_text.hpp"

#include <abelian/group.hpp>
#include <abelian/primes.hpp>

#include "driver/order_walk.hpp"
#include "group/engine.hpp"
#include "report/text.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace abelian {
namespace {

/// The list of the type's element sets, or of their sizes, in selector
/// order. Each set goes from the engine to the text in pieces, as the engine
/// makes them, so that no set is ever held as a whole list.
void write_sets(OrderWorkspace::Storage& w, const ReportOptions& options, Separator separator,
                TextSink& sink) {
    sink.put('[');
    bool first = true;
    for_each_selector(w, [&](const SelectorVector& selector) {
        if (!first) {
            write_separator(sink, separator);
        }
        first = false;
        if (options.set_sizes) {
            write_integer(sink, selector_element_count(w.factorization, w.types.partitions, w.values,
                                                       selector, w.elements));
            return;
        }
        ListText list(sink, separator);
        visit_selector_elements(w.factorization, w.types.partitions, w.values, selector, w.elements,
                                [&list](std::int64_t offset, const std::int32_t* codes, std::size_t count) {
                                    list.add(offset, codes, count);
                                });
        list.finish();
    });
    sink.put(']');
}

/// An empty line, the cyclic orders and the sets.
void write_text_block(OrderWorkspace::Storage& w, const TypeStep& step, const ReportOptions& options,
                      TextSink& sink) {
    sink.end_line();
    write_list(sink, step.orders);
    sink.end_line();
    write_sets(w, options, Separator::spaced, sink);
    sink.end_line();
}

/// One JSON object on a line of its own.
void write_json_object(std::int32_t n, OrderWorkspace::Storage& w, const TypeStep& step,
                       const ReportOptions& options, TextSink& sink) {
    write_text(sink, "{\"order\":");
    write_integer(sink, n);
    write_text(sink, ",\"primes\":[");
    for (std::size_t i = 0; i < step.factorization.size(); i += 2) {
        if (i > 0) {
            sink.put(',');
        }
        write_integer(sink, step.factorization[i]);
    }
    write_text(sink, "],\"partitions\":");
    write_list_list(sink, step.type, Separator::compact);
    write_text(sink, step.reported ? ",\"reported\":true" : ",\"reported\":false");
    write_text(sink, ",\"cyclic_orders\":");
    write_list(sink, step.orders, Separator::compact);
    write_text(sink, ",\"selectors\":[");
    bool first = true;
    for_each_selector(w, [&](const SelectorVector& selector) {
        if (!first) {
            sink.put(',');
        }
        first = false;
        write_list(sink, selector, Separator::compact);
    });
    write_text(sink, options.set_sizes ? "],\"set_sizes\":" : "],\"sets\":");
    write_sets(w, options, Separator::compact, sink);
    sink.put('}');
    sink.end_line();
}

} // namespace

std::size_t write_order_report(std::int32_t n, PrimeTable& table, OrderWorkspace& workspace,
                               const ReportOptions& options, TextSink& sink, std::uint32_t first_type,
                               std::uint32_t end_type) {
    OrderWorkspace::Storage& w = workspace.storage();
    std::size_t types = 0;
    walk_order(
        n, table, w, options.all_types,
        [&](const TypeStep& step) {
            if (options.format == ReportFormat::json) {
                write_json_object(n, w, step, options, sink);
            } else {
                write_text_block(w, step, options, sink);
            }
            ++types;
        },
        first_type, end_type);
    return types;
}

namespace {

/// p(e), the partitions of e, for e = 0 ... 31; an exponent of an order
/// below 2^31 is at most 30.
constexpr std::uint64_t partition_numbers[] = {1,    1,    2,    3,    5,    7,    11,   15,   22,   30,  42,
                                               56,   77,   101,  135,  176,  231,  297,  385,  490,  627, 792,
                                               1002, 1255, 1575, 1958, 2436, 3010, 3718, 4565, 5604, 6842};

} // namespace

std::uint64_t type_count(const Factorization& factorization) {
    std::uint64_t count = 1;
    for (std::size_t i = 1; i < factorization.size(); i += 2) {
        count *= partition_numbers[static_cast<std::size_t>(factorization[i])];
    }
    return count;
}

OrderShapes::OrderShapes(std::int32_t last) : last_(last) {
    const auto root = static_cast<std::int32_t>(std::sqrt(static_cast<double>(std::max(last, 4))));
    // One more than the root, for a root that the square root rounded down.
    extend_prime_table(root + 1, primes_);
}

void OrderShapes::fill_block(std::int32_t first) {
    block_first_ = first;
    const std::int64_t end =
        std::min<std::int64_t>(std::int64_t{first} + block_orders, std::int64_t{last_} + 1);
    shapes_.assign(static_cast<std::size_t>(std::max<std::int64_t>(end - first, 1)), Shape{});
    for (const std::int64_t p : primes_) {
        const std::int64_t square = p * p;
        if (square >= end) {
            break;
        }
        // The positive multiples of p^2 in the block: e >= 2 for each of
        // them. Orders below 2 keep the shape of 1.
        const std::int64_t from = std::max<std::int64_t>(first, square);
        for (std::int64_t m = (from + square - 1) / square * square; m < end; m += square) {
            std::int64_t rest = m / square;
            std::int64_t power = square;
            std::size_t exponent = 2;
            while (rest % p == 0) {
                rest /= p;
                power *= p;
                ++exponent;
            }
            Shape& shape = shapes_[static_cast<std::size_t>(m - first)];
            shape.types *= partition_numbers[exponent];
            shape.powerful_part *= power;
        }
    }
}

} // namespace abelian
