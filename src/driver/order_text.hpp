/// @file order_text.hpp
/// @brief The report of one order written into a text sink, in the classic
///        text form or as JSON Lines: what the program calls for every order.
#pragma once

#include <abelian/analysis.hpp>

#include "report/text.hpp"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace abelian {

enum class ReportFormat {
    /// Three lines per type: an empty line, the cyclic orders, the sets.
    text,
    /// One JSON object per type on a line of its own.
    json,
};

/// What the report of an order holds.
struct ReportOptions {
    ReportFormat format = ReportFormat::text;
    /// Also the types that the classic report leaves out.
    bool all_types = false;
    /// The size of every element set instead of its elements.
    bool set_sizes = false;
};

/// Writes the report of order `n` into `sink`, every line ended with
/// `end_line`, and returns the number of types written. With the default
/// options this is the classic report: the block of every reported type.
/// Only the types whose index in the enumeration order (counting every type
/// from 0) lies in [first_type, end_type) are written, so that the report
/// of a large order can be made in parts.
std::size_t write_order_report(std::int32_t n, PrimeTable& table, OrderWorkspace& workspace,
                               const ReportOptions& options, TextSink& sink, std::uint32_t first_type = 0,
                               std::uint32_t end_type = 0xFFFF'FFFF);

/// The number of abelian types of an order with this factorization: the
/// product of the partition numbers of its exponents.
std::uint64_t type_count(const Factorization& factorization);

/// The type counts and powerful parts of a run of consecutive orders, a
/// block at a time, by a sieve over the squares of primes. A prime adds a
/// factor p(e) > 1 to the count of n only when its square divides n, and
/// the multiples of p^2 are a p^2-th of the orders. So an order costs a
/// fraction of an operation where factorizing it costs a trial division by
/// every prime up to its root. Meant for orders asked for in increasing
/// order.
class OrderShapes {
public:
    /// Shapes of the orders from 2 to `last`.
    explicit OrderShapes(std::int32_t last);

    /// The number of abelian types of order n, for n <= last; below 2,
    /// those of the trivial group: 1, with a powerful part of 1.
    [[nodiscard]] std::uint64_t types(std::int32_t n) { return at(n).types; }

    /// The powerful part of n: the product of its prime powers p^e with
    /// e >= 2, whose types are what makes an order's types differ.
    [[nodiscard]] std::int64_t powerful_part(std::int32_t n) { return at(n).powerful_part; }

    /// Orders in one block.
    static constexpr std::int32_t block_orders = 4096;

private:
    struct Shape {
        std::uint64_t types = 1;
        std::int64_t powerful_part = 1;
    };

    const Shape& at(std::int32_t n) {
        if (n < block_first_ || n - block_first_ >= static_cast<std::int64_t>(shapes_.size())) {
            fill_block(n);
        }
        return shapes_[static_cast<std::size_t>(n - block_first_)];
    }

    void fill_block(std::int32_t first);

    std::int32_t last_;
    /// The primes up to the root of `last_`.
    PrimeTable primes_;
    std::int64_t block_first_ = 0;
    std::vector<Shape> shapes_;
};

} // namespace abelian
