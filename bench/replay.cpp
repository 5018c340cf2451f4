/// @file replay.cpp
/// @brief The floor for writing a report: copies a file to standard output
///        with one write per line, as the program writes its report.
///
/// Usage: abelian-replay FILE. Reads FILE in large blocks (from the page
/// cache, after a first run) and hands every complete line to write(2) on
/// its own. Nothing that writes the same lines one write at a time can be
/// faster.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

bool write_all(const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(STDOUT_FILENO, data, size);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: abelian-replay FILE\n", stderr);
        return 2;
    }
    const int fd = ::open(argv[1], O_RDONLY);
    if (fd < 0) {
        std::perror(argv[1]);
        return 1;
    }
    std::vector<char> buffer(std::size_t{1} << 20);
    std::size_t held = 0;
    while (true) {
        if (held == buffer.size()) {
            buffer.resize(buffer.size() * 2); // a line longer than the buffer
        }
        const ssize_t n = ::read(fd, buffer.data() + held, buffer.size() - held);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        held += static_cast<std::size_t>(n);
        const char* line = buffer.data();
        const char* const end = buffer.data() + held;
        while (const void* newline = std::memchr(line, '\n', static_cast<std::size_t>(end - line))) {
            const char* const next = static_cast<const char*>(newline) + 1;
            if (!write_all(line, static_cast<std::size_t>(next - line))) {
                return 1;
            }
            line = next;
        }
        held = static_cast<std::size_t>(end - line);
        std::memmove(buffer.data(), line, held);
    }
    ::close(fd);
    return write_all(buffer.data(), held) ? 0 : 1;
}
