/// @file arguments.cpp
/// @brief The conversion of Python arguments, with the messages of their
///        refusal.

#include "arguments.hpp"

#include <Python.h>

#include <cstddef>
#include <limits>
#include <string>

namespace py = pybind11;

namespace abelian::python {
namespace {

// Gives the Python type's name, as messages show it, for example "float" or "str".
std::string type_name(py::handle value) {
    return Py_TYPE(value.ptr())->tp_name;
}

} // namespace

std::int64_t integer_argument(py::handle value, const char* name, std::int64_t low, std::int64_t high) {
    // bool is an int to Python, as in range(True); a float is not, even 8.0.
    if (PyIndex_Check(value.ptr()) == 0) {
        throw py::type_error(std::string(name) + " must be an integer, not " + type_name(value));
    }
    // PyNumber_Index returns a new reference, which is stolen so that it is released on every
    // path; a null result means Python has already set an error.
    const py::object index = py::reinterpret_steal<py::object>(PyNumber_Index(value.ptr()));
    if (!index) {
        throw py::error_already_set();
    }
    int overflow = 0;
    // A value beyond the range of long long sets `overflow` instead of raising, so it reaches the
    // range test below rather than an OverflowError.
    const long long number = PyLong_AsLongLongAndOverflow(index.ptr(), &overflow);
    // -1 is also an ordinary result, so it marks a failure only when an error is pending.
    if (number == -1 && PyErr_Occurred() != nullptr) {
        throw py::error_already_set();
    }
    // The message prints the index through Python's str, so even an integer too large for long
    // long appears exactly, as in "x must be from 1 to 1024, not 99999999999999999999".
    if (overflow != 0 || number < low || number > high) {
        throw py::value_error(std::string(name) + " must be from " + std::to_string(low) + " to " +
                              std::to_string(high) + ", not " + py::str(index).cast<std::string>());
    }
    return number;
}

std::int32_t order_argument(py::handle value, const char* name) {
    // The accepted range, 1 to 2^31 - 1, fits 32 bits, so the cast keeps the value.
    return static_cast<std::int32_t>(integer_argument(value, name, 1, largest_order));
}

std::pair<std::int32_t, std::int32_t> range_arguments(py::handle first, py::handle last) {
    // `first` is checked before `last`, so when both are refused the error names `first`.
    const std::int32_t first_order = order_argument(first, "first");
    const std::int32_t last_order = order_argument(last, "last");
    if (first_order > last_order) {
        throw py::value_error("first must be at most last, not " + std::to_string(first_order) + " > " +
                              std::to_string(last_order));
    }
    return {first_order, last_order};
}

unsigned threads_argument(py::handle value) {
    if (value.is_none()) {
        return 0;
    }
    return static_cast<unsigned>(integer_argument(value, "threads", 1, most_threads));
}

bool flag_argument(py::handle value) {
    // -1 means the object's own truth test raised, and that error is passed on.
    const int truth = PyObject_IsTrue(value.ptr());
    if (truth < 0) {
        throw py::error_already_set();
    }
    return truth != 0;
}

IntList int_list_argument(py::handle value, const std::string& what) {
    // Strings and bytes are sequences to Python but are refused whole, so "12" gives one TypeError
    // for the list rather than a message about one of its characters.
    if (PySequence_Check(value.ptr()) == 0 || PyUnicode_Check(value.ptr()) != 0 ||
        PyBytes_Check(value.ptr()) != 0) {
        throw py::type_error(what + " must be a list of integers, not " + type_name(value));
    }
    const auto sequence = py::reinterpret_borrow<py::sequence>(value);
    IntList list;
    list.reserve(sequence.size());
    for (std::size_t i = 0; i < sequence.size(); ++i) {
        const std::string item = what + "[" + std::to_string(i) + "]";
        list.push_back(static_cast<std::int32_t>(integer_argument(sequence[i], item.c_str(),
                                                                  std::numeric_limits<std::int32_t>::min(),
                                                                  std::numeric_limits<std::int32_t>::max())));
    }
    return list;
}

IntListList int_lists_argument(py::handle value, const char* what) {
    if (PySequence_Check(value.ptr()) == 0 || PyUnicode_Check(value.ptr()) != 0 ||
        PyBytes_Check(value.ptr()) != 0) {
        throw py::type_error(std::string(what) + " must be a list of lists of integers, not " +
                             type_name(value));
    }
    const auto sequence = py::reinterpret_borrow<py::sequence>(value);
    IntListList lists;
    lists.reserve(sequence.size());
    for (std::size_t i = 0; i < sequence.size(); ++i) {
        // Each inner list is named by its index, so a bad item is reported as, for example,
        // "types[1][0]".
        lists.push_back(int_list_argument(sequence[i], std::string(what) + "[" + std::to_string(i) + "]"));
    }
    return lists;
}

} // namespace abelian::python
