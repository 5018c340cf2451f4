// Uses the installed library the way its README shows, and checks the
// result: the report of the order 8 and the element set of one selector.

#include <abelian/abelian.hpp>

#include <iostream>
#include <sstream>

int main() {
    abelian::PrimeTable table;
    abelian::extend_prime_table(8, table);
    std::ostringstream text;
    abelian::ReportPrinter printer{text};
    abelian::analyse_order(8, table, printer);

    abelian::ElementSetWorkspace workspace;
    abelian::ElementSet set;
    abelian::selector_elements({2, 3}, {{2, 1}}, {1, 4, 8}, {0, 1}, set, workspace);

    const bool report_ok = text.str() == "\n[4, 2]\n[[1, 2, 5, 6], [4, 6]]\n\n[2, 2, 2]\n[[1, 3, 5, 7]]\n";
    const bool set_ok = set == abelian::ElementSet{4, 6};
    std::cout << (report_ok && set_ok ? "consumer: ok" : "consumer: wrong result") << '\n';
    return report_ok && set_ok ? 0 : 1;
}
