/// @file stream_text.hpp
/// @brief A text sink whose window is a buffer of its own, emptied into a
///        stream: whole pieces go out with one `write`, and every finished
///        line goes out with a flush, as the report's lines do.
#pragma once

#include "report/text.hpp"

#include <array>
#include <cstddef>
#include <ostream>

namespace abelian {

class StreamText {
public:
    explicit StreamText(std::ostream& stream);
    StreamText(const StreamText&) = delete;
    StreamText& operator=(const StreamText&) = delete;
    StreamText(StreamText&&) = delete;
    StreamText& operator=(StreamText&&) = delete;
    ~StreamText() = default;

    [[nodiscard]] TextSink& sink() { return sink_; }

    /// Hands what is left to the stream. Not done by the destructor, since a
    /// stream that reports failures by exception must not throw from there.
    void finish();

private:
    static void refill(void* owner, TextSink& sink, std::size_t needed);
    static void line_ended(void* owner, TextSink& sink);
    void write_out();

    std::ostream& stream_;
    TextSink sink_;
    static constexpr std::size_t buffer_size = std::size_t{32} * 1024;
    // Uninitialised on purpose: only the written prefix is ever read.
    std::array<char, buffer_size> buffer_;
};

} // namespace abelian
