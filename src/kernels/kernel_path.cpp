/// @file kernel_path.cpp
/// @brief Which kernel paths this build has and this processor runs, and the
///        choice of one per process.

#include "kernels/kernel_path.hpp"

#include "common/vector_instructions.hpp"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cstdlib>
#include <iterator>

// Set by the build when the Highway kernels are compiled in.
#ifndef ABELIAN_HIGHWAY_KERNELS
#define ABELIAN_HIGHWAY_KERNELS 0
#endif

namespace abelian {
namespace {

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
/// Clang's builtin cannot ask for F16C, which every processor with AVX2
/// has; GCC's can.
bool has_f16c() {
#if defined(__clang__)
    return true;
#else
    return __builtin_cpu_supports("f16c");
#endif
}
#endif

bool processor_has(KernelPath path) {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    // The compiler's check covers the operating system too: it reports the
    // AVX and AVX-512 instructions only where the system saves their
    // registers.
    __builtin_cpu_init();
    const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
                      __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("fma") && has_f16c() &&
                      __builtin_cpu_supports("aes") && __builtin_cpu_supports("pclmul") &&
                      __builtin_cpu_supports("popcnt");
    const bool avx512 = avx2 && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                        __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512dq");
    switch (path) {
        case KernelPath::portable:
            return true;
        case KernelPath::avx2:
            return avx2;
        case KernelPath::avx512:
            return avx512;
        case KernelPath::avx512vbmi2:
            return avx512 && __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512vbmi2");
        case KernelPath::neon:
            return false;
    }
    return false;
#elif defined(__aarch64__)
    // NEON is part of every 64-bit ARM processor.
    return path == KernelPath::portable || path == KernelPath::neon;
#else
    return path == KernelPath::portable;
#endif
}

constexpr bool hand_written_built = ABELIAN_VECTOR_KERNELS != 0;
constexpr bool highway_built = ABELIAN_HIGHWAY_KERNELS != 0;

/// The paths whose kernels this build holds.
bool built(KernelPath path) {
    switch (path) {
        case KernelPath::portable:
            return true;
        case KernelPath::avx512vbmi2:
            return hand_written_built;
        case KernelPath::avx2:
        case KernelPath::avx512:
        case KernelPath::neon:
            return highway_built;
    }
    return false;
}

struct Choice {
    KernelPath path;
    std::string problem;
};

std::string supported_names() {
    std::string names;
    for (const KernelPath path : supported_kernel_paths()) {
        names += names.empty() ? "" : " ";
        names += kernel_path_name(path);
    }
    return names;
}

Choice choose_from_environment() {
    const char* const asked = std::getenv("ABELIAN_ISA");
    if (asked == nullptr || *asked == '\0') {
        return {best_kernel_path(), {}};
    }
    const std::string_view name(asked);
    for (const KernelPath path : all_kernel_paths) {
        if (kernel_path_name(path) != name) {
            continue;
        }
        if (kernel_path_supported(path)) {
            return {path, {}};
        }
        return {best_kernel_path(), "ABELIAN_ISA=" + std::string(name) + ": this processor cannot run the " +
                                        std::string(name) + " kernels; it can run: " + supported_names()};
    }
    std::string known;
    for (const KernelPath path : all_kernel_paths) {
        known += known.empty() ? "" : " ";
        known += kernel_path_name(path);
    }
    return {best_kernel_path(),
            "ABELIAN_ISA=" + std::string(name) + " is not a kernel path: expected one of " + known};
}

const Choice& environment_choice() {
    static const Choice choice = choose_from_environment();
    return choice;
}

/// The path in use; set from the environment at the first question.
std::atomic<KernelPath>& path_in_use() {
    static std::atomic<KernelPath> path{environment_choice().path};
    return path;
}

} // namespace

std::string_view kernel_path_name(KernelPath path) {
    switch (path) {
        case KernelPath::portable:
            return "portable";
        case KernelPath::avx2:
            return "avx2";
        case KernelPath::avx512:
            return "avx512";
        case KernelPath::avx512vbmi2:
            return "avx512vbmi2";
        case KernelPath::neon:
            return "neon";
    }
    return "unknown";
}

std::string_view kernel_path_instructions(KernelPath path) {
    switch (path) {
        case KernelPath::portable:
            return "no vector instructions";
        case KernelPath::avx2:
            return "AVX2";
        case KernelPath::avx512:
            return "AVX-512 F BW VL DQ";
        case KernelPath::avx512vbmi2:
            return "AVX-512 F BW VL DQ VBMI VBMI2";
        case KernelPath::neon:
            return "NEON";
    }
    return "unknown";
}

bool kernel_path_supported(KernelPath path) {
    return built(path) && processor_has(path);
}

std::vector<KernelPath> supported_kernel_paths() {
    std::vector<KernelPath> paths;
    std::copy_if(all_kernel_paths.begin(), all_kernel_paths.end(), std::back_inserter(paths),
                 kernel_path_supported);
    return paths;
}

KernelPath best_kernel_path() {
    // The paths are listed from the plainest up, within each architecture.
    static const KernelPath best = supported_kernel_paths().back();
    return best;
}

KernelPath kernel_path() {
    return path_in_use().load(std::memory_order_relaxed);
}

std::string kernel_path_problem() {
    return environment_choice().problem;
}

KernelPath use_kernel_path(KernelPath path) {
    assert(kernel_path_supported(path));
    return path_in_use().exchange(path, std::memory_order_relaxed);
}

} // namespace abelian
