/// @file direct_text.cpp
/// @brief The text sink of a run without workers, which hands its buffer
///        to the writer whole or line by line, and the loop over the orders.

#include "pipeline/direct_text.hpp"

#include "pipeline/chunk.hpp"
#include "pipeline/hold_timer.hpp"
#include "report/text.hpp"

#include <sys/uio.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

namespace abelian {
namespace {

/// The text sink of a run without workers: full buffers go to the writer
/// whole, or with line buffering line by line, each line in a call of its
/// own. The lines are held until they are worth the calls, as a worker's
/// are: computing a batch of lines and then writing it keeps the caches warm
/// for each, where a system call after every line would empty them.
class DirectText {
public:
    DirectText(const ReportWriter& writer, const PipelineSettings& settings)
        : writer_(writer),
          settings_(settings),
          capacity_(std::max(settings.chunk_size, block_size)),
          buffer_(std::make_unique_for_overwrite<char[]>(capacity_)) {
        sink_.owner = this;
        sink_.refill = &DirectText::refill;
        sink_.line_ended = &DirectText::line_ended;
        reset(0);
    }

    [[nodiscard]] TextSink& sink() { return sink_; }

    void finish() { write_out(sink_.cursor); }

    /// Writes the complete lines not written yet, after a failure.
    void write_complete_lines() { write_out(sink_.line_start); }

private:
    void reset(std::size_t carried) {
        sink_.cursor = buffer_.get() + carried;
        sink_.limit = buffer_.get() + capacity_;
        sink_.line_start = buffer_.get();
    }

    void write_piece(const char* from, const char* to) {
        // writev only reads the pieces; iovec simply has no const member.
        const iovec piece{const_cast<char*>(from), static_cast<std::size_t>(to - from)};
        if (to > from && !writer_(std::span<const iovec>(&piece, 1))) {
            throw ReportWriteError(errno);
        }
    }

    /// Writes the buffer up to `end`: the lines held, each on its own, and
    /// then what follows the last of them.
    void write_out(const char* end) {
        const char* from = buffer_.get();
        for (const std::uint32_t line_end : held_line_ends_) {
            write_piece(from, buffer_.get() + line_end);
            from = buffer_.get() + line_end;
        }
        held_line_ends_.clear();
        write_piece(from, end);
    }

    static void refill(void* owner, TextSink& sink, std::size_t needed) {
        auto& self = *static_cast<DirectText*>(owner);
        char* const begin = self.buffer_.get();
        const auto partial = static_cast<std::size_t>(sink.cursor - sink.line_start);
        if (sink.line_start > begin && partial + needed <= self.capacity_) {
            self.write_out(sink.line_start);
            std::memmove(begin, sink.line_start, partial);
            self.reset(partial);
        } else {
            self.write_out(sink.cursor);
            self.reset(0);
        }
    }

    static void line_ended(void* owner, TextSink& sink) {
        auto& self = *static_cast<DirectText*>(owner);
        if (!self.settings_.line_buffered) {
            return;
        }
        const auto used = static_cast<std::size_t>(sink.cursor - self.buffer_.get());
        if (self.held_line_ends_.empty()) {
            self.first_held_.start();
        }
        self.held_line_ends_.push_back(static_cast<std::uint32_t>(used));
        if (used >= hand_over_bytes || self.first_held_.expired()) {
            self.write_out(sink.cursor);
            self.reset(0);
        }
    }

    const ReportWriter& writer_;
    const PipelineSettings& settings_;
    /// A block at least, so that every line up to a block's length is
    /// written whole.
    std::size_t capacity_;
    std::unique_ptr<char[]> buffer_;
    TextSink sink_;
    /// With line buffering, the ends of the complete lines not yet written.
    std::vector<std::uint32_t> held_line_ends_;
    HoldTimer first_held_;
};

} // namespace

void write_directly(std::int32_t first, std::int32_t last, const OrderTextMaker& make_text,
                    const ReportWriter& writer, const PipelineSettings& settings) {
    DirectText text(writer, settings);
    try {
        const OrderText write_order = make_text();
        for (std::int64_t n = first; n <= last; ++n) {
            const std::size_t types = write_order({static_cast<std::int32_t>(n)}, text.sink());
            if (settings.on_written) {
                // The order's text may still wait in the buffer, also with
                // line buffering: what this tells runs a little ahead of
                // the output.
                settings.on_written(WrittenMark{n, types, 0});
            }
        }
    } catch (const ReportWriteError&) {
        throw;
    } catch (...) {
        // The lines finished before the failure go out all the same.
        text.write_complete_lines();
        throw;
    }
    text.finish();
}

} // namespace abelian
