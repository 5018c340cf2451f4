/// @file output.hpp
/// @brief Where the report's bytes go: a file descriptor written with
///        write(2) and nothing in between (a pipe made large first), or a
///        function that a test gives; and the error that a failed write
///        becomes.
#pragma once

#include "pipeline/report_end.hpp"

#include <sys/uio.h>

#include <cstddef>
#include <functional>
#include <span>
#include <stdexcept>

namespace abelian {

/// Writes every byte of `pieces`, in order, with one system call as long as
/// the descriptor takes everything at once; resumes after a short write and
/// after a signal that interrupted the call. False, with errno telling why,
/// when a write fails.
bool write_pieces(int descriptor, std::span<const iovec> pieces);

/// The same for one piece.
bool write_all(int descriptor, const char* data, std::size_t size);

/// Writes the pieces of one call, all of them, in order; false with errno
/// set when that fails. The program's report ends in one of these: one call
/// is one system call.
using ReportWriter = std::function<bool(std::span<const iovec> pieces)>;

/// The size the program asks for when its output is a pipe: Linux's
/// largest for an unprivileged process unless raised. Behind the default of
/// 64 KiB, the program and its reader take turns every 64 KiB.
inline constexpr int report_pipe_bytes = 1 << 20;

/// Grows the pipe behind `descriptor` to at least `bytes` if it holds fewer;
/// returns its size then, or 0 if the descriptor is no pipe (or the system
/// cannot tell). A size that the system refuses, beyond its limit on pipes
/// or on one user's pipes, leaves the pipe as it was: nothing fails, and
/// errno is kept.
int enlarge_pipe(int descriptor, int bytes);

/// A writer to an open descriptor, which it does not own.
ReportWriter descriptor_writer(int descriptor);

/// A write of the report failed; `error` is the errno it failed with, and
/// `written` what had been written for certain before it, so that the rest
/// can be written later. The failed write may have put part of its bytes
/// after that.
class ReportWriteError : public std::runtime_error {
public:
    explicit ReportWriteError(int error, WrittenText written = {});
    [[nodiscard]] int error() const { return error_; }
    [[nodiscard]] const WrittenText& written() const { return written_; }

private:
    int error_;
    WrittenText written_;
};

} // namespace abelian
