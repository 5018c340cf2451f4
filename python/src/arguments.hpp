/// @file arguments.hpp
/// @brief Python arguments as the library's values, each refused with one
///        clear TypeError or ValueError that names the argument.
#pragma once

#include <pybind11/pybind11.h>

#include <abelian/common.hpp>

#include <cstdint>
#include <string>
#include <utility>

namespace abelian::python {

/// The largest group order, 2^31 - 1.
inline constexpr std::int64_t largest_order = 2147483647;

/// The most threads that a call may ask for.
inline constexpr std::int64_t most_threads = 1024;

/// An integer (anything with __index__, so also a NumPy integer) from
/// `low` to `high`: TypeError for anything else, such as a float or a
/// string, ValueError for an integer out of range.
std::int64_t integer_argument(pybind11::handle value, const char* name, std::int64_t low, std::int64_t high);

/// A group order, from 1 to 2^31 - 1.
std::int32_t order_argument(pybind11::handle value, const char* name);

/// The orders `first` to `last` of a range: ValueError when first exceeds
/// last.
std::pair<std::int32_t, std::int32_t> range_arguments(pybind11::handle first, pybind11::handle last);

/// A number of threads from 1 to 1024, or 0 for None: one per processor
/// that this process may run on.
unsigned threads_argument(pybind11::handle value);

/// The truth value of a flag, as `if` takes it.
bool flag_argument(pybind11::handle value);

/// A sequence (list, tuple, ...) of integers that fit 32 bits, as a list;
/// `what` names the sequence in a message.
IntList int_list_argument(pybind11::handle value, const std::string& what);

/// A sequence of such sequences.
IntListList int_lists_argument(pybind11::handle value, const char* what);

} // namespace abelian::python
