// The seed of a random sample: ABELIAN_TEST_SEED from the environment when it
// is set, so that a failure can be replayed, otherwise a fresh one. Tests put
// it in every failure message.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>

namespace abelian::testing {

inline std::uint32_t sample_seed() {
    const char* text = std::getenv("ABELIAN_TEST_SEED");
    if (text != nullptr && *text != '\0') {
        return static_cast<std::uint32_t>(std::stoul(text));
    }
    return std::random_device{}();
}

/// The line that a failure of a sample drawn with `seed` shows.
inline std::string replay_note(std::uint32_t seed) {
    return "seed " + std::to_string(seed) + "; replay with ABELIAN_TEST_SEED=" + std::to_string(seed);
}

} // namespace abelian::testing
