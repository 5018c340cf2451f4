/// @file type_streams.cpp
/// @brief The library's stream of types for Python: batches of types
///        become lists of `GroupType`, and the calling thread waits for them
///        without the GIL, looking for signals (Ctrl-C) between waits.

#include "type_streams.hpp"

#include "arguments.hpp"
#include "group_type.hpp"

#include "values/type_stream.hpp"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace py = pybind11;

namespace abelian::python {
namespace {

using namespace std::chrono_literals;

/// How long the calling thread waits for a batch before it looks for
/// signals again: Ctrl-C ends a wait within this time.
constexpr std::chrono::milliseconds signal_interval = 20ms;

/// A stream of the library, stopped without the GIL when it goes: its
/// workers may be in the middle of a set. While it runs, the blocks of
/// codes of the types that go return to its workers.
class Stream {
public:
    Stream(std::int32_t first, std::int32_t last, const TypeStreamSettings& settings)
        : stream_(std::make_unique<TypeStream>(first, last, settings)) {}
    ~Stream() {
        PyThreadState* const state = PyEval_SaveThread();
        stream_.reset();
        PyEval_RestoreThread(state);
    }
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;
    Stream(Stream&&) = delete;
    Stream& operator=(Stream&&) = delete;

    /// The next batch, or false at the end. Takes a batch that is ready at
    /// once with the GIL held; otherwise waits without it, and throws the
    /// Python error (KeyboardInterrupt) of a signal that comes meanwhile.
    bool next(TypeBatch& batch) {
        ReturningBlocks::give_back_to(*stream_);
        TypeStream::Next next = stream_->next(batch, 0ms);
        while (next == TypeStream::Next::waiting) {
            {
                const py::gil_scoped_release release;
                next = stream_->next(batch, signal_interval);
            }
            if (PyErr_CheckSignals() != 0) {
                throw py::error_already_set();
            }
        }
        return next == TypeStream::Next::batch;
    }

private:
    ReturningBlocks returning_;
    std::unique_ptr<TypeStream> stream_;
};

TypeStreamSettings stream_settings(const py::handle& all_types, const py::handle& sets,
                                   const py::handle& threads) {
    TypeStreamSettings settings;
    settings.records.all_types = flag_argument(all_types);
    settings.records.sets = flag_argument(sets);
    settings.workers = threads_argument(threads);
    return settings;
}

/// Appends a `GroupType` for every type of the batch, which takes its
/// codes over.
void append_types(TypeBatch& batch, py::list& types) {
    for (std::size_t i = 0; i < batch.size(); ++i) {
        const py::object type = py::reinterpret_steal<py::object>(make_group_type(batch, i));
        if (!type || PyList_Append(types.ptr(), type.ptr()) != 0) {
            throw py::error_already_set();
        }
    }
}

py::list types_of(const py::handle& n, const py::handle& all_types, const py::handle& sets,
                  const py::handle& threads) {
    const std::int32_t order = order_argument(n, "n");
    Stream stream(order, order, stream_settings(all_types, sets, threads));
    py::list types;
    TypeBatch batch;
    while (stream.next(batch)) {
        append_types(batch, types);
    }
    return types;
}

/// The batches of `iter_types`: an iterator over lists of `GroupType`,
/// which the package's generator hands out one by one.
class TypeBatches {
public:
    TypeBatches(std::int32_t first, std::int32_t last, const TypeStreamSettings& settings)
        : stream_(std::in_place, first, last, settings) {}

    py::list next() {
        py::list types;
        if (!stream_ || !stream_->next(batch_)) {
            // Done with: the workers go at once, not with the iterator.
            stream_.reset();
            throw py::stop_iteration();
        }
        append_types(batch_, types);
        return types;
    }

private:
    std::optional<Stream> stream_;
    TypeBatch batch_;
};

} // namespace

void add_type_streams(py::module_& module) {
    module.def("types", &types_of, py::arg("n"), py::arg("all_types"), py::arg("sets"), py::arg("threads"),
               "types(n, all_types, sets, threads) -> list[GroupType]\n"
               "\n"
               "The types of order n in the report's order, worked out by `threads` threads (None: one\n"
               "per processor) while the calling thread waits without the GIL: abelian.types().");
    py::class_<TypeBatches>(
        module, "_TypeBatches",
        "Lists of GroupType of the orders first to last, in the report's order,\n"
        "recorded ahead by worker threads: what abelian.iter_types() hands out one by one.")
        .def(py::init([](const py::handle& first, const py::handle& last, const py::handle& all_types,
                         const py::handle& sets, const py::handle& threads) {
                 const auto [first_order, last_order] = range_arguments(first, last);
                 return std::make_unique<TypeBatches>(first_order, last_order,
                                                      stream_settings(all_types, sets, threads));
             }),
             py::arg("first"), py::arg("last"), py::arg("all_types"), py::arg("sets"), py::arg("threads"))
        .def("__iter__", [](py::object self) { return self; })
        .def("__next__", &TypeBatches::next);
}

} // namespace abelian::python
