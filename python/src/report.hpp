/// @file report.hpp
/// @brief The program's report for Python: `report`, written by the
///        library's pipeline to a path or through a file object's write().
#pragma once

#include <pybind11/pybind11.h>

namespace abelian::python {

/// Adds `report` to the module.
void add_report(pybind11::module_& module);

} // namespace abelian::python
