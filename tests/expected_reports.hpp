// Reports whose every line was worked out by hand.
#pragma once

#include <string>

namespace abelian::testing {

/// The complete report for the bound 20: 42 lines. The reports for 4, 8 and
/// 12 are its first 3, 9 and 18 lines.
inline const std::string report_up_to_20 =
    "\n[2, 2]\n[[1, 3]]\n"
    "\n[4, 2]\n[[1, 2, 5, 6], [4, 6]]\n"
    "\n[2, 2, 2]\n[[1, 3, 5, 7]]\n"
    "\n[3, 3]\n[[1, 4, 7]]\n"
    "\n[4, 3]\n[[1, 2, 4, 7, 10]]\n"
    "\n[2, 2, 3]\n[[1, 3, 4, 9, 11]]\n"
    "\n[8, 2]\n[[1, 2, 4, 9, 10, 12], [8, 12]]\n"
    "\n[4, 4]\n[[1, 2, 5, 9, 10, 13]]\n"
    "\n[4, 2, 2]\n[[1, 2, 5, 6, 9, 10, 13, 14], [4, 6, 12, 14]]\n"
    "\n[2, 2, 2, 2]\n[[1, 3, 5, 7, 9, 11, 13, 15]]\n"
    "\n[2, 9]\n[[1, 2, 6, 11, 13]]\n"
    "\n[2, 3, 3]\n[[1, 2, 5, 8, 11, 14, 17]]\n"
    "\n[4, 5]\n[[1, 2, 4, 14, 17]]\n"
    "\n[2, 2, 5]\n[[1, 3, 4, 13, 15]]\n";

/// The first `lines` lines of `text`, each with its newline.
inline std::string first_lines(const std::string& text, int lines) {
    std::string::size_type end = 0;
    for (int i = 0; i < lines; ++i) {
        end = text.find('\n', end) + 1;
    }
    return text.substr(0, end);
}

} // namespace abelian::testing
