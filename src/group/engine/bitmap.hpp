/// @file bitmap.hpp
/// @brief A bitmap with a summary of its non-zero words: marks set in any
///        order, read back in increasing order, whole or in pieces.
#pragma once

#include "common/vector_instructions.hpp"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>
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

/// The marked words among the 64 whose bytes start at `bytes`, as a bit
/// per word, and clears those bytes.
inline Word take_block_summary(std::uint8_t* bytes) {
    Word summary = 0;
    for (std::size_t k = 0; k < word_bits; k += 8) {
        std::uint64_t eight = 0;
        std::memcpy(&eight, bytes + k, sizeof eight);
        // Bytes of 0 or 1: the product adds each, at its own bit, into the
        // top byte, without carries.
        summary |= (eight * 0x0102'0408'1020'4080) >> 56 << k;
    }
    if (summary != 0) {
        std::fill_n(bytes, word_bits, std::uint8_t{0});
    }
    return summary;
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

/// Writes base + the position of every set bit of `word`, ascending, to
/// `out` and returns the end. Writes one entry past the end, so `out` needs
/// room for 65 entries.
inline std::int32_t* write_word_codes(Word word, std::int32_t base, std::int32_t* out) {
    // Four positions without a branch, since most words hold few bits; a
    // position past the last bit is written but not kept.
    for (int k = 0; k < 4; ++k) {
        *out = base + std::countr_zero(word);
        out += word != 0 ? 1 : 0;
        word &= word - 1;
    }
    while (word != 0) {
        *out++ = base + std::countr_zero(word);
        word &= word - 1;
    }
    return out;
}

#if ABELIAN_VECTOR_KERNELS

// GCC 12 takes the undefined vectors that its AVX-512 broadcasts start from
// for uninitialised values (GCC bug 105593).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

/// What `write_word_codes` writes, without a branch per bit: the bytes 0 to
/// 63 compressed by the word are the positions of its set bits, in order,
/// which are widened and moved by `base` sixteen at a time. Writes sixteen
/// entries for a word of up to sixteen bits and 64 for any other, so `out`
/// needs room for 64 entries.
ABELIAN_VECTOR_TARGET inline std::int32_t* write_word_codes_vector(Word word, std::int32_t base,
                                                                   std::int32_t* out) {
    const __m512i bytes = _mm512_set_epi64(
        0x3F3E'3D3C'3B3A'3938, 0x3736'3534'3332'3130, 0x2F2E'2D2C'2B2A'2928, 0x2726'2524'2322'2120,
        0x1F1E'1D1C'1B1A'1918, 0x1716'1514'1312'1110, 0x0F0E'0D0C'0B0A'0908, 0x0706'0504'0302'0100);
    const __m512i positions = _mm512_maskz_compress_epi8(_cvtu64_mask64(word), bytes);
    const __m512i offset = _mm512_set1_epi32(base);
    const auto count = static_cast<std::size_t>(_mm_popcnt_u64(word));
    _mm512_storeu_si512(out,
                        _mm512_add_epi32(_mm512_cvtepu8_epi32(_mm512_castsi512_si128(positions)), offset));
    if (count > 16) [[unlikely]] {
        _mm512_storeu_si512(
            out + 16,
            _mm512_add_epi32(_mm512_cvtepu8_epi32(_mm512_extracti32x4_epi32(positions, 1)), offset));
        _mm512_storeu_si512(
            out + 32,
            _mm512_add_epi32(_mm512_cvtepu8_epi32(_mm512_extracti32x4_epi32(positions, 2)), offset));
        _mm512_storeu_si512(
            out + 48,
            _mm512_add_epi32(_mm512_cvtepu8_epi32(_mm512_extracti32x4_epi32(positions, 3)), offset));
    }
    return out + count;
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

#endif

/// Entries past the last code that `take_marked_codes` may write.
inline constexpr std::size_t spare_codes = word_bits;

#if ABELIAN_VECTOR_KERNELS
/// `take_marked_codes` through `write_word_codes_vector`.
ABELIAN_VECTOR_TARGET inline std::int32_t* take_marked_codes_vector(Bitmap& bitmap, std::size_t summary_words,
                                                                    std::int32_t base, std::int32_t* out) {
    Word* const bits = bitmap.bits.data();
    Word* const summary = bitmap.summary.data();
    for (std::size_t s = 0; s < summary_words; ++s) {
        for (Word nonzero = std::exchange(summary[s], 0); nonzero != 0; nonzero &= nonzero - 1) {
            const std::size_t w = s * word_bits + static_cast<std::size_t>(std::countr_zero(nonzero));
            out = write_word_codes_vector(bits[w], base + static_cast<std::int32_t>(w * word_bits), out);
            bits[w] = 0;
        }
    }
    return out;
}
#endif

/// Writes base + the position of every set bit in increasing order to `out`
/// and clears the bitmap; writes up to `spare_codes` entries past the last
/// bit, so `out` needs that room. Returns the end.
inline std::int32_t* take_marked_codes(Bitmap& bitmap, std::size_t summary_words, std::int32_t base,
                                       std::int32_t* out) {
    assert(summary_words <= bitmap.summary.size());
#if ABELIAN_VECTOR_KERNELS
    if (vector_instructions_available()) {
        return take_marked_codes_vector(bitmap, summary_words, base, out);
    }
#endif
    take_marked_words(bitmap, summary_words, [base, &out](std::int64_t position, Word word) {
        out = write_word_codes(word, base + static_cast<std::int32_t>(position), out);
    });
    return out;
}

/// Summary word s of a `Bitmap`, cleared when `clear`.
template <bool clear>
struct SummaryWords {
    Word* summary;

    Word operator()(std::size_t s) const {
        const Word word = summary[s];
        if constexpr (clear) {
            summary[s] = 0;
        }
        return word;
    }
};

/// Summary word s of a `ByteSummaryBitmap`, its bytes cleared.
struct ByteSummaries {
    std::uint8_t* bytes;

    Word operator()(std::size_t s) const { return take_block_summary(bytes + s * word_bits); }
};

#if ABELIAN_VECTOR_KERNELS
/// The same, the 64 bytes tested at once.
struct ByteSummariesVector {
    std::uint8_t* bytes;

    ABELIAN_VECTOR_TARGET Word operator()(std::size_t s) const {
        std::uint8_t* const block = bytes + s * word_bits;
        const __m512i marks = _mm512_loadu_si512(block);
        const Word summary = _cvtmask64_u64(_mm512_test_epi8_mask(marks, marks));
        if (summary != 0) {
            _mm512_storeu_si512(block, _mm512_setzero_si512());
        }
        return summary;
    }
};
#endif

/// Hands out base + the positions of set bits, in increasing order, in
/// pieces of at most `capacity` codes written into `piece`, which has room
/// for capacity + 1 entries (the spare one for `write_word_codes`). The bits
/// may come from one reading of a bitmap or from several windows in turn,
/// each with a larger base than the last: a piece gathers codes across
/// windows and goes out when the next word might not fit, or at `finish`.
template <typename Visit>
class PieceReader {
public:
    PieceReader(std::int32_t* piece, std::size_t capacity, Visit& visit)
        : piece_(piece), out_(piece), last_start_(piece + (capacity - word_bits)), visit_(visit) {
        assert(capacity >= word_bits);
    }

    /// Adds the set bits of the first `summary_words` * 4096 positions and
    /// leaves them set.
    void read(const Bitmap& bitmap, std::size_t summary_words, std::int32_t base) {
        assert(summary_words <= bitmap.summary.size());
        // The words are only read.
        auto& words = const_cast<Bitmap&>(bitmap);
#if ABELIAN_VECTOR_KERNELS
        if (vector_instructions_available()) {
            add_words_vector<false>(words, summary_words, base);
            return;
        }
#endif
        add_words<false>(words, summary_words, base);
    }

    /// The same, clearing them.
    void take(Bitmap& bitmap, std::size_t summary_words, std::int32_t base) {
        assert(summary_words <= bitmap.summary.size());
#if ABELIAN_VECTOR_KERNELS
        if (vector_instructions_available()) {
            add_words_vector<true>(bitmap, summary_words, base);
            return;
        }
#endif
        add_words<true>(bitmap, summary_words, base);
    }

    /// Adds the set bits of the first `blocks` * 4096 positions of a bitmap
    /// with a byte per word, and clears them.
    void take(ByteSummaryBitmap& bitmap, std::size_t blocks, std::int32_t base) {
        assert(blocks * word_bits <= bitmap.marked_words.size());
#if ABELIAN_VECTOR_KERNELS
        if (vector_instructions_available()) {
            take_bytes_vector(bitmap, blocks, base);
            return;
        }
#endif
        take_bytes(bitmap, blocks, base);
    }

    /// The same through `write_word_codes`.
    void take_bytes(ByteSummaryBitmap& bitmap, std::size_t blocks, std::int32_t base) {
        add_blocks<true>(bitmap.bits.data(), blocks, base, ByteSummaries{bitmap.marked_words.data()});
    }

    /// Both of the above, each word through `write_word_codes`.
    template <bool clear>
    void add_words(Bitmap& bitmap, std::size_t summary_words, std::int32_t base) {
        add_blocks<clear>(bitmap.bits.data(), summary_words, base,
                          SummaryWords<clear>{bitmap.summary.data()});
    }

#if ABELIAN_VECTOR_KERNELS
    /// The same through `write_word_codes_vector`: loops of their own,
    /// since only a function built for the vector instructions may take it
    /// in.
    template <bool clear>
    ABELIAN_VECTOR_TARGET void add_words_vector(Bitmap& bitmap, std::size_t summary_words,
                                                std::int32_t base) {
        add_blocks_vector<clear>(bitmap.bits.data(), summary_words, base,
                                 SummaryWords<clear>{bitmap.summary.data()});
    }

    ABELIAN_VECTOR_TARGET void take_bytes_vector(ByteSummaryBitmap& bitmap, std::size_t blocks,
                                                 std::int32_t base) {
        add_blocks_vector<true>(bitmap.bits.data(), blocks, base,
                                ByteSummariesVector{bitmap.marked_words.data()});
    }
#endif

    /// Hands out the last piece.
    void finish() {
        if (out_ != piece_) {
            visit_(static_cast<const std::int32_t*>(piece_), static_cast<std::size_t>(out_ - piece_));
            out_ = piece_;
        }
    }

private:
    /// The words of `blocks` blocks of 64 whose summary word `summary(s)`
    /// names, in order. The piece's end is kept in a local: the vector
    /// stores might otherwise make the compiler read it again for every
    /// word.
    template <bool clear, typename Summary>
    void add_blocks(Word* bits, std::size_t blocks, std::int32_t base, Summary summary) {
        const std::int32_t* const last_start = last_start_;
        std::int32_t* out = out_;
        for (std::size_t s = 0; s < blocks; ++s) {
            for (Word nonzero = summary(s); nonzero != 0; nonzero &= nonzero - 1) {
                const std::size_t w = s * word_bits + static_cast<std::size_t>(std::countr_zero(nonzero));
                if (out > last_start) {
                    out_ = out;
                    finish();
                    out = out_;
                }
                out = write_word_codes(bits[w], base + static_cast<std::int32_t>(w * word_bits), out);
                if constexpr (clear) {
                    bits[w] = 0;
                }
            }
        }
        out_ = out;
    }

#if ABELIAN_VECTOR_KERNELS
    template <bool clear, typename Summary>
    ABELIAN_VECTOR_TARGET void add_blocks_vector(Word* bits, std::size_t blocks, std::int32_t base,
                                                 Summary summary) {
        const std::int32_t* const last_start = last_start_;
        std::int32_t* out = out_;
        for (std::size_t s = 0; s < blocks; ++s) {
            for (Word nonzero = summary(s); nonzero != 0; nonzero &= nonzero - 1) {
                const std::size_t w = s * word_bits + static_cast<std::size_t>(std::countr_zero(nonzero));
                if (out > last_start) {
                    out_ = out;
                    finish();
                    out = out_;
                }
                out = write_word_codes_vector(bits[w], base + static_cast<std::int32_t>(w * word_bits), out);
                if constexpr (clear) {
                    bits[w] = 0;
                }
            }
        }
        out_ = out;
    }
#endif

    std::int32_t* piece_;
    std::int32_t* out_;
    const std::int32_t* last_start_;
    Visit& visit_;
};

/// Calls `visit(codes, count)` with the set bits in increasing order, at
/// most `capacity` at a time, written into `piece`, which has room for
/// capacity + 1 entries. Leaves the bitmap as it is.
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
