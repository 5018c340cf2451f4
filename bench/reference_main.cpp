/// @file reference_main.cpp
/// @brief abelian-sets computed the direct way, as a benchmark baseline: the
///        same prompt, input and report, with a co-order table per type and a
///        pass over every element per selector.

#include "driver.hpp"

#include <iostream>

int main() {
    return abelian::run_program(std::cin, std::cerr, abelian::report, abelian::Pipeline::reference);
}
