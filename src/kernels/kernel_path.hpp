/// @file kernel_path.hpp
/// @brief The families of processors that the vector kernels are built for,
///        and the one a run uses: the best that this processor has, unless
///        the environment variable ABELIAN_ISA names another.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace abelian {

/// A set of kernels, one per kernel family, built for one family of
/// processors. Every path computes the same bytes; they differ in speed.
enum class KernelPath : std::uint8_t {
    /// Plain C++ that every processor runs.
    portable,
    /// x86-64 with AVX2 (and the BMI2, FMA, F16C, AES and CLMUL that come
    /// with it on every such processor).
    avx2,
    /// x86-64 with AVX-512 F, BW, VL and DQ.
    avx512,
    /// The same with AVX-512 VBMI and VBMI2, which permute and compress
    /// single bytes.
    avx512vbmi2,
    /// 64-bit ARM with NEON.
    neon,
};

inline constexpr std::array<KernelPath, 5> all_kernel_paths = {
    KernelPath::portable, KernelPath::avx2, KernelPath::avx512, KernelPath::avx512vbmi2, KernelPath::neon};

/// The name that ABELIAN_ISA and the program's version use: "portable",
/// "avx2", "avx512", "avx512vbmi2" or "neon".
[[nodiscard]] std::string_view kernel_path_name(KernelPath path);

/// The instructions a path needs, for people: "AVX-512 F BW VL DQ".
[[nodiscard]] std::string_view kernel_path_instructions(KernelPath path);

/// Whether this build has the path's kernels and this processor (and its
/// operating system) can run them.
[[nodiscard]] bool kernel_path_supported(KernelPath path);

/// The paths that `kernel_path_supported` allows, in the order above.
[[nodiscard]] std::vector<KernelPath> supported_kernel_paths();

/// The fastest supported path.
[[nodiscard]] KernelPath best_kernel_path();

/// The path that the kernels use: chosen once per process, from
/// ABELIAN_ISA when it names a supported path, otherwise the best one. Only
/// `use_kernel_path` changes it afterwards.
[[nodiscard]] KernelPath kernel_path();

/// Why ABELIAN_ISA could not be followed, as one sentence without the
/// program's name; empty when it is unset, empty or followed. The program
/// refuses to run when this is not empty; the library itself then takes the
/// best path.
[[nodiscard]] std::string kernel_path_problem();

/// Makes `path`, which must be supported, the one that the kernels use from
/// now on, and returns the one before: for tests, which run every kernel on
/// every path, and for nothing else that may run at the same time.
KernelPath use_kernel_path(KernelPath path);

} // namespace abelian
