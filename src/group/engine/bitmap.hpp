/// @file bitmap.hpp
/// @brief A bitmap with a summary of its non-zero words: marks set in any
///        order, read back in increasing order, whole or in pieces.
#pragma once

#include "kernels/set_bits.hpp"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace abelian {

using Word = std::uint64_t;
inline constexpr std::size_t word_bits = 64;

/// A bitmap over positions 0, 1, ... and its summary, whose bit w is set
/// when word w of the bitmap may be non-zero. Both are clear between uses:
/// every reader below either clears what it reads or leaves it to
/// `clear_marked`.
struct Bitmap {
    std::vector<Word> bits;
    std::vector<Word> summary;
};

/// Grows `bitmap` to at least `positions` bits, new words clear; returns the
/// number of summary words that cover those positions.
inline std::size_t reserve_bits(Bitmap& bitmap, std::int64_t positions) {
    assert(positions >= 0);
    const auto words = static_cast<std::size_t>((positions + 63) / 64);
    const std::size_t summary_words = (words + word_bits - 1) / word_bits;
    if (bitmap.bits.size() < words) {
        bitmap.bits.resize(words, 0);
        bitmap.summary.resize(summary_words, 0);
    }
    return summary_words;
}

/// A bitmap whose summary is a byte per word, 1 when the word may be
/// non-zero. A mark stores its byte without reading it, where setting a
/// summary bit reads and writes a word that every later mark into the same
/// 4,096 positions then waits for: marks scattered one per word pay that
/// wait in full. The bytes of 64 words are read as one summary word.
struct ByteSummaryBitmap {
    std::vector<Word> bits;
    std::vector<std::uint8_t> marked_words;
};

/// Grows `bitmap` to at least `positions` bits, in whole blocks of 64
/// words, new words clear; returns the number of blocks that cover them.
inline std::size_t reserve_bits(ByteSummaryBitmap& bitmap, std::int64_t positions) {
    assert(positions >= 0);
    const auto words = static_cast<std::size_t>((positions + 63) / 64);
    const std::size_t blocks = (words + word_bits - 1) / word_bits;
    if (bitmap.bits.size() < blocks * word_bits) {
        bitmap.bits.resize(blocks * word_bits, 0);
        bitmap.marked_words.resize(blocks * word_bits, 0);
    }
    return blocks;
}

/// Sets bits in a bitmap and in its summary. Marks are gathered in registers
/// while they fall into the same word, so that a run of marks is not a chain
/// of read-modify-writes of one memory word. Marks may come in any order;
/// `finish` must follow the last one.
class Marker {
public:
    explicit Marker(Bitmap& bitmap) : bits_(bitmap.bits.data()), summary_(bitmap.summary.data()) {}
    Marker(const Marker&) = delete;
    Marker& operator=(const Marker&) = delete;
    ~Marker() = default;

    void mark(std::int64_t position) {
        assert(position >= 0);
        const auto p = static_cast<std::uint64_t>(position);
        const std::uint64_t word = p / word_bits;
        if (word != word_) {
            flush_word();
            word_ = word;
        }
        pending_ |= Word{1} << (p % word_bits);
    }

    /// Writes out the marks still held in registers.
    void finish() {
        flush_word();
        summary_[summary_word_] |= summary_pending_;
        summary_pending_ = 0;
    }

private:
    void flush_word() {
        if (pending_ == 0) {
            return;
        }
        bits_[word_] |= pending_;
        pending_ = 0;
        const std::uint64_t summary_word = word_ / word_bits;
        if (summary_word != summary_word_) {
            summary_[summary_word_] |= summary_pending_;
            summary_pending_ = 0;
            summary_word_ = summary_word;
        }
        summary_pending_ |= Word{1} << (word_ % word_bits);
    }

    Word* bits_;
    Word* summary_;
    std::uint64_t word_ = 0;
    Word pending_ = 0;
    std::uint64_t summary_word_ = 0;
    Word summary_pending_ = 0;
};

/// Calls `visit(base, word)` for every non-zero word among the first
/// `summary_words` * 4096 positions, in increasing order, and clears the
/// words and the summary; the word's bits stand for the positions base + 0
/// ... base + 63.
template <typename Visit>
void take_marked_words(Bitmap& bitmap, std::size_t summary_words, Visit&& visit) {
    assert(summary_words <= bitmap.summary.size());
    Word* const bits = bitmap.bits.data();
    Word* const summary = bitmap.summary.data();
    for (std::size_t s = 0; s < summary_words; ++s) {
        Word nonzero = summary[s];
        summary[s] = 0;
        while (nonzero != 0) {
            const std::size_t w = s * word_bits + static_cast<std::size_t>(std::countr_zero(nonzero));
            nonzero &= nonzero - 1;
            visit(static_cast<std::int64_t>(w * word_bits), bits[w]);
            bits[w] = 0;
        }
    }
}

/// Calls `visit(position)` for every set bit in increasing order and clears
/// the bitmap.
template <typename Visit>
void take_marked(Bitmap& bitmap, std::size_t summary_words, Visit&& visit) {
    take_marked_words(bitmap, summary_words, [&visit](std::int64_t base, Word word) {
        while (word != 0) {
            visit(base + std::countr_zero(word));
            word &= word - 1;
        }
    });
}

/// Entries past the last code that `take_marked_codes` may write.
inline constexpr std::size_t spare_codes = word_code_room;

/// Writes base + the position of every set bit in increasing order to `out`
/// and clears the bitmap; writes up to `spare_codes` entries past the last
/// bit, so `out` needs that room. Returns the end.
inline std::int32_t* take_marked_codes(Bitmap& bitmap, std::size_t summary_words, std::int32_t base,
                                       std::int32_t* out) {
    assert(summary_words <= bitmap.summary.size());
    SetBitsReading reading{bitmap.bits.data(), bitmap.summary.data(), nullptr, summary_words, base};
    return set_bits_kernel(SetBitsSource::take_words)(reading, out,
                                                      std::numeric_limits<std::ptrdiff_t>::max());
}

/// Hands out base + the positions of set bits, in increasing order, in
/// pieces of at most `capacity` codes written into `piece`, which has room
/// for `capacity` entries: a word goes into a piece only while its codes
/// start at least `word_code_room` entries before the end. The bits may
/// come from one reading of a bitmap or from several windows in turn, each
/// with a larger base than the last: a piece gathers codes across windows
/// and goes out when the next word might not fit, or at `finish`. Each
/// reading asks once for the kernel of the run's path.
template <typename Visit>
class PieceReader {
public:
    PieceReader(std::int32_t* piece, std::size_t capacity, Visit& visit)
        : piece_(piece), out_(piece), last_start_(piece + (capacity - word_code_room)), visit_(visit) {
        assert(capacity >= word_code_room);
    }

    /// Adds the set bits of the first `summary_words` * 4096 positions and
    /// leaves them set.
    void read(const Bitmap& bitmap, std::size_t summary_words, std::int32_t base) {
        assert(summary_words <= bitmap.summary.size());
        // The words are only read.
        auto& words = const_cast<Bitmap&>(bitmap);
        add(SetBitsSource::read_words,
            {words.bits.data(), words.summary.data(), nullptr, summary_words, base});
    }

    /// The same, clearing them.
    void take(Bitmap& bitmap, std::size_t summary_words, std::int32_t base) {
        assert(summary_words <= bitmap.summary.size());
        add(SetBitsSource::take_words,
            {bitmap.bits.data(), bitmap.summary.data(), nullptr, summary_words, base});
    }

    /// Adds the set bits of the first `blocks` * 4096 positions of a bitmap
    /// with a byte per word, and clears them.
    void take(ByteSummaryBitmap& bitmap, std::size_t blocks, std::int32_t base) {
        assert(blocks * word_bits <= bitmap.marked_words.size());
        add(SetBitsSource::take_bytes,
            {bitmap.bits.data(), nullptr, bitmap.marked_words.data(), blocks, base});
    }

    /// Hands out the last piece.
    void finish() {
        if (out_ != piece_) {
            visit_(static_cast<const std::int32_t*>(piece_), static_cast<std::size_t>(out_ - piece_));
            out_ = piece_;
        }
    }

private:
    /// The words of one reading, through the kernel until the piece is
    /// full, then again into the next.
    void add(SetBitsSource source, SetBitsReading reading) {
        const SetBitsKernel kernel = set_bits_kernel(source);
        for (;;) {
            out_ = kernel(reading, out_, last_start_ - out_);
            if (reading.done()) {
                return;
            }
            finish();
        }
    }

    std::int32_t* piece_;
    std::int32_t* out_;
    const std::int32_t* last_start_;
    Visit& visit_;
};

/// Calls `visit(codes, count)` with the set bits in increasing order, at
/// most `capacity` at a time, written into `piece`, which has room for
/// `capacity` entries. Leaves the bitmap as it is.
template <typename Visit>
void read_marked_in_pieces(const Bitmap& bitmap, std::size_t summary_words, std::int32_t* piece,
                           std::size_t capacity, Visit&& visit) {
    PieceReader<Visit> reader(piece, capacity, visit);
    reader.read(bitmap, summary_words, 0);
    reader.finish();
}

/// Clears every word that the summary names, and the summary.
inline void clear_marked(Bitmap& bitmap, std::size_t summary_words) {
    take_marked_words(bitmap, summary_words, [](std::int64_t, Word) {});
}

/// Clears the whole bitmap, whatever its summary says.
inline void clear_all(Bitmap& bitmap) {
    std::fill(bitmap.bits.begin(), bitmap.bits.end(), 0);
    std::fill(bitmap.summary.begin(), bitmap.summary.end(), 0);
}

/// Clears the whole bitmap and its bytes.
inline void clear_all(ByteSummaryBitmap& bitmap) {
    std::fill(bitmap.bits.begin(), bitmap.bits.end(), 0);
    std::fill(bitmap.marked_words.begin(), bitmap.marked_words.end(), 0);
}

} // namespace abelian
