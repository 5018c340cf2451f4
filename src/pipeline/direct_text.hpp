/// @file direct_text.hpp
/// @brief The report of a range without workers: the calling thread
///        analyses each order and writes its text in turn.
#pragma once

#include "pipeline/output.hpp"
#include "pipeline/report_end.hpp"
#include "pipeline/settings.hpp"

#include <cstdint>

namespace abelian {

/// Writes the text of the orders `first` to `last` through `writer` on this
/// thread, with the same bytes and the same calls per line as the workers
/// would give. A failed write throws `ReportWriteError`; any other failure
/// is thrown after the complete lines before it are written. A requested
/// stop is seen at the end of every order, and while an order's text fills
/// the buffer: the run ends there, after the order unless none of its text
/// has gone out yet.
ReportEnd write_directly(std::int32_t first, std::int32_t last, const OrderTextMaker& make_text,
                         const ReportWriter& writer, const PipelineSettings& settings);

} // namespace abelian
