// Tests that run once on every kernel path: a value-parameterized fixture
// whose test makes its path the one in use while it runs, or is skipped,
// with the reason, where this processor or build cannot run that path.
#pragma once

#include "kernels/kernel_path.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>

namespace abelian {

/// A path as GoogleTest prints a test's parameter: by its name.
inline void PrintTo(KernelPath path, std::ostream* out) {
    *out << kernel_path_name(path);
}

} // namespace abelian

namespace abelian::testing {

class OnEveryKernelPath : public ::testing::TestWithParam<KernelPath> {
protected:
    void SetUp() override {
        if (!kernel_path_supported(GetParam())) {
            GTEST_SKIP() << "this processor cannot run the " << kernel_path_name(GetParam()) << " kernels";
        }
        before_ = use_kernel_path(GetParam());
        switched_ = true;
    }

    void TearDown() override {
        if (switched_) {
            use_kernel_path(before_);
        }
    }

private:
    KernelPath before_ = KernelPath::portable;
    bool switched_ = false;
};

/// What `compute` gives on the portable path, for comparison; the path in
/// use before is back in use afterwards.
template <typename Compute>
auto on_portable_path(Compute&& compute) {
    const KernelPath before = use_kernel_path(KernelPath::portable);
    auto result = std::forward<Compute>(compute)();
    use_kernel_path(before);
    return result;
}

/// The test's name for a path: its name for ABELIAN_ISA.
inline std::string kernel_path_test_name(const ::testing::TestParamInfo<KernelPath>& info) {
    return std::string(kernel_path_name(info.param));
}

} // namespace abelian::testing

/// Runs every test of `suite`, a fixture derived from OnEveryKernelPath, on
/// every path.
#define ABELIAN_ON_EVERY_KERNEL_PATH(suite)                                                      \
    INSTANTIATE_TEST_SUITE_P(EveryPath, suite, ::testing::ValuesIn(::abelian::all_kernel_paths), \
                             ::abelian::testing::kernel_path_test_name)
