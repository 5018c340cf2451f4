/// @file group_type.hpp
/// @brief `abelian.GroupType`, the Python object of one type: a copy of the
///        type's small numbers from the library's batch and the block of
///        codes that the library wrote, its attributes made on first access,
///        its sets NumPy arrays over the block.
#pragma once

#include <Python.h>

#include "values/type_batch.hpp"
#include "values/type_stream.hpp"

namespace abelian::python {

/// Makes the type `GroupType` and adds it to `module`, after NumPy's C
/// interface has been loaded. Returns false with a Python error set when
/// either fails.
bool add_group_type(PyObject* module);

/// A new `GroupType` of type i of `batch`, which takes over its block of
/// codes, or nullptr with a Python error set.
PyObject* make_group_type(TypeBatch& batch, std::size_t i);

/// Held, with the GIL, by every stream of types while it runs: meanwhile
/// the blocks of codes of the types that go are collected (up to 16 MiB),
/// for a stream to give back to the workers that wrote them; once the last
/// stream ends, they are freed as they go.
class ReturningBlocks {
public:
    ReturningBlocks();
    ~ReturningBlocks();
    ReturningBlocks(const ReturningBlocks&) = delete;
    ReturningBlocks& operator=(const ReturningBlocks&) = delete;
    ReturningBlocks(ReturningBlocks&&) = delete;
    ReturningBlocks& operator=(ReturningBlocks&&) = delete;

    /// Gives the blocks collected so far to `stream`, with the GIL held.
    static void give_back_to(TypeStream& stream);
};

} // namespace abelian::python
