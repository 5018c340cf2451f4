/// @file set_bits.hpp
/// @brief Set bits to codes: the kernels that write base + the position of
///        every set bit of a bitmap's marked words, in increasing order, one
///        per kernel path, and the choice of one per reading of a bitmap.
#pragma once

#include "kernels/kernel_path.hpp"

#include <bit>
#include <cstddef>
#include <cstdint>

namespace abelian {

/// The entries from a word's first code on that any kernel may write for
/// the word: all its codes, and past them up to the 64 that a full word
/// fills. Codes of a word that start at most this many entries before the
/// end of the room therefore fit, whatever the path.
inline constexpr std::size_t word_code_room = 64;

/// Writes base + the positions of the lowest four set bits of `word`,
/// ascending, to `out`, clears them from `word`, and returns the end: four
/// steps without a branch, since most words hold few bits. A position past
/// the last bit is written but not kept, one entry past the end; it is
/// added unsigned, since it may pass the largest code.
inline std::int32_t* write_first_four_codes(std::uint64_t& word, std::int32_t base, std::int32_t* out) {
    for (int k = 0; k < 4; ++k) {
        *out = static_cast<std::int32_t>(static_cast<std::uint32_t>(base) +
                                         static_cast<std::uint32_t>(std::countr_zero(word)));
        out += word != 0 ? 1 : 0;
        word &= word - 1;
    }
    return out;
}

/// Writes base + the position of every set bit of `word`, ascending, to
/// `out` and returns the end: the portable kernel's. Writes one entry past
/// the end of fewer than four codes, and never more than `word_code_room`
/// entries.
inline std::int32_t* write_word_codes(std::uint64_t word, std::int32_t base, std::int32_t* out) {
    out = write_first_four_codes(word, base, out);
    while (word != 0) {
        *out++ = base + std::countr_zero(word);
        word &= word - 1;
    }
    return out;
}

/// How a bitmap's words are named and what reading them leaves. Words come
/// in blocks of 64, and a block's summary has a bit per word that may be
/// non-zero.
enum class SetBitsSource : std::uint8_t {
    /// A summary word per block; words and summaries stay as they are.
    read_words,
    /// A summary word per block; words and summaries are cleared.
    take_words,
    /// A byte per word, 1 when it may be non-zero; words and bytes are
    /// cleared.
    take_bytes,
};

/// One reading of a bitmap, which a kernel may leave part way, when the
/// room for codes runs out, and take up again where it stopped.
struct SetBitsReading {
    std::uint64_t* bits;
    /// The summary words of the blocks, for `read_words` and `take_words`.
    std::uint64_t* summary_words;
    /// The bytes of the words, for `take_bytes`.
    std::uint8_t* marked_words;
    std::size_t blocks;
    /// What the codes add to the positions of the bits.
    std::int32_t base;
    /// The block whose summary is read next.
    std::size_t next_block = 0;
    /// The words of the block before `next_block` still to write, as bits.
    std::uint64_t pending = 0;

    [[nodiscard]] bool done() const { return pending == 0 && next_block == blocks; }
};

/// Writes the codes of the reading's words from where it stands, each word
/// at the end of the codes before it, for as long as a word's codes start
/// at most `room` entries after `out` (none when `room` is negative), and
/// writes nothing past `word_code_room` entries after the start of the
/// last word's codes. Returns the end of the codes; the reading is `done`
/// when no word is left.
using SetBitsKernel = std::int32_t* (*)(SetBitsReading& reading, std::int32_t* out, std::ptrdiff_t room);

/// The kernel of the run's path (`kernel_path()`) for `source`: asked once
/// per reading of a bitmap, called for every piece of it.
[[nodiscard]] SetBitsKernel set_bits_kernel(SetBitsSource source);

/// The path whose set-bits kernels run for `path`: its own, or where the
/// build has none of its own, those of the next plainer path that has them.
[[nodiscard]] KernelPath set_bits_path(KernelPath path);

} // namespace abelian
