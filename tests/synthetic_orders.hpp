// Synthetic orders for the pipeline's tests: lines of many lengths, some
// longer than a chunk or a block, orders cut into jobs, and the text that a
// range of them must give.
#pragma once

#include "pipeline/settings.hpp"
#include "report/text.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace abelian::testing {

inline constexpr std::size_t small_chunk = 16 * 1024;

/// The number of "types" (lines) of a synthetic order: a few, and 13 for
/// every 11th order, which a pipeline that cuts orders cuts.
inline std::uint32_t synthetic_types(std::int32_t n) {
    return n % 11 == 0 ? 13 : static_cast<std::uint32_t>(1 + n % 5);
}

/// The lines that a synthetic order writes for its types from `first` up to
/// `end`: lengths vary with n; for every 97th order the first line has
/// 40,000 bytes, longer than a small chunk, and for every 1009th order
/// 1,500,000 bytes, longer than a block.
inline std::string synthetic_text(std::int32_t n, std::uint32_t first = 0,
                                  std::uint32_t end = OrderPart::all_types) {
    std::string text;
    const auto u = static_cast<std::uint32_t>(n);
    for (std::uint32_t k = first; k < std::min(end, synthetic_types(n)); ++k) {
        const std::size_t length = u % 1009 == 0 && k == 0 ? 1'500'000
                                   : u % 97 == 0 && k == 0 ? 40'000
                                                           : std::size_t{u * 37 % 300 + k};
        text += std::to_string(n) + ":" + std::string(length, static_cast<char>('a' + (u + k) % 26)) + "\n";
    }
    return text;
}

/// Estimates that cut every 11th order into jobs of 4 types; with a job's
/// text of 4 KiB, the other jobs hold about a dozen orders.
inline OrderEstimate cut_every_eleventh(std::int32_t n) {
    OrderEstimate estimate;
    estimate.bytes = 300;
    if (n % 11 == 0) {
        estimate.types = synthetic_types(n);
        estimate.types_per_job = 4;
    }
    return estimate;
}

/// Settings that cut every 11th order, in jobs of about a dozen orders.
inline PipelineSettings cutting_settings(unsigned workers, bool line_buffered, std::size_t chunk_size) {
    PipelineSettings settings;
    settings.workers = workers;
    settings.line_buffered = line_buffered;
    settings.chunk_size = chunk_size;
    settings.estimate = cut_every_eleventh;
    settings.job_bytes = 4096;
    return settings;
}

/// Writes `text` into the sink the way the formatter does: in reserved
/// pieces of at most the largest reserve, lines ended with `end_line`.
inline void write_through(TextSink& sink, const std::string& text) {
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == '\n') {
            sink.end_line();
            ++i;
            continue;
        }
        std::size_t end = text.find('\n', i);
        end = std::min({end, i + TextSink::largest_reserve, text.size()});
        char* out = sink.reserve(end - i);
        std::memcpy(out, text.data() + i, end - i);
        sink.commit(out + (end - i));
        i = end;
    }
}

inline OrderTextMaker synthetic_orders() {
    return [] {
        return [](const OrderPart& part, TextSink& sink) {
            write_through(sink, synthetic_text(part.n, part.first_type, part.end_type));
            return std::size_t{1};
        };
    };
}

inline std::string expected_text(std::int32_t first, std::int32_t last) {
    std::string text;
    for (std::int32_t n = first; n <= last; ++n) {
        text += synthetic_text(n);
    }
    return text;
}

} // namespace abelian::testing
