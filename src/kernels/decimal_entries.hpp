/// @file decimal_entries.hpp
/// @brief The kernels that write the entries of a list in decimal, a batch
///        at a time, one per kernel path, and the one call that picks the
///        path's kernel.
#pragma once

#include <cstddef>
#include <cstdint>

namespace abelian {

/// How the entries of a list are separated: ", " in the report's bracket
/// form, "," in compact JSON.
enum class Separator { spaced, compact };

/// Bytes of output that every entry may take: the separator, ten digits,
/// and four bytes of the kernels' wide stores.
inline constexpr std::size_t entry_room = 2 + 10 + 4;
/// Bytes that a kernel may store past the end of the text it returns.
inline constexpr std::size_t batch_slack = 64;

/// Entries of a list in bulk: for every k < count, the separator and
/// base + values[k] (modulo 2^32) in decimal, one after another, and the
/// end. `out` needs `count * entry_room + batch_slack` bytes; the kernels
/// may store anything in that room past the end that they return, but
/// never more than `batch_slack` bytes past it. Every path writes the same
/// text; this one calls the kernel of the path in use (`kernel_path()`).
char* write_entries(char* out, std::uint32_t base, const std::uint32_t* values, std::size_t count,
                    Separator separator);

/// The entries with the instructions that every processor has: the kernel
/// of the portable path, and of any entry too long for a vector kernel.
char* write_entries_portable(char* out, std::uint32_t base, const std::uint32_t* values, std::size_t count,
                             Separator separator);

/// The hand-written kernel of the avx512 path, eight entries at a time
/// where every entry has at most 8 characters, otherwise the portable
/// kernel. Only where `kernel_path_supported(KernelPath::avx512)`.
char* write_entries_avx512(char* out, std::uint32_t base, const std::uint32_t* values, std::size_t count,
                           Separator separator);

/// The hand-written kernel of the avx512vbmi2 path, eight entries at a time
/// where every entry has at most 8 characters, otherwise the portable
/// kernel. Only where `kernel_path_supported(KernelPath::avx512vbmi2)`.
char* write_entries_vbmi2(char* out, std::uint32_t base, const std::uint32_t* values, std::size_t count,
                          Separator separator);

} // namespace abelian
