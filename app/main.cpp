/// @file main.cpp
/// @brief abelian-sets: for every order in a range, the element sets of the
///        abelian group types. Without arguments it asks for the bound.

#include "command_line.hpp"
#include "program.hpp"

#include "pipeline/output.hpp"

#include <unistd.h>

#include <iostream>

int main(int argc, char** argv) {
    const abelian::ReportWriter writer = abelian::descriptor_writer(STDOUT_FILENO);
    if (argc <= 1) {
        return abelian::run_program(std::cin, std::cerr, writer);
    }
    const abelian::Terminals terminals{::isatty(STDOUT_FILENO) == 1, ::isatty(STDERR_FILENO) == 1,
                                       STDERR_FILENO};
    return abelian::run_command_line(argc, argv, std::cout, std::cerr, writer, terminals);
}
