/// @file program.cpp
/// @brief The run of the program, from the prompt to the exit status, and the
///        one place where a failure becomes a line on standard error.

#include "driver.hpp"
#include "primes.hpp"

#include <sched.h>

#include <cerrno>
#include <cstdint>
#include <exception>
#include <ios>
#include <system_error>
#include <thread>

namespace abelian {
namespace {

constexpr const char* program_name = "abelian-sets";
constexpr const char* expected_bound = "a whole number from -2147483648 to 2147483647";

/// Analyses every order from 2 to `max_order` through `printer`.
void analyse_orders(std::int32_t max_order, PrimeTable& table, ReportPrinter& printer, Pipeline pipeline) {
    if (pipeline == Pipeline::reference) {
        for_each_order(2, max_order, [&](std::int32_t n) { analyse_order_reference(n, table, printer); });
    } else {
        OrderWorkspace workspace;
        for_each_order(2, max_order, [&](std::int32_t n) { analyse_order(n, table, printer, workspace); });
    }
}

/// The same, with the analysis on a thread of its own writing into a relay,
/// while this thread sends the relay's pieces on to `printer`. A failure on
/// either side ends both and is thrown here: the sender's own at once, the
/// analysis's after the pieces before it have gone out.
void analyse_orders_overlapped(std::int32_t max_order, PrimeTable& table, ReportPrinter& printer,
                               Pipeline pipeline) {
    TextRelay relay;
    std::exception_ptr analysis_failure;
    std::thread analysis;
    try {
        analysis = std::thread([&] {
            try {
                std::ostream relay_stream(&relay);
                relay_stream.exceptions(std::ios::badbit | std::ios::failbit);
                ReportPrinter relay_printer{relay_stream};
                analyse_orders(max_order, table, relay_printer, pipeline);
            } catch (...) {
                analysis_failure = std::current_exception();
            }
            relay.close();
        });
    } catch (const std::system_error&) {
        // No second thread to be had: this one computes and writes in turn.
        analyse_orders(max_order, table, printer, pipeline);
        return;
    }
    try {
        while (relay.forward_piece(printer.stream)) {
        }
    } catch (...) {
        const int error = errno;
        relay.cancel();
        analysis.join();
        errno = error;
        throw;
    }
    analysis.join();
    if (analysis_failure) {
        std::rethrow_exception(analysis_failure);
    }
}

} // namespace

Overlap default_overlap() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) {
        return Overlap::none;
    }
    return CPU_COUNT(&allowed) > 1 ? Overlap::threaded : Overlap::none;
}

std::optional<std::int32_t> read_max_order(std::istream& input) {
    std::int32_t value = 0;
    if (input >> value) {
        return value;
    }
    return std::nullopt;
}

int run_program(std::istream& input, std::ostream& diagnostics, ReportPrinter& printer, Pipeline pipeline,
                Overlap overlap) {
    diagnostics << prompt_text << '\n' << std::flush;

    const std::optional<std::int32_t> max_order = read_max_order(input);
    if (!max_order) {
        diagnostics << program_name << ": expected the max group order as " << expected_bound << '\n'
                    << std::flush;
        return 1;
    }

    PrimeTable table;
    extend_prime_table(*max_order, table);

    // A lost line must end the run: a full disk or a closed reader would
    // otherwise be reported as success.
    std::ostream& out = printer.stream;
    const std::ios::iostate saved_mask = out.exceptions();
    errno = 0;
    try {
        out.exceptions(std::ios::badbit | std::ios::failbit);
        if (overlap == Overlap::threaded) {
            analyse_orders_overlapped(*max_order, table, printer, pipeline);
        } else {
            analyse_orders(*max_order, table, printer, pipeline);
        }
    } catch (const std::ios::failure&) {
        const int error = errno;
        out.exceptions(std::ios::goodbit);
        diagnostics << program_name << ": cannot write the report to standard output";
        if (error != 0) {
            diagnostics << ": " << std::generic_category().message(error);
        }
        diagnostics << '\n' << std::flush;
        return 1;
    }
    out.exceptions(saved_mask);
    return 0;
}

} // namespace abelian
