// The choice of a kernel path: every processor runs the portable path, the
// best path is one that it runs, and ABELIAN_ISA forces a path for a whole
// run of the program, or ends it with status 2 when this processor cannot
// run that path.

#include "kernels/kernel_path.hpp"
#include "process.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace abelian {
namespace {

using testing::ProcessOptions;
using testing::ProcessResult;
using testing::run_process;

const std::string program = ABELIAN_SETS_PATH;

/// Sets ABELIAN_ISA for the children started while it lives.
class ForcedPath {
public:
    explicit ForcedPath(const std::string& name) { ::setenv("ABELIAN_ISA", name.c_str(), 1); }
    ForcedPath(const ForcedPath&) = delete;
    ForcedPath& operator=(const ForcedPath&) = delete;
    ForcedPath(ForcedPath&&) = delete;
    ForcedPath& operator=(ForcedPath&&) = delete;
    ~ForcedPath() { ::unsetenv("ABELIAN_ISA"); }
};

ProcessResult run_forced(const std::string& name, std::vector<std::string> arguments) {
    const ForcedPath forced(name);
    ProcessOptions options;
    options.arguments = std::move(arguments);
    return run_process(program, options);
}

TEST(KernelPath, EveryProcessorRunsThePortablePathAndTheBestIsOneItRuns) {
    const std::vector<KernelPath> supported = supported_kernel_paths();
    ASSERT_FALSE(supported.empty());
    EXPECT_EQ(supported.front(), KernelPath::portable);
    EXPECT_TRUE(kernel_path_supported(best_kernel_path()));
    EXPECT_EQ(best_kernel_path(), supported.back());
    // The x86-64 paths and the ARM path never run on the same processor.
    EXPECT_FALSE(kernel_path_supported(KernelPath::neon) && kernel_path_supported(KernelPath::avx2));
}

TEST(KernelPath, TestsSwitchThePathInUse) {
    const KernelPath before = kernel_path();
    for (const KernelPath path : supported_kernel_paths()) {
        use_kernel_path(path);
        EXPECT_EQ(kernel_path(), path);
    }
    use_kernel_path(before);
    EXPECT_EQ(kernel_path(), before);
}

TEST(KernelPath, TheEnvironmentForcesEverySupportedPathForARun) {
    for (const KernelPath path : supported_kernel_paths()) {
        const std::string name(kernel_path_name(path));
        const ProcessResult result = run_forced(name, {"--version"});
        EXPECT_EQ(result.status, 0) << name << ": " << result.err;
        EXPECT_NE(result.out.find("\nkernels: " + name + " ("), std::string::npos) << result.out;
        // The same bytes on every path.
        const ProcessResult report = run_forced(name, {"-j", "2", "2", "3000"});
        const ProcessResult plain = run_forced("", {"-j", "2", "2", "3000"});
        EXPECT_EQ(report.status, 0) << name;
        EXPECT_EQ(report.out, plain.out) << name;
    }
}

TEST(KernelPath, APathThisProcessorCannotRunEndsTheRunWithStatus2) {
    std::string runnable;
    for (const KernelPath path : supported_kernel_paths()) {
        if (!runnable.empty()) {
            runnable += ' ';
        }
        runnable += kernel_path_name(path);
    }
    std::vector<std::string> refused = {"sse9", "AVX2", "portable ", "avx512vbmi2x"};
    for (const KernelPath path : all_kernel_paths) {
        if (!kernel_path_supported(path)) {
            refused.emplace_back(kernel_path_name(path));
        }
    }
    for (const std::string& name : refused) {
        for (const std::vector<std::string>& arguments :
             std::vector<std::vector<std::string>>{{"2", "20"}, {"--version"}, {}}) {
            const ProcessResult result = run_forced(name, arguments);
            EXPECT_EQ(result.status, 2) << name;
            EXPECT_EQ(result.out, "") << name;
            // One line that names the variable and, for a path that exists,
            // the paths this processor runs.
            EXPECT_EQ(result.err.rfind("abelian-sets: ABELIAN_ISA=" + name, 0), 0U) << result.err;
            EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
            const bool known = name == "neon" || name == "avx2" || name == "avx512" || name == "avx512vbmi2";
            if (known) {
                EXPECT_NE(result.err.find("it can run: " + runnable + "\n"), std::string::npos) << result.err;
            }
        }
    }
}

} // namespace
} // namespace abelian
