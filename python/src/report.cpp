/// @file report.cpp
/// @brief `report`: the arguments of the program's report checked, its
///        bytes written by the library's pipeline without the GIL, and the
///        writers that take the GIL only to look for signals and to call a
///        file object's write().

#include "report.hpp"

#include "arguments.hpp"

#include "pipeline/range_report.hpp"

#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <Python.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <optional>
#include <span>
#include <string>
#include <utility>

namespace py = pybind11;

namespace abelian::python {
namespace {

/// The Python error that ended a run (Ctrl-C, or the file object's
/// write() raising), kept while the pipeline stops and raised after.
using PythonFailure = std::optional<py::error_already_set>;

/// With the GIL: keeps the Python error that is set, or a RuntimeError for
/// a C++ exception, so that none leaves a writer.
void keep_failure(PythonFailure& failure, const std::exception* cause) {
    if (cause != nullptr && PyErr_Occurred() == nullptr) {
        PyErr_SetString(PyExc_RuntimeError, cause->what());
    }
    failure.emplace();
}

/// With the GIL: the signal handlers run, and false once one raised.
bool no_signal(PythonFailure& failure) {
    if (PyErr_CheckSignals() != 0) {
        keep_failure(failure, nullptr);
        return false;
    }
    return true;
}

/// Calls write() until it has taken every byte of `data`: a raw file may
/// take fewer, and says how many; None counts as all of them, as most
/// file objects of Python code return it.
void write_everything(const py::object& write, const py::bytes& data) {
    const auto total = static_cast<std::size_t>(PyBytes_GET_SIZE(data.ptr()));
    std::size_t taken = 0;
    py::object rest = data;
    while (true) {
        const py::object result = write(rest);
        if (result.is_none()) {
            return;
        }
        const auto count = static_cast<std::size_t>(
            integer_argument(result, "the result of write()", 0, static_cast<std::int64_t>(total - taken)));
        if (count == 0) {
            throw py::value_error("write() took none of the report's bytes");
        }
        taken += count;
        if (taken == total) {
            return;
        }
        // A view keeps the bytes alive for a write() that keeps it.
        rest = py::memoryview(
            data)[py::slice(static_cast<py::ssize_t>(taken), static_cast<py::ssize_t>(total), 1)];
    }
}

/// A writer through a file object's write(): the pieces of a call joined
/// into one bytes object, its one copy of the text.
ReportWriter object_writer(const py::object& write, PythonFailure& failure) {
    return [&write, &failure](std::span<const iovec> pieces) {
        const py::gil_scoped_acquire gil;
        try {
            if (!no_signal(failure)) {
                return false;
            }
            const std::size_t size =
                std::accumulate(pieces.begin(), pieces.end(), std::size_t{0},
                                [](std::size_t sum, const iovec& piece) { return sum + piece.iov_len; });
            auto data = py::reinterpret_steal<py::bytes>(
                PyBytes_FromStringAndSize(nullptr, static_cast<py::ssize_t>(size)));
            if (!data) {
                throw py::error_already_set();
            }
            char* out = PyBytes_AS_STRING(data.ptr());
            for (const iovec& piece : pieces) {
                std::memcpy(out, piece.iov_base, piece.iov_len);
                out += piece.iov_len;
            }
            write_everything(write, data);
            return true;
        } catch (const py::error_already_set& error) {
            failure.emplace(error);
        } catch (py::builtin_exception& error) {
            error.set_error();
            keep_failure(failure, nullptr);
        } catch (const std::exception& error) {
            keep_failure(failure, &error);
        }
        return false;
    };
}

/// A writer to a file that this call opened: write(2) without the GIL,
/// which it takes only to look for signals.
ReportWriter descriptor_writer_with_signals(int descriptor, PythonFailure& failure) {
    const ReportWriter write = descriptor_writer(descriptor);
    return [write, &failure](std::span<const iovec> pieces) {
        {
            const py::gil_scoped_acquire gil;
            if (!no_signal(failure)) {
                return false;
            }
        }
        return write(pieces);
    };
}

/// A file that this call opened for the report, closed when it goes.
class ReportFile {
public:
    explicit ReportFile(const py::handle& path) : path_(py::reinterpret_borrow<py::object>(path)) {
        PyObject* encoded = nullptr;
        if (PyUnicode_FSConverter(path.ptr(), &encoded) == 0) {
            throw py::error_already_set();
        }
        const auto name = py::reinterpret_steal<py::bytes>(encoded);
        descriptor_ = ::open(PyBytes_AS_STRING(name.ptr()), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (descriptor_ < 0) {
            raise_os_error(errno);
        }
    }
    ~ReportFile() {
        if (descriptor_ >= 0) {
            ::close(descriptor_);
        }
    }
    ReportFile(const ReportFile&) = delete;
    ReportFile& operator=(const ReportFile&) = delete;
    ReportFile(ReportFile&&) = delete;
    ReportFile& operator=(ReportFile&&) = delete;

    [[nodiscard]] int descriptor() const { return descriptor_; }

    /// Closes the file: a failure to write it back is an error too.
    void close() {
        const int closing = std::exchange(descriptor_, -1);
        if (::close(closing) != 0 && errno != EINTR) {
            raise_os_error(errno);
        }
    }

    /// The OSError of `error` (FileNotFoundError, PermissionError, ...)
    /// with the path.
    [[noreturn]] void raise_os_error(int error) const {
        errno = error;
        PyErr_SetFromErrnoWithFilenameObject(PyExc_OSError, path_.ptr());
        throw py::error_already_set();
    }

private:
    py::object path_;
    int descriptor_ = -1;
};

/// A str, bytes or os.PathLike names a file; anything else is a file
/// object.
bool is_path(const py::handle& file) {
    return PyUnicode_Check(file.ptr()) != 0 || PyBytes_Check(file.ptr()) != 0 ||
           py::hasattr(file, "__fspath__");
}

/// The write() of a file object opened in binary mode.
py::object write_method(const py::handle& file) {
    const py::object text_io = py::module_::import("io").attr("TextIOBase");
    const std::string type = Py_TYPE(file.ptr())->tp_name;
    if (PyObject_IsInstance(file.ptr(), text_io.ptr()) == 1) {
        throw py::type_error("file must be a path or a binary file object, not a text file (" + type +
                             "); open it with 'wb'");
    }
    if (!py::hasattr(file, "write") || PyCallable_Check(file.attr("write").ptr()) == 0) {
        throw py::type_error("file must be a path or a binary file object with write(), not " + type);
    }
    return file.attr("write");
}

ReportOptions report_options(const py::handle& format, const py::handle& all_types, const py::handle& count) {
    if (PyUnicode_Check(format.ptr()) == 0) {
        throw py::type_error(std::string("format must be a str, not ") + Py_TYPE(format.ptr())->tp_name);
    }
    const auto name = format.cast<std::string>();
    if (name != "text" && name != "json") {
        throw py::value_error("format must be 'text' or 'json', not " + py::repr(format).cast<std::string>());
    }
    ReportOptions options;
    options.format = name == "json" ? ReportFormat::json : ReportFormat::text;
    options.all_types = flag_argument(all_types);
    options.set_sizes = flag_argument(count);
    return options;
}

/// Runs the pipeline without the GIL. A writer that failed has kept the
/// Python error that ended the run; a failed write(2) of this call's file
/// is an OSError with its path.
void run_report(std::int32_t first, std::int32_t last, const ReportOptions& options,
                const ReportWriter& writer, const PipelineSettings& settings, const PythonFailure& failure,
                const ReportFile* file) {
    try {
        const py::gil_scoped_release release;
        write_range_report(first, last, options, writer, settings);
    } catch (const ReportWriteError& error) {
        if (failure) {
            throw py::error_already_set(*failure);
        }
        if (file != nullptr) {
            file->raise_os_error(error.error());
        }
        throw;
    }
}

void report_range(const py::handle& first, const py::handle& last, const py::handle& file,
                  const py::handle& format, const py::handle& all_types, const py::handle& count,
                  const py::handle& threads) {
    const auto [first_order, last_order] = range_arguments(first, last);
    const ReportOptions options = report_options(format, all_types, count);
    const unsigned asked = threads_argument(threads);
    // As the program: on one processor the workers would only take turns
    // with the writer; blocks of whole lines, as into a file or a pipe.
    const unsigned processors = usable_processors();
    const PipelineSettings settings =
        range_settings(false, processors > 1 ? (asked > 0 ? asked : processors) : 0);
    PythonFailure failure;
    if (is_path(file)) {
        ReportFile report_file(file);
        run_report(first_order, last_order, options,
                   descriptor_writer_with_signals(report_file.descriptor(), failure), settings, failure,
                   &report_file);
        report_file.close();
        return;
    }
    const py::object write = write_method(file);
    run_report(first_order, last_order, options, object_writer(write, failure), settings, failure, nullptr);
}

} // namespace

void add_report(py::module_& module) {
    module.def("report", &report_range, py::arg("first"), py::arg("last"), py::arg("file"), py::arg("format"),
               py::arg("all_types"), py::arg("count"), py::arg("threads"),
               "report(first, last, file, format, all_types, count, threads) -> None\n"
               "\n"
               "Writes the program's report of the orders first to last to a path or through a binary\n"
               "file object's write(), computed by `threads` threads (None: one per processor) while the\n"
               "calling thread waits without the GIL: abelian.report().");
}

} // namespace abelian::python
