/// @file report.cpp
/// @brief The printer's bracket forms, formatted into a buffer and handed
///        to the stream in whole pieces, never one integer at a time.

#include <abelian/report.hpp>

#include "report/stream_text.hpp"
#include "report/text.hpp"

#include <iostream>

namespace abelian {

StreamText::StreamText(std::ostream& stream) : stream_(stream) {
    sink_.cursor = buffer_.data();
    sink_.limit = buffer_.data() + buffer_.size();
    sink_.line_start = buffer_.data();
    sink_.owner = this;
    sink_.refill = &StreamText::refill;
    sink_.line_ended = &StreamText::line_ended;
}

void StreamText::finish() {
    write_out();
}

void StreamText::refill(void* owner, TextSink& /*sink*/, std::size_t /*needed*/) {
    static_cast<StreamText*>(owner)->write_out();
}

void StreamText::line_ended(void* owner, TextSink& /*sink*/) {
    auto& self = *static_cast<StreamText*>(owner);
    self.write_out();
    self.stream_.flush();
}

void StreamText::write_out() {
    char* const begin = buffer_.data();
    if (sink_.cursor != begin) {
        stream_.write(begin, sink_.cursor - begin);
    }
    sink_.cursor = begin;
    sink_.line_start = begin;
}

ReportPrinter report{std::cout};

ReportPrinter& ReportPrinter::print_list(const IntList& list) {
    StreamText text(stream);
    write_list(text.sink(), list);
    text.finish();
    return *this;
}

ReportPrinter& ReportPrinter::print_list_list(const IntListList& lists) {
    StreamText text(stream);
    write_list_list(text.sink(), lists);
    text.finish();
    return *this;
}

void end_line(ReportPrinter& printer) {
    printer.stream.put('\n');
    printer.stream.flush();
}

} // namespace abelian
