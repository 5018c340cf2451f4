/// @file bit_positions.hpp
/// @brief The positions of the set bits of every byte, in increasing order:
///        the table of the kernels that turn bits into positions a byte at
///        a time, where the processor cannot compress bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace abelian {

/// The positions of the set bits of one byte, then zeros to fill eight.
struct BytePositions {
    alignas(8) std::array<std::uint8_t, 8> positions;
};

/// 2 KiB, a row of eight bytes per byte value.
inline constexpr std::array<BytePositions, 256> byte_positions = [] {
    std::array<BytePositions, 256> table{};
    for (unsigned byte = 0; byte < 256; ++byte) {
        std::size_t count = 0;
        for (std::uint8_t bit = 0; bit < 8; ++bit) {
            if ((byte >> bit & 1U) != 0) {
                table[byte].positions[count++] = bit;
            }
        }
    }
    return table;
}();

} // namespace abelian
