/// @file text.cpp
/// @brief Lists in bracket form written straight into the sink's window:
///        their entries collected and handed to the entry kernels a batch
///        at a time, and the separators, texts and integers around them.

#include "report/text.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

namespace abelian {

namespace {

/// Writes the entries of `values` with `separator` between them, formatting
/// as many entries as surely fit a reserved piece without checking each.
template <std::size_t separator_size>
void write_values(TextSink& sink, std::span<const std::int32_t> values,
                  const char (&separator)[separator_size + 1]) {
    // A separator, the longest integer with its sign, and the slack of the
    // 4-byte stores.
    constexpr std::size_t value_room = separator_size + 11 + 4;
    constexpr std::size_t batch_values = TextSink::largest_reserve / value_room;
    std::size_t i = 0;
    while (i < values.size()) {
        const std::size_t end = i + std::min(values.size() - i, batch_values);
        char* out = sink.reserve((end - i) * value_room);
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

ListText::ListText(TextSink& sink, Separator separator) : sink_(sink), separator_(separator) {
    sink_.put('[');
}

void ListText::finish() {
    if (batch_end_ != batch_.data()) {
        write_batch();
    }
    sink_.put(']');
}

void ListText::add(std::span<const std::int32_t> values) {
    if (values.empty()) {
        return;
    }
    if (batch_end_ != batch_.data()) {
        write_batch();
    }
    if (!first_) {
        write_separator(sink_, separator_);
    }
    first_ = false;
    if (separator_ == Separator::spaced) {
        write_values<2>(sink_, values, ", ");
    } else {
        write_values<1>(sink_, values, ",");
    }
}

void ListText::add_piece(std::int64_t offset, const std::int32_t* codes, std::size_t count) {
    const auto base = static_cast<std::uint32_t>(offset);
    // The codes, not negative, read as the unsigned integers they equal.
    const auto* values = reinterpret_cast<const std::uint32_t*>(codes);
    // A long piece is formatted where it stands, after the entries held:
    // from 24 entries when the portable kernel takes them (they are large),
    // from 64 otherwise, since the vector kernel's start would outweigh the
    // copy of a shorter one.
    if (count >= direct_piece || (count >= 24 && base + values[count - 1] >= 1'000'000)) {
        if (batch_end_ != batch_.data()) {
            write_batch();
        }
        while (count > 0) {
            const std::size_t take = std::min(count, batch_entries);
            write_run(base, values, take);
            values += take;
            count -= take;
        }
        return;
    }
    // Shorter than a batch: it goes in whole, after the batch so far if
    // that leaves room.
    static_assert(direct_piece <= batch_entries);
    if (static_cast<std::size_t>(batch_.data() + batch_entries - batch_end_) < count) {
        write_batch();
    }
    std::uint32_t* const held = batch_end_;
    for (std::size_t k = 0; k < count; ++k) {
        held[k] = base + values[k];
    }
    batch_end_ = held + count;
}

void ListText::write_batch() {
    const auto count = static_cast<std::size_t>(batch_end_ - batch_.data());
    batch_end_ = batch_.data();
    write_run(0, batch_.data(), count);
}

void ListText::write_run(std::uint32_t base, const std::uint32_t* values, std::size_t count) {
    char* out = sink_.reserve(count * entry_room + batch_slack);
    if (first_) {
        // The first entry of the list has no separator before it.
        first_ = false;
        out = write_decimal(out, static_cast<std::int32_t>(base + *values));
        ++values;
        --count;
    }
    sink_.commit(write_entries(out, base, values, count, separator_));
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
