// The report's way out: the descriptor buffer behind standard output and the
// relay between the analysing thread and the writing one.

#include "report.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <random>
#include <string>
#include <thread>
#include <vector>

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

/// Keeps what a stream receives, each write and each flush as an event.
struct Recorder : std::streambuf {
    std::vector<std::string> events;
    std::string text;
    std::vector<std::size_t> flushes; ///< the length of the text at each flush

    std::streamsize xsputn(const char* s, std::streamsize count) override {
        events.emplace_back(s, static_cast<std::size_t>(count));
        text.append(s, static_cast<std::size_t>(count));
        return count;
    }
    int_type overflow(int_type c) override {
        events.emplace_back(1, traits_type::to_char_type(c));
        text.push_back(traits_type::to_char_type(c));
        return c;
    }
    int sync() override {
        events.emplace_back("<flush>");
        flushes.push_back(text.size());
        return 0;
    }
};

/// One write of the analysing side, flushed after it or not.
struct Step {
    std::string text;
    bool flush;
};

struct RelaySize {
    std::size_t block_size;
    std::size_t block_count;
    std::size_t queue_size;
};

/// Writes `steps` into a relay on a thread of their own, then closes it,
/// while this thread forwards every piece to a recorder.
Recorder relay_through(const RelaySize& size, const std::vector<Step>& steps) {
    TextRelay relay(size.block_size, size.block_count, size.queue_size);
    std::thread writer([&] {
        std::ostream out(&relay);
        for (const Step& step : steps) {
            out.write(step.text.data(), static_cast<std::streamsize>(step.text.size()));
            if (step.flush) {
                out.flush();
            }
        }
        EXPECT_TRUE(out.good());
        relay.close();
    });
    Recorder recorder;
    std::ostream far(&recorder);
    while (relay.forward_piece(far)) {
    }
    EXPECT_FALSE(relay.forward_piece(far)) << "the end of the text is final";
    writer.join();
    return recorder;
}

TEST(TextRelay, SendsEveryLineThatFitsABlockAsOneWriteWithItsFlush) {
    // Lines of every length up to the block size, so that lines begin at
    // every offset and many cross the end of a block; an empty flush and an
    // unflushed end.
    std::vector<Step> steps;
    for (std::size_t i = 0; i < 60; ++i) {
        steps.push_back({std::string(i % 16, static_cast<char>('a' + i % 26)) + "\n", true});
    }
    steps.push_back({"", true});
    steps.push_back({"[4, 6]", false});
    std::vector<std::string> expected;
    for (const Step& step : steps) {
        if (!step.text.empty()) {
            expected.push_back(step.text);
        }
        if (step.flush) {
            expected.emplace_back("<flush>");
        }
    }
    for (const RelaySize& size : {RelaySize{16, 2, 4}, RelaySize{16, 1, 4}, RelaySize{40, 3, 64}}) {
        const Recorder recorder = relay_through(size, steps);
        EXPECT_EQ(recorder.events, expected) << "blocks of " << size.block_size << " x " << size.block_count;
    }
}

TEST(TextRelay, KeepsTheTextAndTheFlushesOfLinesLongerThanABlock) {
    // Random lengths from empty to several blocks, written in several writes
    // a line, some lines left unflushed.
    std::mt19937 random(20261214);
    std::vector<Step> steps;
    std::string text;
    std::vector<std::size_t> flushes;
    for (int i = 0; i < 5000; ++i) {
        const std::size_t length = std::uniform_int_distribution<std::size_t>(0, 300)(random);
        std::string piece(length, static_cast<char>('0' + i % 10));
        const bool flush = random() % 4 != 0;
        text += piece;
        if (flush) {
            flushes.push_back(text.size());
        }
        steps.push_back({std::move(piece), flush});
    }
    for (const RelaySize& size : {RelaySize{64, 2, 4}, RelaySize{64, 1, 8}, RelaySize{1000, 4, 16}}) {
        const Recorder recorder = relay_through(size, steps);
        EXPECT_EQ(recorder.text, text) << "blocks of " << size.block_size << " x " << size.block_count;
        EXPECT_EQ(recorder.flushes, flushes) << "blocks of " << size.block_size << " x " << size.block_count;
    }
}

TEST(TextRelay, NoSideSleepsThroughTheOtherOnesNews) {
    // Relays of one small block and a short queue make both sides wait
    // thousands of times a round; a lost wake-up leaves them both asleep,
    // and the test hangs instead of passing.
    std::mt19937 random(7);
    std::vector<Step> steps;
    std::string text;
    for (int i = 0; i < 3000; ++i) {
        const std::size_t length = std::uniform_int_distribution<std::size_t>(0, 100)(random);
        steps.push_back({std::string(length, 'x') + "\n", true});
        text += steps.back().text;
    }
    for (int round = 0; round < 50; ++round) {
        for (const RelaySize& size : {RelaySize{16, 1, 4}, RelaySize{64, 1, 8}}) {
            const Recorder recorder = relay_through(size, steps);
            ASSERT_EQ(recorder.text, text) << "round " << round;
        }
    }
}

TEST(TextRelay, CancellingFailsTheWriterEvenWhileItWaitsForRoom) {
    TextRelay relay(8, 1, 4);
    bool writer_failed = false;
    std::thread writer([&] {
        std::ostream out(&relay);
        out.exceptions(std::ios::badbit);
        try {
            // Nobody forwards: the relay fills and the writer waits for room
            // until it is told that nobody will.
            while (true) {
                out << "[1, 2, 5, 6]\n" << std::flush;
            }
        } catch (const std::ios::failure&) {
            writer_failed = true;
        }
    });
    relay.cancel();
    writer.join();
    EXPECT_TRUE(writer_failed);
}

} // namespace
} // namespace abelian
