/// @file pieces.hpp
/// @brief The small pieces of the library, for Python.
#pragma once

#include <pybind11/pybind11.h>

namespace abelian::python {

/// Adds `factorize`, `partitions` and `cyclic_orders` to the module.
void add_pieces(pybind11::module_& module);

} // namespace abelian::python
