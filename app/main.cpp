/// @file main.cpp
/// @brief abelian-sets: asks for a bound and reports, for every order up to
///        it, the element sets of the abelian group types.

#include "output.hpp"
#include "program.hpp"

#include <unistd.h>

#include <iostream>

int main() {
    return abelian::run_program(std::cin, std::cerr, abelian::descriptor_writer(STDOUT_FILENO));
}
