// The formatter behind the report: lists whose entries come in pieces of
// ascending codes on an offset, written with a shared prefix, must read
// exactly as the entries formatted one by one.

#include "report/text.hpp"
#include "report/stream_text.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace abelian {
namespace {

struct Piece {
    std::int64_t offset;
    std::vector<std::int32_t> codes;
};

/// The list written piece by piece through ListText, and as it should read.
std::pair<std::string, std::string> both_ways(const std::vector<Piece>& pieces, Separator separator) {
    std::ostringstream out;
    StreamText text(out);
    ListText list(text.sink(), separator);
    std::string expected = "[";
    bool first = true;
    for (const Piece& piece : pieces) {
        list.add(piece.offset, piece.codes.data(), piece.codes.size());
        for (const std::int32_t code : piece.codes) {
            expected += (first                            ? ""
                         : separator == Separator::spaced ? ", "
                                                          : ",") +
                        std::to_string(piece.offset + code);
            first = false;
        }
    }
    list.finish();
    text.finish();
    return {out.str(), expected + "]"};
}

TEST(ListText, PiecesWithASharedPrefixReadAsEntriesOneByOne) {
    // Offsets just below and at every power of 1000 and of 10, codes that
    // carry into the prefix and codes at the largest of each width.
    const std::vector<std::vector<Piece>> cases = {
        {},
        {{0, {}}},
        {{0, {0, 1, 9, 10, 999}}},
        {{999, {0, 1, 2}}},
        {{1'000, {0, 1, 998, 999}}},
        {{1'999, {0, 1, 999}}},
        {{9'999, {0, 1, 999}}},
        {{999'999, {0, 1, 999, 1'000, 999'999}}},
        {{1'000'000, {0, 5, 999, 1'000, 999'999}}},
        {{1'999'500, {0, 499, 500, 501, 999}}},
        {{999'999'999, {0, 1}}},
        {{1'000'000'000, {0, 1, 999, 1'000, 999'999, 1'000'000, 999'999'999}}},
        {{2'147'483'000, {0, 646, 647}}},
        {{2'147'000'000, {483'647}}},
        {{0, {1'000'000'001}}, {1'000'000'000, {1'000'000'002}}},
        {{10, {1, 2}}, {1'000, {3}}, {1'000'000, {4, 5}}, {1'000'000'000, {6}}},
    };
    for (const Separator separator : {Separator::spaced, Separator::compact}) {
        for (const std::vector<Piece>& pieces : cases) {
            const auto [written, expected] = both_ways(pieces, separator);
            EXPECT_EQ(written, expected);
        }
    }
}

TEST(ListText, RandomPiecesOfEveryWidth) {
    const char* const seed_text = std::getenv("ABELIAN_TEST_SEED");
    const auto seed = seed_text != nullptr ? std::stoull(seed_text) : std::random_device{}();
    SCOPED_TRACE(::testing::Message() << "seed " << seed << " (set ABELIAN_TEST_SEED to replay)");
    std::mt19937_64 random(seed);
    for (int round = 0; round < 300; ++round) {
        std::vector<Piece> pieces;
        for (int p = 0; p < 4; ++p) {
            const std::int32_t width = std::uniform_int_distribution<std::int32_t>(1, 1 << 30)(random) >>
                                       std::uniform_int_distribution<int>(0, 29)(random);
            const std::int64_t offset =
                std::uniform_int_distribution<std::int64_t>(0, std::int64_t{2'147'483'647} - width)(random);
            Piece piece{offset, {}};
            std::int32_t code = 0;
            for (int k = 0; k < 600 && code < width; ++k) {
                piece.codes.push_back(code);
                code += std::uniform_int_distribution<std::int32_t>(1, std::max(1, width / 100))(random);
            }
            pieces.push_back(std::move(piece));
        }
        const auto [written, expected] =
            both_ways(pieces, round % 2 == 0 ? Separator::spaced : Separator::compact);
        ASSERT_EQ(written, expected) << "round " << round;
    }
}

} // namespace
} // namespace abelian
