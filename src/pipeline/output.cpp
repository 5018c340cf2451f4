/// @file output.cpp
/// @brief write(2) and writev(2) until every byte is out, a larger pipe to
///        write into, and the error a failed write is told by.

#include "pipeline/output.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <system_error>

namespace abelian {

bool write_pieces(int descriptor, std::span<const iovec> pieces) {
    if (pieces.size() == 1) {
        return write_all(descriptor, static_cast<const char*>(pieces[0].iov_base), pieces[0].iov_len);
    }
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
    // One piece, as every line of a run line by line is, goes by write(2),
    // which costs a little less than writev(2).
    while (size > 0) {
        const ssize_t written = ::write(descriptor, data, size);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

int enlarge_pipe(int descriptor, int bytes) {
#if defined(F_GETPIPE_SZ) && defined(F_SETPIPE_SZ)
    const int saved_errno = errno;
    int size = ::fcntl(descriptor, F_GETPIPE_SZ);
    if (size < 0) {
        size = 0;
    } else if (size < bytes) {
        const int grown = ::fcntl(descriptor, F_SETPIPE_SZ, bytes);
        size = grown > 0 ? grown : size;
    }
    errno = saved_errno;
    return size;
#else
    (void)descriptor;
    (void)bytes;
    return 0;
#endif
}

ReportWriter descriptor_writer(int descriptor) {
    return [descriptor](std::span<const iovec> pieces) {
        return write_pieces(descriptor, pieces);
    };
}

ReportWriteError::ReportWriteError(int error, WrittenText written)
    : std::runtime_error(std::generic_category().message(error)), error_(error), written_(written) {}

} // namespace abelian
