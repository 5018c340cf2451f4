/// @file set_bits-inl.hpp
/// @brief The loop of every set-bits kernel over the marked words of a
///        bitmap, around its path's `write_codes` and `block_summary`.

// Included once inside the namespace of each path, after that path's
// `write_codes(word, base, out)` and `block_summary(bytes)`, so that the loop
// is compiled for the path's instructions and takes its steps in: hence no
// include guard. ABELIAN_SET_BITS_TARGET gives the loop the path's
// instructions where no target region around it does. Needs <bit>,
// <cstddef>, <cstdint>, <utility> and "kernels/set_bits.hpp".

/// The `SetBitsKernel` of this path for `source`.
template <SetBitsSource source>
ABELIAN_SET_BITS_TARGET std::int32_t* write_set_bits(SetBitsReading& reading, std::int32_t* const first,
                                                     const std::ptrdiff_t room) {
    // Locals: the stores of codes and words might otherwise make the
    // compiler read the reading again for every word.
    std::uint64_t* const bits = reading.bits;
    std::uint64_t* const summary_words = reading.summary_words;
    std::uint8_t* const marked_words = reading.marked_words;
    const std::size_t blocks = reading.blocks;
    const std::int32_t base = reading.base;
    std::size_t next = reading.next_block;
    std::uint64_t pending = reading.pending;
    std::int32_t* out = first;
    for (;;) {
        const std::size_t first_word = (next - 1) * 64;
        for (; pending != 0; pending &= pending - 1) {
            if (out - first > room) {
                reading.next_block = next;
                reading.pending = pending;
                return out;
            }
            const std::size_t w = first_word + static_cast<std::size_t>(std::countr_zero(pending));
            out = write_codes(bits[w], base + static_cast<std::int32_t>(w * 64), out);
            if constexpr (source != SetBitsSource::read_words) {
                bits[w] = 0;
            }
        }
        if (next == blocks) {
            reading.next_block = next;
            reading.pending = 0;
            return out;
        }
        if constexpr (source == SetBitsSource::take_bytes) {
            pending = block_summary(marked_words + next * 64);
        } else if constexpr (source == SetBitsSource::take_words) {
            pending = std::exchange(summary_words[next], 0);
        } else {
            pending = summary_words[next];
        }
        ++next;
    }
}

/// This path's kernel for `source`.
inline SetBitsKernel set_bits_kernel_for(SetBitsSource source) {
    switch (source) {
        case SetBitsSource::read_words:
            return &write_set_bits<SetBitsSource::read_words>;
        case SetBitsSource::take_words:
            return &write_set_bits<SetBitsSource::take_words>;
        case SetBitsSource::take_bytes:
            return &write_set_bits<SetBitsSource::take_bytes>;
    }
    return &write_set_bits<SetBitsSource::read_words>;
}
