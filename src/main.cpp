/// @file main.cpp
/// @brief abelian-sets: asks for a bound and reports, for every order up to
///        it, the element sets of the abelian group types.

#include "driver.hpp"

#include <iostream>

int main() {
    return abelian::run_program(std::cin, std::cerr, abelian::report);
}
