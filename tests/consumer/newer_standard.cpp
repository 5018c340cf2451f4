// Built with a standard newer than C++20 and the flags that pkg-config gives
// for the library: those flags must leave the standard a project chose.

#include <abelian/abelian.hpp>

#include <iostream>

static_assert(__cplusplus > 202002L, "the library's flags lowered the C++ standard to C++20 or below");

int main() {
    abelian::PrimeTable table;
    const bool ok = abelian::describe_order(8, table).size() == 3;
    std::cout << "__cplusplus " << __cplusplus << (ok ? ": ok" : ": wrong number of types") << '\n';
    return ok ? 0 : 1;
}
