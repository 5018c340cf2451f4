/// @file rank_keys.hpp
/// @brief Ranking keys: a few dozen keys that differ put in increasing
///        order, each moved straight to its rank by the kernel of the run's
///        path; more keys sorted the usual ways.
#pragma once

#include "kernels/kernel_path.hpp"

#include <cstddef>
#include <cstdint>

namespace abelian {

/// Puts keys that differ in increasing order: up to `max_single_rows`, each
/// straight to its rank, the number of keys below it, as the run's path
/// counts them; more as `sort_keys_portable` does.
void sort_keys(std::uint64_t* keys, std::size_t count);

/// Ranks for a few keys that differ, insertion for some more, std::sort
/// beyond.
void sort_keys_portable(std::uint64_t* keys, std::size_t count);

/// The path whose ranking kernel runs for `path`: its own, or where the
/// build has none of its own, that of the next plainer path that has one.
[[nodiscard]] KernelPath rank_keys_path(KernelPath path);

} // namespace abelian
