// The built executable at the largest bound: seconds and about 700 MiB for
// the prime table, so it carries the label `slow`.

#include "process.hpp"

#include <gtest/gtest.h>

#include <string>

namespace abelian {
namespace {

TEST(ProgramAtTheLimit, LargestBoundBuildsTheTableThenFailsOnAFullDisk) {
    // The largest 32-bit bound is read and accepted: the prime table is
    // built up to it, and the first line then fails on the full device.
    testing::ProcessOptions options;
    options.input = "2147483647\n";
    options.stdout_path = "/dev/full";
    options.timeout_seconds = 300;
    const testing::ProcessResult result = testing::run_process(ABELIAN_SETS_PATH, options);
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(
        result.err,
        "Please specify the max group order:\n"
        "abelian-sets: cannot write the report to standard output: No space left on device; no order is "
        "complete; to start again: abelian-sets 2 2147483647\n");
}

} // namespace
} // namespace abelian
