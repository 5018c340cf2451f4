// The formatter behind the report: lists whose entries come in pieces of
// codes on an offset, collected and written a batch at a time by the entry
// kernels, must read exactly as the entries formatted one by one with
// std::to_chars, on every kernel path that this processor runs (the others
// are reported as skipped).

#include "report/text.hpp"
#include "kernels/kernel_path.hpp"
#include "report/stream_text.hpp"

#include "kernel_paths.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace abelian {
namespace {

struct Piece {
    std::int64_t offset;
    std::vector<std::int32_t> codes;
};

/// The decimal form of `value`, as the reference for every kernel.
std::string decimal(std::uint64_t value) {
    char text[24];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return {text, result.ptr};
}

std::string separator_text(Separator separator) {
    return separator == Separator::spaced ? ", " : ",";
}

/// The entries base + values[k] as a kernel writes them, each with its
/// separator before it.
std::string expected_entries(std::uint32_t base, const std::vector<std::uint32_t>& values,
                             Separator separator) {
    std::string text;
    for (const std::uint32_t value : values) {
        text += separator_text(separator);
        text += decimal(base + value);
    }
    return text;
}

using Kernel = char* (*)(char*, std::uint32_t, const std::uint32_t*, std::size_t, Separator);

/// What a kernel writes, in a room of exactly the size it may use, followed
/// by guard bytes that it must leave alone, as it must leave every byte
/// more than `batch_slack` past its end.
std::string run_kernel(Kernel kernel, std::uint32_t base, const std::vector<std::uint32_t>& values,
                       Separator separator) {
    const std::size_t room = values.size() * entry_room + batch_slack;
    constexpr std::size_t guard = 64;
    std::vector<char> buffer(room + guard, '#');
    char* const end = kernel(buffer.data(), base, values.data(), values.size(), separator);
    EXPECT_LE(end, buffer.data() + room);
    EXPECT_TRUE(std::all_of(buffer.begin() + static_cast<std::ptrdiff_t>(room), buffer.end(),
                            [](char c) { return c == '#'; }));
    const auto untouched = std::min(static_cast<std::size_t>(end - buffer.data()) + batch_slack, room);
    EXPECT_TRUE(std::all_of(buffer.begin() + static_cast<std::ptrdiff_t>(untouched), buffer.end(),
                            [](char c) { return c == '#'; }))
        << "a store more than batch_slack bytes past the end";
    return {buffer.data(), end};
}

/// The portable kernel and the one of the path in use against the
/// reference.
void expect_kernels(std::uint32_t base, const std::vector<std::uint32_t>& values,
                    const std::string& context) {
    for (const Separator separator : {Separator::spaced, Separator::compact}) {
        const std::string expected = expected_entries(base, values, separator);
        ASSERT_EQ(run_kernel(&write_entries_portable, base, values, separator), expected)
            << context << ", portable, separator '" << separator_text(separator) << "'";
        ASSERT_EQ(run_kernel(&write_entries, base, values, separator), expected)
            << context << ", the " << kernel_path_name(kernel_path()) << " path, separator '"
            << separator_text(separator) << "'";
    }
}

class ListTexts : public testing::OnEveryKernelPath {};
class Entries : public testing::OnEveryKernelPath {};

INSTANTIATE_TEST_SUITE_P(KernelPaths, ListTexts, ::testing::ValuesIn(all_kernel_paths),
                         testing::kernel_path_test_name);
INSTANTIATE_TEST_SUITE_P(KernelPaths, Entries, ::testing::ValuesIn(all_kernel_paths),
                         testing::kernel_path_test_name);

/// 0 to 12, and every power of ten up to 10^9 with its neighbours, up to
/// the largest code and beyond.
std::vector<std::uint32_t> boundary_values() {
    std::vector<std::uint32_t> values;
    for (std::uint32_t v = 0; v <= 12; ++v) {
        values.push_back(v);
    }
    for (std::uint64_t power = 100; power <= 1'000'000'000; power *= 10) {
        for (const std::uint64_t v : {power - 2, power - 1, power, power + 1}) {
            values.push_back(static_cast<std::uint32_t>(v));
        }
    }
    for (const std::uint32_t v : {2'147'483'646U, 2'147'483'647U, 2'147'483'648U, 4'294'967'295U}) {
        values.push_back(v);
    }
    return values;
}

/// The list written piece by piece through ListText, and as it should read.
std::pair<std::string, std::string> both_ways(const std::vector<Piece>& pieces, Separator separator) {
    std::ostringstream out;
    StreamText text(out);
    ListText list(text.sink(), separator);
    std::string expected = "[";
    bool first = true;
    for (const Piece& piece : pieces) {
        list.add(piece.offset, piece.codes.data(), piece.codes.size());
        for (const std::int32_t code : piece.codes) {
            expected += (first                            ? ""
                         : separator == Separator::spaced ? ", "
                                                          : ",") +
                        std::to_string(piece.offset + code);
            first = false;
        }
    }
    list.finish();
    text.finish();
    return {out.str(), expected + "]"};
}

TEST_P(ListTexts, PiecesWithASharedPrefixReadAsEntriesOneByOne) {
    // Offsets just below and at every power of 1000 and of 10, codes that
    // carry into the prefix and codes at the largest of each width.
    const std::vector<std::vector<Piece>> cases = {
        {},
        {{0, {}}},
        {{0, {0, 1, 9, 10, 999}}},
        {{999, {0, 1, 2}}},
        {{1'000, {0, 1, 998, 999}}},
        {{1'999, {0, 1, 999}}},
        {{9'999, {0, 1, 999}}},
        {{999'999, {0, 1, 999, 1'000, 999'999}}},
        {{1'000'000, {0, 5, 999, 1'000, 999'999}}},
        {{1'999'500, {0, 499, 500, 501, 999}}},
        {{999'999'999, {0, 1}}},
        {{1'000'000'000, {0, 1, 999, 1'000, 999'999, 1'000'000, 999'999'999}}},
        {{2'147'483'000, {0, 646, 647}}},
        {{2'147'000'000, {483'647}}},
        {{0, {1'000'000'001}}, {1'000'000'000, {1'000'000'002}}},
        {{10, {1, 2}}, {1'000, {3}}, {1'000'000, {4, 5}}, {1'000'000'000, {6}}},
    };
    for (const Separator separator : {Separator::spaced, Separator::compact}) {
        for (const std::vector<Piece>& pieces : cases) {
            const auto [written, expected] = both_ways(pieces, separator);
            EXPECT_EQ(written, expected);
        }
    }
}

TEST_P(ListTexts, RandomPiecesOfEveryWidth) {
    const char* const seed_text = std::getenv("ABELIAN_TEST_SEED");
    const auto seed = seed_text != nullptr ? std::stoull(seed_text) : std::random_device{}();
    SCOPED_TRACE(::testing::Message() << "seed " << seed << " (set ABELIAN_TEST_SEED to replay)");
    std::mt19937_64 random(seed);
    for (int round = 0; round < 300; ++round) {
        std::vector<Piece> pieces;
        for (int p = 0; p < 4; ++p) {
            const std::int32_t width = std::uniform_int_distribution<std::int32_t>(1, 1 << 30)(random) >>
                                       std::uniform_int_distribution<int>(0, 29)(random);
            const std::int64_t offset =
                std::uniform_int_distribution<std::int64_t>(0, std::int64_t{2'147'483'647} - width)(random);
            Piece piece{offset, {}};
            std::int32_t code = 0;
            for (int k = 0; k < 600 && code < width; ++k) {
                piece.codes.push_back(code);
                code += std::uniform_int_distribution<std::int32_t>(1, std::max(1, width / 100))(random);
            }
            pieces.push_back(std::move(piece));
        }
        const auto [written, expected] =
            both_ways(pieces, round % 2 == 0 ? Separator::spaced : Separator::compact);
        ASSERT_EQ(written, expected) << "round " << round;
    }
}

} // namespace
} // namespace abelian

namespace abelian {
namespace {

TEST_P(Entries, EveryCountOfBoundaryValuesOnEveryBase) {
    // Every slice of the boundary values, so that every digit count meets
    // every position in a group of eight and every length of a last group,
    // on bases that carry them across powers of ten.
    const std::vector<std::uint32_t> values = boundary_values();
    for (const std::uint32_t base :
         {0U, 1U, 7U, 999U, 1'000U, 999'999U, 1'000'000U, 9'999'999U, 2'147'000'000U}) {
        for (std::size_t first = 0; first < values.size(); ++first) {
            for (std::size_t count = 0; first + count <= values.size() && count <= 40; ++count) {
                std::vector<std::uint32_t> slice(values.begin() + static_cast<std::ptrdiff_t>(first),
                                                 values.begin() + static_cast<std::ptrdiff_t>(first + count));
                // Keep the entries below 2^32, as the lists' are.
                std::erase_if(slice, [base](std::uint32_t v) { return v > 4'294'967'295U - base; });
                expect_kernels(base, slice,
                               "base " + std::to_string(base) + ", slice from " + std::to_string(first));
            }
        }
    }
}

TEST_P(Entries, EveryValueBelowTwoMillionInBatches) {
    // Every value of up to 7 digits that the report's orders below
    // 2,000,000 reach, in batches as ListText makes them, on both sides of
    // the vector kernel's limits (10^6 with ", ", 10^7 with ",").
    for (const std::uint32_t base : {0U, 8'000'000U}) {
        std::vector<std::uint32_t> batch;
        for (std::uint32_t v = 0; v < 2'000'000; v += 248) {
            batch.clear();
            for (std::uint32_t k = v; k < v + 248; ++k) {
                batch.push_back(k);
            }
            expect_kernels(base, batch, "base " + std::to_string(base) + ", batch from " + std::to_string(v));
        }
    }
}

TEST_P(Entries, ProgressionsCrossingPowersOfTen) {
    for (std::uint64_t power = 10; power <= 1'000'000'000; power *= 10) {
        for (const std::uint32_t stride : {1U, 3U, 7U, 64U, 1'000U}) {
            for (const std::size_t count : {1U, 7U, 8U, 9U, 16U, 31U, 100U, 248U}) {
                const std::uint64_t span = std::uint64_t{stride} * count;
                const std::uint64_t start = power > span / 2 ? power - span / 2 : 0;
                std::vector<std::uint32_t> values;
                for (std::size_t k = 0; k < count; ++k) {
                    values.push_back(static_cast<std::uint32_t>(start + k * stride));
                }
                expect_kernels(0, values,
                               "power " + std::to_string(power) + ", stride " + std::to_string(stride));
                // The same entries as codes on an offset.
                std::vector<std::uint32_t> codes;
                for (const std::uint32_t v : values) {
                    codes.push_back(v - values.front());
                }
                expect_kernels(values.front(), codes, "as codes, power " + std::to_string(power));
            }
        }
    }
}

TEST_P(Entries, GroupsOfOneWidthWithTailsOfEveryLength) {
    // A group of eight and a tail of every length, all of one width: the
    // widest that an 8-byte entry holds and one fewer are stored or packed
    // whole by the vector kernels, tails included, with either separator.
    for (std::uint32_t width = 2; width <= 8; ++width) {
        std::uint32_t floor = 1;
        for (std::uint32_t d = 1; d < width; ++d) {
            floor *= 10;
        }
        const std::uint32_t stride = 9 * floor / 16;
        for (std::size_t count = 8; count <= 16; ++count) {
            std::vector<std::uint32_t> values;
            for (std::size_t k = 0; k < count; ++k) {
                values.push_back(floor + static_cast<std::uint32_t>(k) * stride);
            }
            expect_kernels(0, values,
                           std::to_string(count) + " entries of " + std::to_string(width) + " digits");
        }
    }
}

TEST_P(Entries, LongestEntriesAndBasesThatWrapAround) {
    // Ten-digit entries take the most of the room; in every count around
    // the groups of the vector kernels, the kernels' stores must stay in it.
    for (std::size_t count = 0; count <= 40; ++count) {
        std::vector<std::uint32_t> values;
        for (std::size_t k = 0; k < count; ++k) {
            values.push_back(4'294'967'295U - static_cast<std::uint32_t>(k));
        }
        expect_kernels(0, values, "longest, count " + std::to_string(count));
        expect_kernels(0, std::vector<std::uint32_t>(count, 1'000'000'000U),
                       "10^9, count " + std::to_string(count));
    }
    // Entries are base + value modulo 2^32: past 2^32 they start again at 0
    // and cross every power of ten and the kernels' limits once more.
    for (const std::uint32_t below : {1U, 5U, 1'000U, 1'000'004U, 10'000'003U}) {
        for (const std::uint32_t step : {1U, 7U, 999U, 40'000U}) {
            for (const std::size_t count : {8U, 17U, 100U, 248U}) {
                std::vector<std::uint32_t> values;
                for (std::size_t k = 0; k < count; ++k) {
                    values.push_back(static_cast<std::uint32_t>(k) * step);
                }
                expect_kernels(0U - below, values,
                               "base 2^32 - " + std::to_string(below) + ", step " + std::to_string(step));
                // The same entries with the first one already past 2^32.
                expect_kernels(0U - below + step * 3, values, "later base, 2^32 - " + std::to_string(below));
            }
        }
    }
}

TEST_P(Entries, RandomValuesInAnyOrder) {
    const char* const seed_text = std::getenv("ABELIAN_TEST_SEED");
    const auto seed = seed_text != nullptr ? std::stoull(seed_text) : std::random_device{}();
    SCOPED_TRACE(::testing::Message() << "seed " << seed << " (set ABELIAN_TEST_SEED to replay)");
    std::mt19937_64 random(seed);
    for (int round = 0; round < 2'000; ++round) {
        // Values of one size class or of all, not sorted.
        const std::uint32_t bound = round % 3 == 0   ? 1'000'000U
                                    : round % 3 == 1 ? 10'000'000U
                                                     : 2'147'483'647U;
        const auto count = std::uniform_int_distribution<std::size_t>(0, 300)(random);
        std::vector<std::uint32_t> values(count);
        for (std::uint32_t& v : values) {
            v = std::uniform_int_distribution<std::uint32_t>(0, bound)(random) >>
                std::uniform_int_distribution<int>(0, 20)(random);
        }
        expect_kernels(0, values, "round " + std::to_string(round));
    }
}

/// A sink over a small window that hands its text to a string whenever it
/// is refilled, starting each window at a different place, so that
/// batches meet the window's end at every position.
class SmallWindowText {
public:
    explicit SmallWindowText(std::size_t window) : buffer_(window + 64) {
        sink_.owner = this;
        sink_.refill = [](void* owner, TextSink& sink, std::size_t needed) {
            auto& self = *static_cast<SmallWindowText*>(owner);
            EXPECT_LE(needed, TextSink::largest_reserve);
            self.hand_on(sink);
        };
        sink_.line_ended = [](void* owner, TextSink& sink) {
            auto& self = *static_cast<SmallWindowText*>(owner);
            ++self.lines_;
            if (self.line_buffered_) {
                self.hand_on(sink);
            }
        };
        start(0);
    }

    [[nodiscard]] TextSink& sink() { return sink_; }
    void set_line_buffered(bool line_buffered) { line_buffered_ = line_buffered; }

    [[nodiscard]] std::string finish() {
        hand_on(sink_);
        return text_;
    }

    [[nodiscard]] std::size_t refills() const { return refills_; }

private:
    void start(std::size_t shift) {
        // The window is at least `largest_reserve` bytes, as a sink's must be.
        sink_.cursor = buffer_.data() + shift;
        sink_.limit = buffer_.data() + buffer_.size() - 64 + shift % 64;
        sink_.line_start = sink_.cursor;
    }

    void hand_on(TextSink& sink) {
        text_.append(buffer_.data() + shift_, sink.cursor);
        ++refills_;
        shift_ = refills_ * 13 % 64;
        start(shift_);
    }

    std::vector<char> buffer_;
    TextSink sink_;
    std::string text_;
    std::size_t shift_ = 0;
    std::size_t refills_ = 0;
    std::size_t lines_ = 0;
    bool line_buffered_ = false;
};

/// Lists of pieces of every length that a batch and the window can cut.
std::vector<std::vector<Piece>> piece_lists() {
    std::vector<std::vector<Piece>> lists;
    for (std::uint64_t power = 10; power <= 1'000'000'000; power *= 100) {
        for (const std::size_t length : {1U, 2U, 3U, 4U, 5U, 63U, 64U, 65U, 247U, 248U, 249U, 600U}) {
            std::vector<Piece> pieces;
            // Rows of a progression across the power, as the engine hands
            // them over, the lower codes shared by the rows.
            std::vector<std::int32_t> codes;
            for (std::size_t k = 0; k < length; ++k) {
                codes.push_back(static_cast<std::int32_t>(3 * k));
            }
            const auto row = static_cast<std::int64_t>(3 * length + 1);
            const std::int64_t first = std::max<std::int64_t>(0, static_cast<std::int64_t>(power) - 10 * row);
            for (std::int64_t r = 0; r < 20; ++r) {
                pieces.push_back({first + r * row, codes});
            }
            lists.push_back(std::move(pieces));
        }
    }
    return lists;
}

std::string expected_list(const std::vector<Piece>& pieces, Separator separator) {
    std::string text = "[";
    bool first = true;
    for (const Piece& piece : pieces) {
        for (const std::int32_t code : piece.codes) {
            if (!first) {
                text += separator_text(separator);
            }
            text += decimal(static_cast<std::uint64_t>(piece.offset + code));
            first = false;
        }
    }
    return text + "]";
}

TEST_P(ListTexts, BatchesAcrossTheWindowsOfASmallSink) {
    for (const Separator separator : {Separator::spaced, Separator::compact}) {
        for (const std::size_t window : {TextSink::largest_reserve, TextSink::largest_reserve + 1'000}) {
            SmallWindowText text(window);
            std::string expected;
            for (const std::vector<Piece>& pieces : piece_lists()) {
                ListText list(text.sink(), separator);
                for (const Piece& piece : pieces) {
                    list.add(piece.offset, piece.codes.data(), piece.codes.size());
                }
                list.finish();
                write_text(text.sink(), ";");
                expected += expected_list(pieces, separator);
                expected += ';';
            }
            EXPECT_GT(text.refills(), 100U);
            EXPECT_EQ(text.finish(), expected) << "window " << window;
        }
    }
}

TEST_P(ListTexts, LinesOfALineBufferedSink) {
    // Every line handed on at its end, as the classic run writes them; and
    // the same through a stream flushed at every end of line.
    for (const bool line_buffered : {true, false}) {
        SmallWindowText text(TextSink::largest_reserve);
        text.set_line_buffered(line_buffered);
        std::ostringstream stream;
        StreamText stream_text(stream);
        std::string expected;
        for (const std::vector<Piece>& pieces : piece_lists()) {
            for (TextSink* sink : {&text.sink(), &stream_text.sink()}) {
                ListText list(*sink, Separator::spaced);
                for (const Piece& piece : pieces) {
                    list.add(piece.offset, piece.codes.data(), piece.codes.size());
                }
                list.finish();
                sink->end_line();
            }
            expected += expected_list(pieces, Separator::spaced);
            expected += '\n';
        }
        stream_text.finish();
        EXPECT_EQ(text.finish(), expected);
        EXPECT_EQ(stream.str(), expected);
    }
}

TEST_P(ListTexts, PiecesAndWholeListsInOrder) {
    // Entries as they stand (which may be negative) after entries that wait
    // in the batch, and pieces after them.
    std::ostringstream out;
    StreamText text(out);
    ListText list(text.sink(), Separator::spaced);
    const std::vector<std::int32_t> codes = {0, 1, 2};
    list.add(10, codes.data(), 2);
    const std::vector<std::int32_t> values = {-5, 7};
    list.add(values);
    list.add(1'000'000, codes.data(), codes.size());
    list.add(std::span<const std::int32_t>());
    list.add(5, codes.data(), 0);
    list.finish();
    text.finish();
    EXPECT_EQ(out.str(), "[10, 11, -5, 7, 1000000, 1000001, 1000002]");
}

TEST_P(ListTexts, EntriesAsTheyStandFirstAndPiecesAfterThem) {
    // A list that begins with entries as they stand keeps a separator before
    // every later entry, whether the later piece waits in the batch or is
    // long enough to be formatted where it stands.
    std::vector<std::int32_t> long_piece(80);
    for (std::size_t k = 0; k < long_piece.size(); ++k) {
        long_piece[k] = static_cast<std::int32_t>(3 * k);
    }
    struct Case {
        Separator separator;
        std::size_t piece_length;
        const char* separator_text;
    };
    const std::vector<Case> cases = {
        {Separator::spaced, 1, ", "},
        {Separator::spaced, 3, ", "},
        {Separator::spaced, long_piece.size(), ", "},
        {Separator::compact, 1, ","},
        {Separator::compact, long_piece.size(), ","},
    };
    for (const Case& c : cases) {
        std::ostringstream out;
        StreamText text(out);
        ListText list(text.sink(), c.separator);
        const std::vector<std::int32_t> values = {-5, 7};
        list.add(values);
        list.add(1'000'000, long_piece.data(), c.piece_length);
        list.finish();
        text.finish();
        std::string expected = std::string("[-5") + c.separator_text + "7";
        for (std::size_t k = 0; k < c.piece_length; ++k) {
            expected += c.separator_text + decimal(1'000'000 + static_cast<std::uint64_t>(long_piece[k]));
        }
        expected += "]";
        EXPECT_EQ(out.str(), expected) << "a piece of " << c.piece_length << " after two entries";
    }
}

} // namespace
} // namespace abelian
