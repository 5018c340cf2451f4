/// @file module.cpp
/// @brief The extension module `abelian._abelian`, which the package
///        `abelian` presents: its areas and its version.

#include "arguments.hpp"
#include "group_type.hpp"
#include "pieces.hpp"
#include "report.hpp"
#include "type_streams.hpp"

#include <abelian/version.hpp>

namespace py = pybind11;

PYBIND11_MODULE(_abelian, module) {
    // The docstrings say the signatures in Python's own terms.
    py::options options;
    options.disable_function_signatures();
    module.doc() = "The compiled part of the package abelian: see help(abelian).";
    module.attr("__version__") = abelian::version_string;
    if (!abelian::python::add_group_type(module.ptr())) {
        throw py::error_already_set();
    }
    abelian::python::add_pieces(module);
    abelian::python::add_type_streams(module);
    abelian::python::add_report(module);
}
