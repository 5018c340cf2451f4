// The report's way out: the descriptor buffer behind standard output.

#include "report.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <string>

namespace abelian {
namespace {

/// A pipe whose reading end never blocks, to see what has been written so far.
class Pipe {
public:
    Pipe() {
        int ends[2];
        if (::pipe(ends) != 0) {
            ADD_FAILURE() << "pipe failed";
            return;
        }
        read_end_ = ends[0];
        write_end_ = ends[1];
        ::fcntl(read_end_, F_SETFL, O_NONBLOCK);
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    ~Pipe() {
        ::close(read_end_);
        ::close(write_end_);
    }
    int write_end() const { return write_end_; }

    /// Everything written and not yet drained.
    std::string drain() const {
        std::string text;
        char chunk[4096];
        ssize_t n = 0;
        while ((n = ::read(read_end_, chunk, sizeof chunk)) > 0) {
            text.append(chunk, static_cast<std::size_t>(n));
        }
        return text;
    }

private:
    int read_end_ = -1;
    int write_end_ = -1;
};

TEST(DescriptorBuffer, HoldsTextUntilTheFlushOrUntilItIsFull) {
    Pipe pipe;
    DescriptorBuffer buffer(pipe.write_end(), 8);
    std::ostream out(&buffer);

    // What fits the buffer waits for the flush, and then all of it goes.
    out << "[4, 2]";
    EXPECT_EQ(pipe.drain(), "");
    out << '\n' << std::flush;
    EXPECT_EQ(pipe.drain(), "[4, 2]\n");

    // Longer text goes out as the buffer fills, in order, with nothing lost:
    // through `write` and through single characters alike.
    const std::string long_line = "[1, 2, 5, 6, 10, 11, 13, 14]";
    out << long_line;
    const std::string early = pipe.drain();
    EXPECT_GE(early.size(), long_line.size() - 8);
    for (const char c : long_line) {
        out.put(c);
    }
    out << std::flush;
    EXPECT_EQ(early + pipe.drain(), long_line + long_line);
    EXPECT_TRUE(out.good());
}

TEST(DescriptorBuffer, WritesWhatIsLeftWhenDestroyed) {
    Pipe pipe;
    {
        DescriptorBuffer buffer(pipe.write_end());
        std::ostream out(&buffer);
        out << "[[1, 3]]";
        EXPECT_EQ(pipe.drain(), "");
    }
    EXPECT_EQ(pipe.drain(), "[[1, 3]]");
}

TEST(DescriptorBuffer, AFailedWriteFailsTheFlushWithTheReason) {
    const int full = ::open("/dev/full", O_WRONLY);
    ASSERT_GE(full, 0);
    {
        DescriptorBuffer buffer(full);
        std::ostream out(&buffer);
        out.exceptions(std::ios::badbit);
        out << "[4, 2]\n";
        errno = 0;
        EXPECT_THROW(out.flush(), std::ios::failure);
        EXPECT_EQ(errno, ENOSPC);
    }
    ::close(full);
}

} // namespace
} // namespace abelian
