/// @file reference_main.cpp
/// @brief abelian-sets computed the direct way, as a benchmark baseline: the
///        same prompt, input and report, with a co-order table per type and a
///        pass over every element per selector, on one thread.

#include "driver/reference.hpp"
#include "program.hpp"

#include <abelian/primes.hpp>
#include <abelian/report.hpp>

#include <cstdint>
#include <iostream>

int main() {
    std::cerr << abelian::prompt_text << '\n' << std::flush;
    const std::optional<std::int32_t> max_order = abelian::read_max_order(std::cin);
    if (!max_order) {
        std::cerr << abelian::program_name << ": expected the max group order as a whole number\n";
        return 1;
    }
    abelian::PrimeTable table;
    abelian::extend_prime_table(*max_order, table);
    for (std::int64_t n = 2; n <= *max_order; ++n) {
        abelian::analyse_order_reference(static_cast<std::int32_t>(n), table, abelian::report);
    }
    return std::cout ? 0 : 1;
}
