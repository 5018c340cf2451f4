/// @file order_text.cpp
/// @brief The report of one order as text blocks or as JSON Lines, written
///        set by set into a text sink.

#include "driver/order_text.hpp"

#include <abelian/group.hpp>

#include "driver/order_walk.hpp"
#include "group/engine.hpp"
#include "report/text.hpp"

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

} // namespace abelian
