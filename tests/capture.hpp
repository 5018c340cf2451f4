// A report writer for tests: keeps every call as one write, and can fail
// like a full disk once it has taken a given number of bytes.
#pragma once

#include "pipeline/output.hpp"

#include <cerrno>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace abelian::testing {

struct Capture {
    std::vector<std::string> writes;
    /// Bytes taken before every further write fails with `error`.
    std::optional<std::size_t> capacity;
    int error = ENOSPC;
    std::size_t calls_after_failure = 0;
    std::size_t taken = 0;

    [[nodiscard]] std::string text() const {
        std::string all;
        for (const std::string& write : writes) {
            all += write;
        }
        return all;
    }

    [[nodiscard]] ReportWriter writer() {
        return [this](std::span<const iovec> pieces) {
            std::string piece;
            for (const iovec& p : pieces) {
                piece.append(static_cast<const char*>(p.iov_base), p.iov_len);
            }
            if (capacity && taken + piece.size() > *capacity) {
                ++calls_after_failure;
                errno = error;
                return false;
            }
            taken += piece.size();
            writes.push_back(std::move(piece));
            return true;
        };
    }
};

/// The complete lines of `text`: everything up to its last newline.
inline std::string complete_lines(const std::string& text) {
    const std::size_t end = text.rfind('\n');
    return end == std::string::npos ? std::string() : text.substr(0, end + 1);
}

} // namespace abelian::testing
