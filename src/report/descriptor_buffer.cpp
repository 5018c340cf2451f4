/// @file descriptor_buffer.cpp
/// @brief A stream buffer that hands its text to write(2) itself.

#include "report.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace abelian {
namespace {

// The put area is advanced by int, so one buffer stays below 2^30 bytes.
constexpr std::size_t largest_capacity = std::size_t{1} << 30;

/// Writes all of `size` bytes, resuming after short writes and signals.
bool write_all(int descriptor, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(descriptor, data, size);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

} // namespace

DescriptorBuffer::DescriptorBuffer(int descriptor, std::size_t capacity)
    : descriptor_(descriptor),
      capacity_(std::clamp(capacity, std::size_t{1}, largest_capacity)),
      storage_(std::make_unique_for_overwrite<char[]>(capacity_)) {
    setp(storage_.get(), storage_.get() + capacity_);
}

DescriptorBuffer::~DescriptorBuffer() {
    // Nobody is left to hear of a failure here; a caller that must know
    // flushes first.
    static_cast<void>(write_buffered());
}

bool DescriptorBuffer::write_buffered() {
    const std::size_t size = static_cast<std::size_t>(pptr() - pbase());
    setp(storage_.get(), storage_.get() + capacity_);
    return write_all(descriptor_, storage_.get(), size);
}

int DescriptorBuffer::sync() {
    return write_buffered() ? 0 : -1;
}

DescriptorBuffer::int_type DescriptorBuffer::overflow(int_type c) {
    if (!write_buffered()) {
        return traits_type::eof();
    }
    if (traits_type::eq_int_type(c, traits_type::eof())) {
        return traits_type::not_eof(c);
    }
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
    return c;
}

std::streamsize DescriptorBuffer::xsputn(const char* text, std::streamsize count) {
    std::size_t size = static_cast<std::size_t>(count);
    std::size_t room = static_cast<std::size_t>(epptr() - pptr());
    if (size > room) {
        // Fill the buffer, as the text would flow through it, and write it.
        std::memcpy(pptr(), text, room);
        pbump(static_cast<int>(room));
        text += room;
        size -= room;
        if (!write_buffered()) {
            return static_cast<std::streamsize>(room);
        }
        // Whole buffers' worth go out directly, without the copy.
        const std::size_t direct = size - size % capacity_;
        if (!write_all(descriptor_, text, direct)) {
            return static_cast<std::streamsize>(room);
        }
        text += direct;
        size -= direct;
    }
    std::memcpy(pptr(), text, size);
    pbump(static_cast<int>(size));
    return count;
}

} // namespace abelian
