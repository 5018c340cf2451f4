/// @file report_end.hpp
/// @brief How far a run of the report got: the orders whose text is written
///        for certain, and whether the run stopped before its last order.
#pragma once

#include <cstdint>

namespace abelian {

/// The part of the report written for certain: the text of every order up
/// to `last_order`, which is the report's first `bytes` bytes. With no order
/// complete, `last_order` is the one before the first.
struct WrittenText {
    std::int64_t last_order = 0;
    std::uint64_t bytes = 0;
};

/// The end of a run that did not fail: the whole range, or, on request, the
/// orders up to `written.last_order` and nothing after them.
struct ReportEnd {
    bool complete = true;
    WrittenText written;
};

} // namespace abelian
