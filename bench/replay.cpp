/// @file replay.cpp
/// @brief The floors for writing a report: copies a file to standard output
///        with one write per line, as the classic run writes its report, or
///        in blocks of 1 MiB, as a run with arguments does.
///
/// Usage: abelian-replay [--blocks] FILE. Reads FILE in blocks of 1 MiB
/// (from the page cache, after a first run) and hands every complete line to
/// write(2) on its own, or with --blocks every block as it was read.
/// Nothing that writes the same text the same way can be faster.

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

/// Copies the file in blocks of the buffer's size.
int copy_blocks(int fd, std::vector<char>& buffer) {
    while (true) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return n == 0 ? 0 : 1;
        }
        if (!write_all(buffer.data(), static_cast<std::size_t>(n))) {
            return 1;
        }
    }
}

int main(int argc, char** argv) {
    const bool blocks = argc == 3 && std::strcmp(argv[1], "--blocks") == 0;
    if (argc != 2 && !blocks) {
        std::fputs("usage: abelian-replay [--blocks] FILE\n", stderr);
        return 2;
    }
    const char* const path = argv[argc - 1];
    const int fd = ::open(path, O_RDONLY);
    if (fd < 0) {
        std::perror(path);
        return 1;
    }
    std::vector<char> buffer(std::size_t{1} << 20);
    if (blocks) {
        const int status = copy_blocks(fd, buffer);
        ::close(fd);
        return status;
    }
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
