/// @file program.cpp
/// @brief The run of the program, from the prompt to the exit status, and the
///        one place where a failure becomes a line on standard error.

#include "driver.hpp"
#include "primes.hpp"

#include <cerrno>
#include <cstdint>
#include <ios>
#include <system_error>

namespace abelian {
namespace {

constexpr const char* program_name = "abelian-sets";
constexpr const char* expected_bound = "a whole number from -2147483648 to 2147483647";

} // namespace

std::optional<std::int32_t> read_max_order(std::istream& input) {
    std::int32_t value = 0;
    if (input >> value) {
        return value;
    }
    return std::nullopt;
}

int run_program(std::istream& input, std::ostream& diagnostics, ReportPrinter& printer, Pipeline pipeline) {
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
        if (pipeline == Pipeline::reference) {
            for_each_order(2, *max_order,
                           [&](std::int32_t n) { analyse_order_reference(n, table, printer); });
        } else {
            OrderWorkspace workspace;
            for_each_order(2, *max_order,
                           [&](std::int32_t n) { analyse_order(n, table, printer, workspace); });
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
