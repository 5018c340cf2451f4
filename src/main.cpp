/// @file main.cpp
/// @brief abelian-sets: asks for a bound and reports, for every order up to
///        it, the element sets of the abelian group types.

#include "driver.hpp"

#include <cstdio>
#include <iostream>

int main() {
    // Every line of the report is flushed as it ends. A buffer larger than
    // any usual line lets each flush be a single write, however long the
    // line; the text and the flush points are the same with any buffer.
    static char output_buffer[1 << 20];
    std::setvbuf(stdout, output_buffer, _IOFBF, sizeof output_buffer);
    return abelian::run_program(std::cin, std::cerr, abelian::report);
}
