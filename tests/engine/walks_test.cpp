// Walks over progressions that stop at every end of a window and go on where
// they stopped, against their positions written straight from the digits.

#include "group/engine/walks.hpp"
#include "group/engine/workspace.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace abelian {
namespace {

struct WalkCase {
    std::string what;
    std::int64_t base;
    std::vector<std::int64_t> inner; // offsets of the innermost run, increasing
    std::vector<Progression> outer;  // ascending digits
};

/// The positions of a walk, straight from its digits: step t of the odometer
/// written in mixed radix, the first outer digit lowest.
std::vector<std::int64_t> walk_positions(const WalkCase& c) {
    std::int64_t steps = 1;
    for (const Progression& digit : c.outer) {
        steps *= digit.count;
    }
    std::vector<std::int64_t> positions;
    for (std::int64_t t = 0; t < steps; ++t) {
        std::int64_t start = c.base;
        std::int64_t rest = t;
        for (const Progression& digit : c.outer) {
            start += rest % digit.count * digit.stride;
            rest /= digit.count;
        }
        for (const std::int64_t offset : c.inner) {
            positions.push_back(start + offset);
        }
    }
    return positions;
}

TEST(EngineWalks, StopAtEveryEndAndGoOnWhereTheyStopped) {
    const std::vector<WalkCase> cases = {
        {"one progression", 5, {0, 3, 6, 9}, {}},
        {"one position", 10, {0}, {}},
        {"a progression with gaps between its steps", 1, {0, 1}, {{4, 3}, {24, 2}}},
        {"a list inside two progressions", 0, {0, 2, 3, 7}, {{8, 2}, {32, 3}}},
        {"digits that fill their range", 0, {0, 1, 2}, {{3, 3}, {9, 2}}},
    };
    for (const WalkCase& c : cases) {
        const std::vector<std::int64_t> expected = walk_positions(c);
        ASSERT_TRUE(std::is_sorted(expected.begin(), expected.end())) << c.what;
        // Ends a fixed step apart, some with nothing before them, and ends
        // that follow the walk, one step past where it stopped.
        for (const std::int64_t step : {1, 2, 5, 1000}) {
            for (const bool follow : {false, true}) {
                SCOPED_TRACE(c.what + ", step " + std::to_string(step) + (follow ? ", following" : ""));
                Walk walk{c.base, 0, 0};
                std::vector<std::int64_t> index(c.outer.size(), 0);
                std::vector<std::int64_t> visited;
                std::int64_t next = c.base;
                std::int64_t end = 0;
                while (next != walk_done) {
                    end = follow ? next + step : end + step;
                    next = resume_walk(
                        walk, static_cast<std::int64_t>(c.inner.size()),
                        [&c](std::int64_t k) { return c.inner[static_cast<std::size_t>(k)]; }, c.outer.data(),
                        index.data(), c.outer.size(), end,
                        [&](std::int64_t position) {
                            EXPECT_LT(position, end);
                            visited.push_back(position);
                        });
                    // It stops at the first position it has not visited.
                    const std::int64_t first_left =
                        visited.size() < expected.size() ? expected[visited.size()] : walk_done;
                    ASSERT_EQ(next, first_left);
                    ASSERT_LE(visited.size(), expected.size());
                }
                EXPECT_EQ(visited, expected);
                // A spent walk stays spent.
                EXPECT_EQ(resume_walk(
                              walk, 1, [](std::int64_t) { return std::int64_t{0}; }, nullptr, index.data(), 0,
                              walk_done, [](std::int64_t) { ADD_FAILURE() << "a spent walk visited"; }),
                          walk_done);
            }
        }
    }
}

} // namespace
} // namespace abelian
