/*
 * Opens a pseudo-terminal pair and gives it a size, writes to its slave side and reads back from
 * the master side until a mark of its own arrives, and cuts the received bytes into the pieces a
 * screen shows. The constructor throws at the first failing step, and the destructor closes both
 * descriptors.
 */
#include "terminal.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

namespace abelian::testing {
namespace {

// take_output writes this after the test's own text, reads until the output ends with it, and then
// cuts it off.
constexpr const char* end_mark = "<end of output>";

// Turns a failed system call into a runtime_error named by `what`, so the test fails at that call.
void check(bool ok, const char* what) {
    if (!ok) {
        throw std::runtime_error(what);
    }
}

} // namespace

PseudoTerminal::PseudoTerminal(unsigned short columns) {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    check(master_ >= 0, "posix_openpt");
    // Both calls must succeed before ptsname names a slave that can be opened.
    check(::grantpt(master_) == 0 && ::unlockpt(master_) == 0, "grantpt");
    const char* const name = ::ptsname(master_);
    check(name != nullptr, "ptsname");
    slave_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    check(slave_ >= 0, "open the terminal");
    resize(columns);
}

PseudoTerminal::~PseudoTerminal() {
    ::close(slave_);
    ::close(master_);
}

void PseudoTerminal::resize(unsigned short columns) {
    winsize size{};
    size.ws_row = 24;
    size.ws_col = columns;
    check(::ioctl(master_, TIOCSWINSZ, &size) == 0, "TIOCSWINSZ");
}

void PseudoTerminal::write(const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        // A write can take only part of the text, so the loop goes on from where it stopped.
        const ssize_t n = ::write(slave_, text.data() + done, text.size() - done);
        check(n > 0, "write to the terminal");
        done += static_cast<std::size_t>(n);
    }
}

std::string PseudoTerminal::take_output() {
    const std::string mark = end_mark;
    write(mark);
    std::string output;
    std::array<char, 4096> buffer{};
    // The output is compared with the mark only once it is at least as long as the mark.
    while (output.size() < mark.size() ||
           output.compare(output.size() - mark.size(), mark.size(), mark) != 0) {
        pollfd ready{master_, POLLIN, 0};
        // Waits at most 30,000 ms for more bytes; a timeout throws instead of hanging.
        check(::poll(&ready, 1, 30'000) == 1, "the terminal's output did not arrive");
        const ssize_t n = ::read(master_, buffer.data(), buffer.size());
        check(n > 0, "read from the terminal");
        output.append(buffer.data(), static_cast<std::size_t>(n));
    }
    output.resize(output.size() - mark.size());
    return output;
}

std::vector<std::string> terminal_lines(const std::string& output) {
    const std::string clear = "\x1b[K";
    std::vector<std::string> lines;
    std::string line;
    // Empty pieces are dropped, so "ab\r\ncd" gives {"ab", "cd"} and not an empty line between
    // them.
    const auto end_line = [&] {
        if (!line.empty()) {
            lines.push_back(line);
        }
        line.clear();
    };
    for (std::size_t i = 0; i < output.size(); ++i) {
        if (output.compare(i, clear.size(), clear) == 0) {
            // Skips the whole escape, one less than its length because the loop adds one.
            i += clear.size() - 1;
        } else if (output[i] == '\r' || output[i] == '\n') {
            end_line();
        } else {
            line += output[i];
        }
    }
    end_line();
    return lines;
}

} // namespace abelian::testing
