/// @file text.cpp
/// @brief Integers formatted from tables of three-digit groups, written in
///        bracket form straight into the sink's window.

#include "report/text.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <tuple>
#include <utility>

namespace abelian {

namespace {

/// Writes the entries of `values` with `separator` between them, formatting
/// as many entries as surely fit a reserved piece without checking each.
template <std::size_t separator_size>
void write_entries(TextSink& sink, std::span<const std::int32_t> values,
                   const char (&separator)[separator_size + 1]) {
    // A separator, the longest integer, and the slack of the 4-byte stores.
    constexpr std::size_t entry_room = separator_size + 11 + 4;
    constexpr std::size_t batch_entries = TextSink::largest_reserve / entry_room;
    std::size_t i = 0;
    while (i < values.size()) {
        const std::size_t end = i + std::min(values.size() - i, batch_entries);
        char* out = sink.reserve((end - i) * entry_room);
        for (; i < end; ++i) {
            if (i > 0) {
                std::memcpy(out, separator, separator_size);
                out += separator_size;
            }
            out = write_decimal(out, values[i]);
        }
        sink.commit(out);
    }
}

} // namespace

void write_list(TextSink& sink, std::span<const std::int32_t> values, Separator separator) {
    ListText list(sink, separator);
    list.add(values);
    list.finish();
}

ListText::ListText(TextSink& sink, Separator separator)
    : sink_(sink), separator_(separator), separator_size_(separator == Separator::spaced ? 2 : 1) {
    sink_.put('[');
}

void ListText::finish() {
    sink_.put(']');
}

void ListText::add(std::span<const std::int32_t> values) {
    if (values.empty()) {
        return;
    }
    if (!first_) {
        write_separator(sink_, separator_);
    }
    first_ = false;
    if (separator_ == Separator::spaced) {
        write_entries<2>(sink_, values, ", ");
    } else {
        write_entries<1>(sink_, values, ",");
    }
}

void ListText::add_in_batches(std::int64_t offset, const std::int32_t* codes, std::size_t count) {
    while (count > 0) {
        const std::size_t batch = std::min(count, batch_entries);
        add(offset, codes, batch);
        codes += batch;
        count -= batch;
    }
}

void write_list_list(TextSink& sink, std::span<const IntList> lists, Separator separator) {
    sink.put('[');
    for (std::size_t i = 0; i < lists.size(); ++i) {
        if (i > 0) {
            write_separator(sink, separator);
        }
        write_list(sink, lists[i], separator);
    }
    sink.put(']');
}

void write_separator(TextSink& sink, Separator separator) {
    if (separator == Separator::spaced) {
        char* out = sink.reserve(2);
        out[0] = ',';
        out[1] = ' ';
        sink.commit(out + 2);
    } else {
        sink.put(',');
    }
}

void write_text(TextSink& sink, std::string_view text) {
    while (!text.empty()) {
        const std::size_t piece = std::min(text.size(), TextSink::largest_reserve);
        char* out = sink.reserve(piece);
        std::memcpy(out, text.data(), piece);
        sink.commit(out + piece);
        text.remove_prefix(piece);
    }
}

void write_integer(TextSink& sink, std::int64_t value) {
    // Up to 19 digits and a sign; every value the report holds fits.
    char* out = sink.reserve(24);
    const auto result = std::to_chars(out, out + 24, value);
    sink.commit(result.ptr);
}

} // namespace abelian
