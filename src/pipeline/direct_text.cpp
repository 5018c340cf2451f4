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

/// Thrown out of the text sink when a stop ends the run before the order
/// being made, none of whose text has gone out.
struct StoppedBeforeOrder {};

/// The text sink of a run without workers: full buffers go to the writer
/// whole, or with line buffering line by line, each line in a call of its
/// own. The lines are held until they are worth the calls, as a worker's
/// are: computing a batch of lines and then writing it keeps the caches warm
/// for each, where a system call after every line would empty them.
class DirectText {
public:
    DirectText(const ReportWriter& writer, const PipelineSettings& settings, std::int64_t first)
        : writer_(writer),
          settings_(settings),
          capacity_(std::max(settings.chunk_size, block_size)),
          buffer_(std::make_unique_for_overwrite<char[]>(capacity_)),
          first_held_(settings.hold_clock) {
        sink_.owner = this;
        sink_.refill = &DirectText::refill;
        sink_.line_ended = &DirectText::line_ended;
        reset(0);
        ended_.last_order = first - 1;
        written_.last_order = first - 1;
    }

    [[nodiscard]] TextSink& sink() { return sink_; }

    /// The text of `order` is complete in the buffer.
    void order_ended(std::int64_t order) {
        ended_ = {order, written_bytes_ + static_cast<std::uint64_t>(sink_.cursor - buffer_.get())};
    }

    void finish() { write_out(sink_.cursor); }

    /// Writes the complete lines not written yet, after a failure.
    void write_complete_lines() { write_out(sink_.line_start); }

    [[nodiscard]] const WrittenText& written() const { return written_; }

    /// Tells a requested stop, once: the report ends after `order`.
    void tell_stop(std::int64_t order, bool begun) {
        if (!stop_told_ && settings_.on_stopping) {
            settings_.on_stopping(order, begun);
        }
        stop_told_ = true;
    }

private:
    void reset(std::size_t carried) {
        sink_.cursor = buffer_.get() + carried;
        sink_.limit = buffer_.get() + capacity_;
        sink_.line_start = buffer_.get();
    }

    void write_piece(const char* from, const char* to) {
        // writev only reads the pieces; iovec simply has no const member.
        const iovec piece{const_cast<char*>(from), static_cast<std::size_t>(to - from)};
        if (to > from) {
            if (!writer_(std::span<const iovec>(&piece, 1))) {
                throw ReportWriteError(errno, written_);
            }
            written_bytes_ += piece.iov_len;
        }
    }

    /// Writes the buffer up to `end`: the lines held, each on its own, and
    /// then what follows the last of them.
    void write_out(const char* end) {
        const char* from = buffer_.get();
        for (const std::uint32_t line_end : held_line_ends_) {
            if (buffer_.get() + line_end > end) {
                break;
            }
            write_piece(from, buffer_.get() + line_end);
            from = buffer_.get() + line_end;
        }
        held_line_ends_.clear();
        write_piece(from, end);
        // Every order ended in the buffer ended at or before `end`, at the
        // end of a line.
        if (ended_.bytes <= written_bytes_) {
            written_ = ended_;
        }
    }

    /// A stop requested while the buffer is full: the run ends before the
    /// order being made if none of its text has gone out yet, and after it
    /// otherwise.
    void stop_at_refill() {
        if (written_bytes_ <= ended_.bytes) {
            tell_stop(ended_.last_order, false);
            // The buffer begins where the written text ends.
            write_out(buffer_.get() + (ended_.bytes - written_bytes_));
            throw StoppedBeforeOrder{};
        }
        tell_stop(ended_.last_order + 1, true);
    }

    static void refill(void* owner, TextSink& sink, std::size_t needed) {
        auto& self = *static_cast<DirectText*>(owner);
        if (self.settings_.stop != nullptr && self.settings_.stop->requested()) [[unlikely]] {
            self.stop_at_refill();
        }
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
    /// The bytes handed to the writer; the last order whose text is
    /// complete in the buffer, with the end of its text; and the last order
    /// whose text is written.
    std::uint64_t written_bytes_ = 0;
    WrittenText ended_;
    WrittenText written_;
    bool stop_told_ = false;
};

/// Writes the orders one after the other until the last, or until a
/// requested stop is seen before one; returns whether it reached the last.
bool write_orders_in_turn(std::int32_t first, std::int32_t last, const OrderTextMaker& make_text,
                          DirectText& text, const PipelineSettings& settings) {
    const OrderText write_order = make_text();
    for (std::int64_t n = first; n <= last; ++n) {
        if (settings.stop != nullptr && settings.stop->requested()) [[unlikely]] {
            text.tell_stop(n - 1, false);
            return false;
        }
        const std::size_t types = write_order({static_cast<std::int32_t>(n)}, text.sink());
        text.order_ended(n);
        if (settings.on_written) {
            // The order's text may still wait in the buffer, also with
            // line buffering: what this tells runs a little ahead of
            // the output.
            settings.on_written(n, types);
        }
    }
    return true;
}

} // namespace

ReportEnd write_directly(std::int32_t first, std::int32_t last, const OrderTextMaker& make_text,
                         const ReportWriter& writer, const PipelineSettings& settings) {
    DirectText text(writer, settings, first);
    bool complete = true;
    try {
        complete = write_orders_in_turn(first, last, make_text, text, settings);
    } catch (const StoppedBeforeOrder&) {
        return {false, text.written()};
    } catch (const ReportWriteError&) {
        throw;
    } catch (...) {
        // The lines finished before the failure go out all the same.
        text.write_complete_lines();
        throw;
    }
    text.finish();
    return {complete, text.written()};
}

} // namespace abelian
