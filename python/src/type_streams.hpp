/// @file type_streams.hpp
/// @brief The types of orders for Python: `types` and the batches behind
///        `iter_types`.
#pragma once

#include <pybind11/pybind11.h>

namespace abelian::python {

/// Adds `types` and `_TypeBatches` to the module.
void add_type_streams(pybind11::module_& module);

} // namespace abelian::python
