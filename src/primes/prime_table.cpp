/// @file prime_table.cpp
/// @brief Sieve of Eratosthenes over one bit per integer, crossed out segment
///        by segment so that the working part of the bit array stays in cache.

#include <abelian/primes.hpp>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numeric>
#include <vector>

namespace abelian {
namespace {

using Word = std::uint64_t;
constexpr std::uint64_t word_bits = 64;
// 32 KiB of flags per segment: small enough for the first-level data cache.
constexpr std::uint64_t segment_bits = std::uint64_t{1} << 18;
// Every even number is set; bit 2 is cleared again afterwards.
constexpr Word even_pattern = 0x5555'5555'5555'5555ULL;

/// The odd primes up to `root` (at most 46,341 here), by a plain byte sieve.
std::vector<std::uint64_t> odd_primes_up_to(std::uint64_t root) {
    std::vector<std::uint8_t> composite(root + 1, 0);
    std::vector<std::uint64_t> primes;
    for (std::uint64_t i = 3; i <= root; i += 2) {
        if (composite[i] != 0) {
            continue;
        }
        primes.push_back(i);
        for (std::uint64_t m = i * i; m <= root; m += 2 * i) {
            composite[m] = 1;
        }
    }
    return primes;
}

} // namespace

void extend_prime_table(std::int32_t limit, PrimeTable& table) {
    if (!table.empty() && table.back() >= limit) {
        return;
    }
    PrimeTable().swap(table);
    if (limit < 2) {
        return;
    }

    // Flags for 0 ... limit; a set bit marks a number crossed out as a
    // multiple of a smaller number. limit + 1 can reach 2^31, so the index
    // arithmetic is unsigned 64-bit throughout.
    const std::uint64_t flag_count = static_cast<std::uint64_t>(limit) + 1;
    std::vector<Word> crossed((flag_count + word_bits - 1) / word_bits, even_pattern);
    crossed[0] &= ~(Word{1} << 2);

    // Every composite up to limit has a prime factor at most sqrt(limit + 1),
    // and its multiples below p * p were already crossed out by a smaller
    // prime. Even multiples are covered by the pattern, so odd primes step by
    // 2p from p * p.
    const auto root = static_cast<std::uint64_t>(std::sqrt(static_cast<double>(flag_count)));
    const std::vector<std::uint64_t> sieving = odd_primes_up_to(root);
    std::vector<std::uint64_t> next_multiple(sieving.size());
    std::transform(sieving.begin(), sieving.end(), next_multiple.begin(),
                   [](std::uint64_t p) { return p * p; });

    for (std::uint64_t low = 0; low < flag_count; low += segment_bits) {
        const std::uint64_t high = std::min(flag_count, low + segment_bits);
        for (std::size_t k = 0; k < sieving.size(); ++k) {
            const std::uint64_t step = 2 * sieving[k];
            std::uint64_t m = next_multiple[k];
            for (; m < high; m += step) {
                crossed[m / word_bits] |= Word{1} << (m % word_bits);
            }
            next_multiple[k] = m;
        }
    }

    // Bits past the limit in the last word, and the flags of 0 and 1, are
    // not numbers to list: set them before counting.
    crossed[0] |= 0b11;
    const std::uint64_t tail = flag_count % word_bits;
    if (tail != 0) {
        crossed.back() |= ~Word{0} << tail;
    }

    const std::uint64_t prime_count =
        std::accumulate(crossed.begin(), crossed.end(), std::uint64_t{0}, [](std::uint64_t sum, Word word) {
            return sum + static_cast<std::uint64_t>(std::popcount(static_cast<Word>(~word)));
        });
    table.resize(prime_count);

    std::size_t next = 0;
    for (std::size_t w = 0; w < crossed.size(); ++w) {
        Word clear = ~crossed[w];
        const auto base = static_cast<std::uint64_t>(w) * word_bits;
        while (clear != 0) {
            const auto bit = static_cast<std::uint64_t>(std::countr_zero(clear));
            table[next++] = static_cast<std::int32_t>(base + bit);
            clear &= clear - 1;
        }
    }
}

} // namespace abelian
