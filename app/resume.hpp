/// @file resume.hpp
/// @brief The command that writes the rest of a report, or all of it again:
///        the program's name, the options that shape the report or its run,
///        and the orders, each word quoted for a shell where it needs it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace abelian {

/// `word` as a POSIX shell reads it back: as it is when it holds only
/// characters that no shell treats specially, else in single quotes.
std::string shell_word(std::string_view word);

/// `abelian-sets OPTIONS FIRST LAST`, every word quoted for a shell.
std::string report_command(const std::vector<std::string>& options, std::int64_t first, std::int64_t last);

} // namespace abelian
