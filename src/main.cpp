/// @file main.cpp
/// @brief abelian-sets: asks for a bound and reports, for every order up to
///        it, the element sets of the abelian group types.

#include "driver.hpp"

#include <unistd.h>

#include <iostream>

int main() {
    // Every line of the report is flushed as it ends. Standard output writes
    // straight to its descriptor, so each flushed line is one write(2) from
    // a buffer larger than any usual line, with no second buffer to copy
    // through; the text and the flush points are the same as through the C
    // library's stdout.
    abelian::DescriptorBuffer output(STDOUT_FILENO);
    std::streambuf* const standard = std::cout.rdbuf(&output);
    const int status = abelian::run_program(std::cin, std::cerr, abelian::report);
    std::cout.rdbuf(standard);
    return status;
}
