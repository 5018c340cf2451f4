// The bitmaps with their summaries: marks in any order come back sorted and
// unique, across word (64) and summary (4096) boundaries, whole or in pieces,
// also gathered from windows read one after another, and a bitmap read by a
// taking reader is left clear.

#include "group/engine/bitmap.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace abelian {
namespace {

struct MarkCase {
    std::string what;
    std::vector<std::int64_t> marks;
};

std::vector<std::int64_t> run(std::int64_t first, std::int64_t last) {
    std::vector<std::int64_t> positions;
    for (std::int64_t p = first; p <= last; ++p) {
        positions.push_back(p);
    }
    return positions;
}

std::vector<MarkCase> mark_cases() {
    std::vector<MarkCase> cases = {
        {"one mark", {0}},
        {"a run across a word boundary", run(60, 70)},
        {"a run across a summary boundary", run(4090, 4100)},
        {"the last position", {12'287}},
        {"out of order and repeated", {5000, 3, 4095, 64, 63, 4096, 12'000, 3, 0, 4095, 127, 128}},
        {"descending across words", {200, 150, 100, 64, 63, 1}},
    };
    // Words of more than sixteen marks: a whole word next to one of 17, a
    // run over three words, and every other position of a summary word.
    std::vector<std::int64_t> full = run(128, 191);
    const std::vector<std::int64_t> seventeen = run(256, 272);
    full.insert(full.end(), seventeen.begin(), seventeen.end());
    cases.push_back({"a whole word and one of 17 marks", full});
    cases.push_back({"a run over three words", run(1000, 1192)});
    std::vector<std::int64_t> even = run(2048, 4095);
    for (std::int64_t& p : even) {
        p *= 2;
    }
    cases.push_back({"every other position of a summary word", even});
    // Every 37th position: many words, three summary words, gathered from
    // the end backwards.
    std::vector<std::int64_t> stride = run(0, 12'287 / 37);
    for (std::int64_t& p : stride) {
        p *= 37;
    }
    std::reverse(stride.begin(), stride.end());
    cases.push_back({"every 37th position, backwards", stride});
    return cases;
}

constexpr std::int64_t positions = 12'288; // three summary words

std::vector<std::int64_t> sorted_unique(std::vector<std::int64_t> marks) {
    std::sort(marks.begin(), marks.end());
    marks.erase(std::unique(marks.begin(), marks.end()), marks.end());
    return marks;
}

void mark_all(Bitmap& bitmap, const std::vector<std::int64_t>& marks) {
    Marker marker(bitmap);
    for (const std::int64_t p : marks) {
        marker.mark(p);
    }
    marker.finish();
}

bool is_clear(const Bitmap& bitmap) {
    return std::all_of(bitmap.bits.begin(), bitmap.bits.end(), [](Word w) { return w == 0; }) &&
           std::all_of(bitmap.summary.begin(), bitmap.summary.end(), [](Word w) { return w == 0; });
}

/// The codes of the marks read with the offset `base`, in increasing order.
std::vector<std::int64_t> codes_of(const std::vector<std::int64_t>& marks, std::int64_t base) {
    std::vector<std::int64_t> codes = sorted_unique(marks);
    for (std::int64_t& code : codes) {
        code += base;
    }
    return codes;
}

using CollectPiece = std::function<void(const std::int32_t*, std::size_t)>;

/// Appends every piece to `codes`, each checked against the capacity.
CollectPiece collect_into(std::vector<std::int64_t>& codes, std::size_t capacity) {
    return [&codes, capacity](const std::int32_t* first, std::size_t count) {
        ASSERT_LE(count, capacity);
        codes.insert(codes.end(), first, first + count);
    };
}

TEST(Bitmap, ReservesWholeSummaryWords) {
    Bitmap bitmap;
    EXPECT_EQ(reserve_bits(bitmap, 1), 1U);
    EXPECT_EQ(reserve_bits(bitmap, 4096), 1U);
    EXPECT_EQ(reserve_bits(bitmap, 4097), 2U);
    EXPECT_EQ(bitmap.bits.size(), 65U);
    EXPECT_TRUE(is_clear(bitmap));
}

TEST(Bitmap, TakesMarksInIncreasingOrderAndLeavesItClear) {
    for (const MarkCase& c : mark_cases()) {
        Bitmap bitmap;
        const std::size_t summary_words = reserve_bits(bitmap, positions);
        mark_all(bitmap, c.marks);
        std::vector<std::int64_t> taken;
        take_marked(bitmap, summary_words, [&taken](std::int64_t p) { taken.push_back(p); });
        EXPECT_EQ(taken, sorted_unique(c.marks)) << c.what;
        EXPECT_TRUE(is_clear(bitmap)) << c.what;
    }
}

TEST(Bitmap, TakesMarksAsCodesWithinTheirSpareEntries) {
    // Codes from 0, and from the base of a window far along.
    for (const std::int32_t base : {0, 1'000'003}) {
        for (const MarkCase& c : mark_cases()) {
            Bitmap bitmap;
            const std::size_t summary_words = reserve_bits(bitmap, positions);
            mark_all(bitmap, c.marks);
            std::vector<std::int64_t> expected = sorted_unique(c.marks);
            for (std::int64_t& code : expected) {
                code += base;
            }
            // Exactly the room the reader is promised: the spare entries
            // past the end, and a guard after them that must stay untouched.
            std::vector<std::int32_t> codes(expected.size() + spare_codes + 1, -7);
            const std::int32_t* end = take_marked_codes(bitmap, summary_words, base, codes.data());
            ASSERT_EQ(end, codes.data() + expected.size()) << c.what;
            EXPECT_EQ(std::vector<std::int64_t>(codes.begin(),
                                                codes.begin() + static_cast<std::ptrdiff_t>(expected.size())),
                      expected)
                << c.what << ", base " << base;
            EXPECT_EQ(codes.back(), -7) << c.what;
            EXPECT_TRUE(is_clear(bitmap)) << c.what;
        }
    }
}

TEST(Bitmap, ReadsMarksInPiecesAndKeepsThemUntilCleared) {
    for (const std::size_t capacity : {std::size_t{64}, std::size_t{100}, std::size_t{4096}}) {
        for (const MarkCase& c : mark_cases()) {
            Bitmap bitmap;
            const std::size_t summary_words = reserve_bits(bitmap, positions);
            mark_all(bitmap, c.marks);
            std::vector<std::int32_t> piece(capacity + 1);
            const auto read = [&] {
                std::vector<std::int64_t> codes;
                read_marked_in_pieces(bitmap, summary_words, piece.data(), capacity,
                                      [&](const std::int32_t* first, std::size_t count) {
                                          EXPECT_GT(count, 0U);
                                          EXPECT_LE(count, capacity);
                                          codes.insert(codes.end(), first, first + count);
                                      });
                return codes;
            };
            const std::vector<std::int64_t> expected = sorted_unique(c.marks);
            EXPECT_EQ(read(), expected) << c.what << ", pieces of " << capacity;
            // Reading leaves the marks, so a second reading sees them again.
            EXPECT_EQ(read(), expected) << c.what << ", read again";
            clear_marked(bitmap, summary_words);
            EXPECT_TRUE(is_clear(bitmap)) << c.what;
        }
    }
}

TEST(Bitmap, GathersTheCodesOfSuccessiveWindowsIntoFullPieces) {
    // The marks of every case, spread over three times the positions, read
    // through windows that do not fall on word boundaries; each window is
    // marked at its distance from its first position and taken with that as
    // base, and the pieces run on across the windows.
    for (const std::int64_t window : {std::int64_t{100}, std::int64_t{4096 + 37}}) {
        for (const MarkCase& c : mark_cases()) {
            std::vector<std::int64_t> marks;
            for (const std::int64_t p : c.marks) {
                marks.insert(marks.end(), {p, p + positions, 3 * positions - 1 - p});
            }
            const std::vector<std::int64_t> expected = sorted_unique(marks);
            const std::size_t capacity = 100;
            std::vector<std::int32_t> piece(capacity + 1);
            std::vector<std::int64_t> codes;
            std::vector<std::size_t> sizes;
            auto collect = [&](const std::int32_t* first, std::size_t count) {
                codes.insert(codes.end(), first, first + count);
                sizes.push_back(count);
            };
            PieceReader pieces(piece.data(), capacity, collect);
            Bitmap bitmap;
            const std::size_t summary_words = reserve_bits(bitmap, window);
            for (std::int64_t first = 0; first < 3 * positions; first += window) {
                std::vector<std::int64_t> in_window;
                for (const std::int64_t p : expected) {
                    if (p >= first && p < first + window) {
                        in_window.push_back(p - first);
                    }
                }
                mark_all(bitmap, in_window);
                pieces.take(bitmap, summary_words, static_cast<std::int32_t>(first));
                ASSERT_TRUE(is_clear(bitmap)) << c.what << ", window at " << first;
            }
            pieces.finish();
            EXPECT_EQ(codes, expected) << c.what << ", windows of " << window;
            // A piece goes out only when the next word might not fit.
            for (std::size_t k = 0; k < sizes.size(); ++k) {
                EXPECT_LE(sizes[k], capacity) << c.what;
                if (k + 1 < sizes.size()) {
                    EXPECT_GT(sizes[k], capacity - word_bits) << c.what << ", piece " << k;
                }
            }
        }
    }
}

TEST(Bitmap, BothWaysOfReadingWordsGiveTheSameCodes) {
    // Bit by bit, and sixteen at a time where the processor has the vector
    // instructions; each reads and takes, in pieces of a word and of more.
    using Reader = PieceReader<CollectPiece>;
    using AddWords = void (Reader::*)(Bitmap&, std::size_t, std::int32_t);
    std::vector<std::pair<std::string, std::pair<AddWords, AddWords>>> ways = {
        {"bit by bit", {&Reader::add_words<false>, &Reader::add_words<true>}}};
#if ABELIAN_VECTOR_KERNELS
    if (vector_instructions_available()) {
        ways.push_back(
            {"sixteen at a time", {&Reader::add_words_vector<false>, &Reader::add_words_vector<true>}});
    }
#endif
    for (const auto& [way, add] : ways) {
        for (const MarkCase& c : mark_cases()) {
            for (const std::size_t capacity : {word_bits, std::size_t{100}, std::size_t{4096}}) {
                std::vector<std::int32_t> piece(capacity + 1);
                std::vector<std::int64_t> codes;
                CollectPiece collect = collect_into(codes, capacity);
                Bitmap bitmap;
                const std::size_t summary_words = reserve_bits(bitmap, positions);
                mark_all(bitmap, c.marks);
                const std::vector<std::int64_t> expected = codes_of(c.marks, 7);
                Reader reader(piece.data(), capacity, collect);
                (reader.*add.first)(bitmap, summary_words, 7);
                reader.finish();
                EXPECT_EQ(codes, expected) << way << ", " << c.what << ", read in pieces of " << capacity;
                codes.clear();
                (reader.*add.second)(bitmap, summary_words, 7);
                reader.finish();
                EXPECT_EQ(codes, expected) << way << ", " << c.what << ", taken in pieces of " << capacity;
                EXPECT_TRUE(is_clear(bitmap)) << way << ", " << c.what;
            }
        }
    }
}

/// Marks as whole rows are marked: the bit, and the byte of its word.
void mark_all(ByteSummaryBitmap& bitmap, const std::vector<std::int64_t>& marks) {
    for (const std::int64_t p : marks) {
        bitmap.bits[static_cast<std::size_t>(p / 64)] |= Word{1} << (p % 64);
        bitmap.marked_words[static_cast<std::size_t>(p / 64)] = 1;
    }
}

bool is_clear(const ByteSummaryBitmap& bitmap) {
    return std::all_of(bitmap.bits.begin(), bitmap.bits.end(), [](Word w) { return w == 0; }) &&
           std::all_of(bitmap.marked_words.begin(), bitmap.marked_words.end(),
                       [](std::uint8_t b) { return b == 0; });
}

TEST(ByteSummaryBitmap, ReservesWholeBlocksOfWords) {
    ByteSummaryBitmap bitmap;
    EXPECT_EQ(reserve_bits(bitmap, 1), 1U);
    EXPECT_EQ(reserve_bits(bitmap, 4097), 2U);
    EXPECT_EQ(bitmap.bits.size(), 128U);
    EXPECT_EQ(bitmap.marked_words.size(), 128U);
    EXPECT_TRUE(is_clear(bitmap));
}

TEST(ByteSummaryBitmap, BothWaysOfTakingWordsGiveTheCodesInOrder) {
    // The bytes gathered eight at a time by a product, or 64 at once where
    // the processor has the vector instructions; a marked word left clear,
    // as the part of a row past its word may be, gives no code.
    using Reader = PieceReader<CollectPiece>;
    using TakeBytes = void (Reader::*)(ByteSummaryBitmap&, std::size_t, std::int32_t);
    std::vector<std::pair<std::string, TakeBytes>> ways = {{"eight at a time", &Reader::take_bytes}};
#if ABELIAN_VECTOR_KERNELS
    if (vector_instructions_available()) {
        ways.emplace_back("64 at once", &Reader::take_bytes_vector);
    }
#endif
    for (const auto& [way, take] : ways) {
        for (const MarkCase& c : mark_cases()) {
            for (const std::size_t capacity : {word_bits, std::size_t{4096}}) {
                std::vector<std::int32_t> piece(capacity + 1);
                std::vector<std::int64_t> codes;
                CollectPiece collect = collect_into(codes, capacity);
                ByteSummaryBitmap bitmap;
                const std::size_t blocks = reserve_bits(bitmap, positions);
                mark_all(bitmap, c.marks);
                bitmap.marked_words[100] = 1;
                const std::vector<std::int64_t> expected = codes_of(c.marks, 7);
                Reader reader(piece.data(), capacity, collect);
                (reader.*take)(bitmap, blocks, 7);
                reader.finish();
                EXPECT_EQ(codes, expected) << way << ", " << c.what << ", in pieces of " << capacity;
                EXPECT_TRUE(is_clear(bitmap)) << way << ", " << c.what;
            }
        }
    }
}

} // namespace
} // namespace abelian
