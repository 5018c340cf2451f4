/// @file output.cpp
/// @brief write(2) and writev(2) until every byte is out.

#include "output.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>

namespace abelian {

bool write_pieces(int descriptor, std::span<const iovec> pieces) {
    // A copy of the current batch of pieces, so that a short write can move
    // the first one's start without touching the caller's list.
    std::array<iovec, 64> batch{};
    while (!pieces.empty()) {
        std::size_t count = std::min(pieces.size(), batch.size());
        std::copy_n(pieces.begin(), count, batch.begin());
        pieces = pieces.subspan(count);
        iovec* first = batch.data();
        while (count > 0) {
            const ssize_t written = ::writev(descriptor, first, static_cast<int>(count));
            if (written < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return false;
            }
            // Step over what went out: whole pieces, then part of the next.
            auto left = static_cast<std::size_t>(written);
            while (count > 0 && left >= first->iov_len) {
                left -= first->iov_len;
                ++first;
                --count;
            }
            if (count > 0) {
                first->iov_base = static_cast<char*>(first->iov_base) + left;
                first->iov_len -= left;
            }
        }
    }
    return true;
}

bool write_all(int descriptor, const char* data, std::size_t size) {
    // writev only reads the pieces; iovec simply has no const member.
    const iovec piece{const_cast<char*>(data), size};
    return write_pieces(descriptor, std::span<const iovec>(&piece, 1));
}

ReportWriter descriptor_writer(int descriptor) {
    return [descriptor](std::span<const iovec> pieces) {
        return write_pieces(descriptor, pieces);
    };
}

} // namespace abelian
