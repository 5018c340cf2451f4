// The bitmaps with their summaries: marks in any order come back sorted and
// unique, across word (64) and summary (4096) boundaries, whole or in pieces,
// also gathered from windows read one after another, and a bitmap read by a
// taking reader is left clear. Every reading runs on every kernel path, and
// each path's codes are checked against the definition and against the
// portable path's, on edge words and on random ones, within the room that
// the readers promise.

#include "group/engine/bitmap.hpp"
#include "kernel_paths.hpp"
#include "kernels/set_bits.hpp"
#include "seed.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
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

class BitmapOnEveryPath : public testing::OnEveryKernelPath {};
ABELIAN_ON_EVERY_KERNEL_PATH(BitmapOnEveryPath);

TEST_P(BitmapOnEveryPath, TakesMarksAsCodesWithinTheirSpareEntries) {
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

TEST_P(BitmapOnEveryPath, ReadsMarksInPiecesAndKeepsThemUntilCleared) {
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

TEST_P(BitmapOnEveryPath, GathersTheCodesOfSuccessiveWindowsIntoFullPieces) {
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

TEST_P(BitmapOnEveryPath, ReadsAndTakesTheSameCodesInPiecesOfEverySize) {
    // Read, which leaves the marks, then taken, which clears them, by one
    // reader, in pieces of a word and of more.
    using Reader = PieceReader<CollectPiece>;
    for (const MarkCase& c : mark_cases()) {
        for (const std::size_t capacity : {word_bits, std::size_t{100}, std::size_t{4096}}) {
            std::vector<std::int32_t> piece(capacity);
            std::vector<std::int64_t> codes;
            CollectPiece collect = collect_into(codes, capacity);
            Bitmap bitmap;
            const std::size_t summary_words = reserve_bits(bitmap, positions);
            mark_all(bitmap, c.marks);
            const std::vector<std::int64_t> expected = codes_of(c.marks, 7);
            Reader reader(piece.data(), capacity, collect);
            reader.read(bitmap, summary_words, 7);
            reader.finish();
            EXPECT_EQ(codes, expected) << c.what << ", read in pieces of " << capacity;
            codes.clear();
            reader.take(bitmap, summary_words, 7);
            reader.finish();
            EXPECT_EQ(codes, expected) << c.what << ", taken in pieces of " << capacity;
            EXPECT_TRUE(is_clear(bitmap)) << c.what;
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

class ByteSummaryBitmapOnEveryPath : public testing::OnEveryKernelPath {};
ABELIAN_ON_EVERY_KERNEL_PATH(ByteSummaryBitmapOnEveryPath);

TEST_P(ByteSummaryBitmapOnEveryPath, TakesTheCodesOfMarkedWordsInOrder) {
    // A marked word left clear, as the part of a row past its word may be,
    // gives no code.
    using Reader = PieceReader<CollectPiece>;
    for (const MarkCase& c : mark_cases()) {
        for (const std::size_t capacity : {word_bits, std::size_t{4096}}) {
            std::vector<std::int32_t> piece(capacity);
            std::vector<std::int64_t> codes;
            CollectPiece collect = collect_into(codes, capacity);
            ByteSummaryBitmap bitmap;
            const std::size_t blocks = reserve_bits(bitmap, positions);
            mark_all(bitmap, c.marks);
            bitmap.marked_words[100] = 1;
            const std::vector<std::int64_t> expected = codes_of(c.marks, 7);
            Reader reader(piece.data(), capacity, collect);
            reader.take(bitmap, blocks, 7);
            reader.finish();
            EXPECT_EQ(codes, expected) << c.what << ", in pieces of " << capacity;
            EXPECT_TRUE(is_clear(bitmap)) << c.what;
        }
    }
}

TEST_P(BitmapOnEveryPath, RunsTheSetBitsKernelsOfItsOwnPath) {
    // Every path that this build and processor run has kernels of its own:
    // a path that fell back to a plainer one would test that one twice.
    EXPECT_EQ(set_bits_path(GetParam()), GetParam());
}

/// The words of a bitmap: word w stands for the positions 64 w to 64 w + 63.
using Words = std::vector<Word>;

/// The codes of the set bits of `words`, by definition.
std::vector<std::int64_t> defined_codes(const Words& words, std::int32_t base) {
    std::vector<std::int64_t> codes;
    for (std::size_t w = 0; w < words.size(); ++w) {
        for (std::size_t bit = 0; bit < word_bits; ++bit) {
            if ((words[w] >> bit & 1U) != 0) {
                codes.push_back(std::int64_t{base} + static_cast<std::int64_t>(w * word_bits + bit));
            }
        }
    }
    return codes;
}

/// The ways that the engine reads a bitmap through a set-bits kernel.
enum class Reading { take_codes, read_pieces, take_pieces, take_byte_pieces };
constexpr std::array<Reading, 4> all_readings = {Reading::take_codes, Reading::read_pieces,
                                                 Reading::take_pieces, Reading::take_byte_pieces};

std::string reading_name(Reading reading) {
    switch (reading) {
        case Reading::take_codes:
            return "take_marked_codes";
        case Reading::read_pieces:
            return "pieces read";
        case Reading::take_pieces:
            return "pieces taken";
        case Reading::take_byte_pieces:
            return "pieces taken by bytes";
    }
    return "?";
}

/// Entries after the room a reading is promised, which it must leave as
/// they were: more than a vector of any path writes at once.
constexpr std::size_t guard_entries = 80;
constexpr std::int32_t guard = -7;

bool guards_kept(const std::vector<std::int32_t>& room, std::size_t first) {
    return std::all_of(room.begin() + static_cast<std::ptrdiff_t>(first), room.end(),
                       [](std::int32_t entry) { return entry == guard; });
}

/// `words` put into a bitmap with every one of them marked in the summary,
/// the clear ones too, which a summary allows.
Bitmap bitmap_of(const Words& words) {
    Bitmap bitmap;
    reserve_bits(bitmap, static_cast<std::int64_t>(words.size() * word_bits));
    for (std::size_t w = 0; w < words.size(); ++w) {
        bitmap.bits[w] = words[w];
        bitmap.summary[w / word_bits] |= Word{1} << (w % word_bits);
    }
    return bitmap;
}

/// The codes that `reading` gives for `words` on the path in use, in pieces
/// of `capacity` where it reads in pieces; checks that it keeps within its
/// room and leaves the bitmap as it promises.
std::vector<std::int64_t> read_codes(Reading reading, const Words& words, std::int32_t base,
                                     std::size_t capacity) {
    const std::size_t expected_count = defined_codes(words, base).size();
    const auto summary_words = (words.size() + word_bits - 1) / word_bits;
    std::vector<std::int64_t> codes;
    if (reading == Reading::take_codes) {
        Bitmap bitmap = bitmap_of(words);
        std::vector<std::int32_t> room(expected_count + spare_codes + guard_entries, guard);
        const std::int32_t* end = take_marked_codes(bitmap, summary_words, base, room.data());
        EXPECT_EQ(end, room.data() + expected_count);
        EXPECT_TRUE(guards_kept(room, expected_count + spare_codes)) << "written past the spare entries";
        EXPECT_TRUE(is_clear(bitmap));
        codes.assign(static_cast<const std::int32_t*>(room.data()), end);
        return codes;
    }
    std::vector<std::int32_t> piece(capacity + guard_entries, guard);
    auto collect = [&](const std::int32_t* first, std::size_t count) {
        EXPECT_GT(count, 0U);
        EXPECT_LE(count, capacity);
        codes.insert(codes.end(), first, first + count);
    };
    PieceReader reader(piece.data(), capacity, collect);
    if (reading == Reading::take_byte_pieces) {
        ByteSummaryBitmap bitmap;
        const std::size_t blocks = reserve_bits(bitmap, static_cast<std::int64_t>(words.size() * word_bits));
        std::copy(words.begin(), words.end(), bitmap.bits.begin());
        std::fill_n(bitmap.marked_words.begin(), words.size(), std::uint8_t{1});
        reader.take(bitmap, blocks, base);
        EXPECT_TRUE(is_clear(bitmap));
    } else {
        Bitmap bitmap = bitmap_of(words);
        const Bitmap before = bitmap;
        if (reading == Reading::read_pieces) {
            reader.read(bitmap, summary_words, base);
            EXPECT_EQ(bitmap.bits, before.bits);
            EXPECT_EQ(bitmap.summary, before.summary);
        } else {
            reader.take(bitmap, summary_words, base);
            EXPECT_TRUE(is_clear(bitmap));
        }
    }
    reader.finish();
    EXPECT_TRUE(guards_kept(piece, capacity)) << "written past the piece";
    return codes;
}

/// The base whose codes of `words` end at the largest code, 2^31 - 1.
std::int32_t base_at_the_top(const Words& words) {
    return static_cast<std::int32_t>(std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1 -
                                     static_cast<std::int64_t>(words.size() * word_bits));
}

/// Checks every reading of `words` in pieces of each capacity against the
/// definition and against the portable path.
void check_every_reading(const Words& words, std::int32_t base, const std::vector<std::size_t>& capacities,
                         const std::string& what) {
    const std::vector<std::int64_t> expected = defined_codes(words, base);
    for (const Reading reading : all_readings) {
        for (const std::size_t capacity : capacities) {
            SCOPED_TRACE(what + ", base " + std::to_string(base) + ", " + reading_name(reading) +
                         ", pieces of " + std::to_string(capacity));
            const std::vector<std::int64_t> codes = read_codes(reading, words, base, capacity);
            EXPECT_EQ(codes, expected);
            EXPECT_EQ(codes,
                      testing::on_portable_path([&] { return read_codes(reading, words, base, capacity); }));
            if (reading == Reading::take_codes) {
                break;
            }
        }
    }
}

/// Words at the edges of every kernel: none and all bits, one bit at each
/// position and all but one, sixteen and seventeen bits together at either
/// end or spread out (where one vector of codes ends), and halves.
Words edge_words() {
    Words words = {0,
                   ~Word{0},
                   0xFFFF,
                   0x1'FFFF,
                   Word{0xFFFF} << 48,
                   Word{0x1'FFFF} << 47,
                   0x1111'1111'1111'1111,
                   0x1111'1111'1111'1111 | Word{1} << 63,
                   0xAAAA'AAAA'AAAA'AAAA,
                   0x8000'0000'0000'0001,
                   0xFFFF'FFFF,
                   0xFFFF'FFFF'0000'0000};
    for (std::size_t bit = 0; bit < word_bits; ++bit) {
        words.push_back(Word{1} << bit);
        words.push_back(~(Word{1} << bit));
    }
    return words;
}

TEST_P(BitmapOnEveryPath, EdgeWordsGiveTheirCodesByEveryReading) {
    // All the edge words in a row, over three blocks, and each alone as the
    // first and as the last word of a block, with codes from 0, from 7 and
    // ending at the largest code.
    const Words edges = edge_words();
    for (const std::int32_t base : {0, 7, base_at_the_top(edges)}) {
        check_every_reading(edges, base, {64, 100, 128, 4096}, "the edge words in a row");
    }
    for (std::size_t k = 0; k < edges.size(); ++k) {
        for (const std::size_t at : {std::size_t{0}, word_bits - 1}) {
            Words words(at + 1, 0);
            words[at] = edges[k];
            for (const std::int32_t base : {0, base_at_the_top(words)}) {
                check_every_reading(words, base, {64, 4096},
                                    "edge word " + std::to_string(k) + " as word " + std::to_string(at));
            }
        }
    }
}

TEST_P(BitmapOnEveryPath, PiecesThatEndExactlyAtTheirCapacityStayWithinIt) {
    // Full words into pieces of two words, and 36 codes then a full word
    // into a piece of 100: the last word starts at the last entry it may
    // start at and fills the piece to its end.
    struct Case {
        std::string what;
        Words words;
        std::size_t capacity;
        std::vector<std::size_t> sizes;
    };
    const Word thirty_six = (Word{1} << 36) - 1;
    const std::vector<Case> cases = {
        {"full words, pieces of 128", Words(5, ~Word{0}), 128, {128, 128, 64}},
        {"36 codes and a full word, pieces of 100",
         {thirty_six, ~Word{0}, thirty_six, ~Word{0}},
         100,
         {100, 100}},
        {"full words, pieces of 64", Words(3, ~Word{0}), 64, {64, 64, 64}},
    };
    for (const Case& c : cases) {
        for (const Reading reading :
             {Reading::read_pieces, Reading::take_pieces, Reading::take_byte_pieces}) {
            SCOPED_TRACE(c.what + ", " + reading_name(reading));
            std::vector<std::int32_t> piece(c.capacity + guard_entries, guard);
            std::vector<std::size_t> sizes;
            std::vector<std::int64_t> codes;
            auto collect = [&](const std::int32_t* first, std::size_t count) {
                sizes.push_back(count);
                codes.insert(codes.end(), first, first + count);
                EXPECT_TRUE(guards_kept(piece, c.capacity)) << "written past the piece";
            };
            PieceReader reader(piece.data(), c.capacity, collect);
            Bitmap bitmap = bitmap_of(c.words);
            ByteSummaryBitmap bytes;
            const std::size_t blocks =
                reserve_bits(bytes, static_cast<std::int64_t>(c.words.size() * word_bits));
            std::copy(c.words.begin(), c.words.end(), bytes.bits.begin());
            std::fill_n(bytes.marked_words.begin(), c.words.size(), std::uint8_t{1});
            if (reading == Reading::read_pieces) {
                reader.read(bitmap, 1, 0);
            } else if (reading == Reading::take_pieces) {
                reader.take(bitmap, 1, 0);
            } else {
                reader.take(bytes, blocks, 0);
            }
            reader.finish();
            EXPECT_EQ(sizes, c.sizes);
            EXPECT_EQ(codes, defined_codes(c.words, 0));
        }
    }
}

/// A word of a random density: none, a few bits, sparse, half, dense, or
/// all, as bitmaps of sets hold them.
Word random_word(std::mt19937_64& random) {
    const Word bits = random();
    switch (random() % 8) {
        case 0:
            return 0;
        case 1:
            return Word{1} << (random() % word_bits);
        case 2:
            return (Word{1} << (random() % word_bits)) | (Word{1} << (random() % word_bits)) |
                   (Word{1} << (random() % word_bits));
        case 3:
            return bits & random() & random();
        case 4:
            return bits;
        case 5:
            return bits | random() | random();
        case 6:
            return ~Word{0};
        default:
            // A run of bits, as a row's codes make.
            return (bits >> (random() % word_bits)) << (random() % word_bits);
    }
}

TEST_P(BitmapOnEveryPath, RandomWordsGiveTheCodesOfThePortablePath) {
    const std::uint32_t seed = testing::sample_seed();
    SCOPED_TRACE(testing::replay_note(seed));
    std::mt19937_64 random(seed);
    for (int sample = 0; sample < 40; ++sample) {
        Words words(1 + random() % 300);
        for (Word& word : words) {
            word = random_word(random);
        }
        const auto top = static_cast<std::uint64_t>(base_at_the_top(words));
        const auto base = static_cast<std::int32_t>(sample % 4 == 0 ? top : random() % (top + 1));
        check_every_reading(words, base, {64 + random() % 200, 4096}, "sample " + std::to_string(sample));
    }
}

} // namespace
} // namespace abelian
