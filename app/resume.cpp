/// @file resume.cpp
/// @brief Words quoted for a shell, and the command of a range.

#include "resume.hpp"

namespace abelian {

std::string shell_word(std::string_view word) {
    constexpr std::string_view plain =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_./=:,+@%";
    if (!word.empty() && word.find_first_not_of(plain) == std::string_view::npos) {
        return std::string(word);
    }
    // Inside single quotes only a single quote is special: it ends the
    // quotes, is written escaped, and the quotes start again.
    std::string quoted = "'";
    for (const char c : word) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

std::string report_command(const std::vector<std::string>& options, std::int64_t first, std::int64_t last) {
    std::string command = "abelian-sets";
    for (const std::string& option : options) {
        command += ' ';
        command += shell_word(option);
    }
    // An order below zero would read as an option.
    if (first < 0 || last < 0) {
        command += " --";
    }
    return command + ' ' + std::to_string(first) + ' ' + std::to_string(last);
}

} // namespace abelian
