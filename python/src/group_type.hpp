/// @file group_type.hpp
/// @brief `abelian.GroupType`, the Python object of one type: a copy of the
///        type's values from the library's batch, its attributes made on
///        first access, its sets NumPy arrays over its own block of codes.
#pragma once

#include <Python.h>

#include "values/type_batch.hpp"

namespace abelian::python {

/// Makes the type `GroupType` and adds it to `module`, after NumPy's C
/// interface has been loaded. Returns false with a Python error set when
/// either fails.
bool add_group_type(PyObject* module);

/// A new `GroupType` with a copy of `type`, or nullptr with a Python error
/// set.
PyObject* make_group_type(const TypeView& type);

/// Held, with the GIL, by every stream of types while it runs: meanwhile
/// the blocks of codes of the types that go are kept for the types to come
/// (up to 16 MiB); once the last stream ends, they are freed.
class KeptCodeBlocks {
public:
    KeptCodeBlocks();
    ~KeptCodeBlocks();
    KeptCodeBlocks(const KeptCodeBlocks&) = delete;
    KeptCodeBlocks& operator=(const KeptCodeBlocks&) = delete;
    KeptCodeBlocks(KeptCodeBlocks&&) = delete;
    KeptCodeBlocks& operator=(KeptCodeBlocks&&) = delete;
};

} // namespace abelian::python
