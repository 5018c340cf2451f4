/// @file group_type.cpp
/// @brief `abelian.GroupType` through Python's C interface: an object per
///        type is the cost that a stream of types pays most often, so the
///        object is one allocation holding the type's small numbers, copied
///        from the library's batch, and the block of codes that the library
///        wrote, taken over; each list is made when it is first read.

#include "group_type.hpp"

#include "values/block_cache.hpp"

#define NPY_NO_DEPRECATED_API NPY_1_7_API_VERSION
#include <numpy/arrayobject.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <new>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace abelian::python {
namespace {

/// The attributes that are made on first read and kept, so that reading
/// one twice gives the same object.
enum Kept : std::size_t {
    kept_primes,
    kept_partitions,
    kept_orders,
    kept_selectors,
    kept_sizes,
    kept_sets,
    kept_count
};

/// Followed by the type's list of small numbers, Py_SIZE of them.
struct GroupTypeObject {
    /// What PyObject_VAR_HEAD declares.
    PyVarObject ob_base;
    /// The codes of every set, one set after the other (a block of a
    /// worker's `BlockCache`), or nullptr without the sets.
    std::int32_t* codes;
    /// Once the sets have been read: the capsule that then owns the codes,
    /// the base of every array of a set.
    PyObject* codes_owner;
    PyObject* kept[kept_count];
};

PyTypeObject* group_type = nullptr;

/// The blocks of codes of the types that went, and how many streams run,
/// under the GIL. Never destroyed: blocks may come back while the
/// interpreter ends.
struct Returned {
    std::vector<std::int32_t*> blocks;
    std::size_t bytes = 0;
    std::size_t streams = 0;
};

Returned& returned() {
    static auto* const collected = new Returned;
    return *collected;
}

/// So much at most waits for a stream to take it; a reader that lets more
/// go while its stream waits frees the rest, as do blocks too large to be
/// kept.
constexpr std::size_t most_returned_bytes = std::size_t{16} << 20;

void give_back_block(std::int32_t* block) {
    Returned& collected = returned();
    const std::size_t bytes = BlockCache::bytes_of(block);
    if (collected.streams == 0 || bytes == 0 || collected.bytes + bytes > most_returned_bytes) {
        BlockCache::release(block);
        return;
    }
    try {
        collected.blocks.push_back(block);
        collected.bytes += bytes;
    } catch (const std::bad_alloc&) {
        BlockCache::release(block);
    }
}

constexpr const char* codes_name = "abelian.codes";

GroupTypeObject* as_group_type(PyObject* object) {
    return reinterpret_cast<GroupTypeObject*>(object);
}

std::int32_t* values_of(GroupTypeObject* self) {
    return reinterpret_cast<std::int32_t*>(reinterpret_cast<char*>(self) + sizeof(GroupTypeObject));
}

TypeView view_of(GroupTypeObject* self) {
    return {std::span(values_of(self), static_cast<std::size_t>(Py_SIZE(self))), self->codes};
}

PyObject* int_list(std::span<const std::int32_t> values) {
    PyObject* list = PyList_New(static_cast<Py_ssize_t>(values.size()));
    if (list == nullptr) {
        return nullptr;
    }
    for (std::size_t i = 0; i < values.size(); ++i) {
        PyObject* item = PyLong_FromLong(values[i]);
        if (item == nullptr) {
            Py_DECREF(list);
            return nullptr;
        }
        PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i), item);
    }
    return list;
}

/// A list of `count` lists, list i of `length_of(i)` values, cut one after
/// the other from `values`.
template <typename Lengths>
PyObject* int_lists(std::span<const std::int32_t> values, std::size_t count, Lengths&& length_of) {
    PyObject* lists = PyList_New(static_cast<Py_ssize_t>(count));
    if (lists == nullptr) {
        return nullptr;
    }
    std::size_t start = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t length = length_of(i);
        PyObject* list = int_list(values.subspan(start, length));
        if (list == nullptr) {
            Py_DECREF(lists);
            return nullptr;
        }
        PyList_SET_ITEM(lists, static_cast<Py_ssize_t>(i), list);
        start += length;
    }
    return lists;
}

PyObject* make_primes(GroupTypeObject* self) {
    return int_list(view_of(self).primes());
}

PyObject* make_partitions(GroupTypeObject* self) {
    const TypeView type = view_of(self);
    const std::span<const std::int32_t> counts = type.part_counts();
    return int_lists(type.parts(), counts.size(),
                     [counts](std::size_t i) { return static_cast<std::size_t>(counts[i]); });
}

PyObject* make_orders(GroupTypeObject* self) {
    return int_list(view_of(self).cyclic_orders());
}

PyObject* make_selectors(GroupTypeObject* self) {
    const TypeView type = view_of(self);
    const std::size_t width = type.cyclic_orders().size();
    return int_lists(type.selectors(), type.selector_count(), [width](std::size_t) { return width; });
}

PyObject* make_sizes(GroupTypeObject* self) {
    return int_list(view_of(self).set_sizes());
}

void give_back_codes(PyObject* capsule) {
    give_back_block(static_cast<std::int32_t*>(PyCapsule_GetPointer(capsule, codes_name)));
}

/// A one-dimensional int32 array over `size` codes from `data`, which
/// `owner` keeps alive.
PyObject* code_array(std::int32_t* data, std::int32_t size, PyObject* owner) {
    npy_intp dimensions[1] = {size};
    PyArray_Descr* descr = PyArray_DescrFromType(NPY_INT32);
    // Takes over the reference to descr, also when it fails.
    PyObject* array =
        PyArray_NewFromDescr(&PyArray_Type, descr, 1, dimensions, nullptr, data, NPY_ARRAY_CARRAY, nullptr);
    if (array == nullptr) {
        return nullptr;
    }
    Py_INCREF(owner);
    // Takes over the reference to owner, also when it fails.
    if (PyArray_SetBaseObject(reinterpret_cast<PyArrayObject*>(array), owner) != 0) {
        Py_DECREF(array);
        return nullptr;
    }
    return array;
}

/// The list of arrays, views of the type's codes, which a capsule takes
/// over: each array is a view, not a copy. None when the type was made
/// without its sets.
PyObject* make_sets(GroupTypeObject* self) {
    if (self->codes == nullptr) {
        Py_RETURN_NONE;
    }
    if (self->codes_owner == nullptr) {
        self->codes_owner = PyCapsule_New(self->codes, codes_name, give_back_codes);
        if (self->codes_owner == nullptr) {
            return nullptr;
        }
    }
    const std::span<const std::int32_t> sizes = view_of(self).set_sizes();
    PyObject* sets = PyList_New(static_cast<Py_ssize_t>(sizes.size()));
    if (sets == nullptr) {
        return nullptr;
    }
    std::size_t start = 0;
    for (std::size_t s = 0; s < sizes.size(); ++s) {
        PyObject* array = code_array(self->codes + start, sizes[s], self->codes_owner);
        if (array == nullptr) {
            Py_DECREF(sets);
            return nullptr;
        }
        PyList_SET_ITEM(sets, static_cast<Py_ssize_t>(s), array);
        start += static_cast<std::size_t>(sizes[s]);
    }
    return sets;
}

template <Kept slot, PyObject* (*make)(GroupTypeObject*)>
PyObject* kept_attribute(PyObject* object, void* /*closure*/) {
    GroupTypeObject* self = as_group_type(object);
    if (self->kept[slot] == nullptr) {
        self->kept[slot] = make(self);
        if (self->kept[slot] == nullptr) {
            return nullptr;
        }
    }
    Py_INCREF(self->kept[slot]);
    return self->kept[slot];
}

PyObject* order_attribute(PyObject* object, void* /*closure*/) {
    return PyLong_FromLong(view_of(as_group_type(object)).order());
}

PyObject* reported_attribute(PyObject* object, void* /*closure*/) {
    return PyBool_FromLong(view_of(as_group_type(object)).reported() ? 1 : 0);
}

/// GroupType(8, Z/4 x Z/2): the order and the cyclic factors.
PyObject* group_type_repr(PyObject* object) {
    const TypeView type = view_of(as_group_type(object));
    std::string text = "GroupType(" + std::to_string(type.order()) + ", ";
    const char* separator = "";
    for (const std::int32_t order : type.cyclic_orders()) {
        text += separator;
        text += "Z/" + std::to_string(order);
        separator = " x ";
    }
    text += ')';
    return PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
}

int group_type_traverse(PyObject* object, visitproc visit, void* arg) {
    GroupTypeObject* self = as_group_type(object);
    for (PyObject* kept : self->kept) {
        Py_VISIT(kept);
    }
    Py_VISIT(Py_TYPE(object));
    return 0;
}

int group_type_clear(PyObject* object) {
    GroupTypeObject* self = as_group_type(object);
    for (PyObject*& kept : self->kept) {
        Py_CLEAR(kept);
    }
    return 0;
}

void group_type_dealloc(PyObject* object) {
    GroupTypeObject* self = as_group_type(object);
    PyTypeObject* type = Py_TYPE(object);
    PyObject_GC_UnTrack(object);
    group_type_clear(object);
    if (self->codes_owner != nullptr) {
        Py_CLEAR(self->codes_owner);
    } else if (self->codes != nullptr) {
        give_back_block(self->codes);
    }
    type->tp_free(object);
    Py_DECREF(type);
}

PyGetSetDef group_type_attributes[] = {
    {"order", order_attribute, nullptr, "The group order n (int).", nullptr},
    {"primes", kept_attribute<kept_primes, make_primes>, nullptr, "The primes of n, ascending (list of int).",
     nullptr},
    {"partitions", kept_attribute<kept_partitions, make_partitions>, nullptr,
     "For each prime, the partition of its exponent that gives the type: a part a stands for a cyclic\n"
     "factor of order p**a (list of lists of int).",
     nullptr},
    {"cyclic_orders", kept_attribute<kept_orders, make_orders>, nullptr,
     "The orders of the cyclic factors, primes ascending and, for one prime, the larger factors first,\n"
     "as the report's first line gives them (list of int).",
     nullptr},
    {"selectors", kept_attribute<kept_selectors, make_selectors>, nullptr,
     "The block selectors, in the report's order: one 0 or 1 per cyclic factor, 1 at the first factor\n"
     "of each chosen block (list of lists of int).",
     nullptr},
    {"reported", reported_attribute, nullptr,
     "Whether the report shows the type: False for a cyclic group of prime-power order and for the type\n"
     "of an order p*q of two distinct primes (bool).",
     nullptr},
    {"set_sizes", kept_attribute<kept_sizes, make_sizes>, nullptr,
     "The size of each selector's element set, from the structure of the type (list of int).", nullptr},
    {"sets", kept_attribute<kept_sets, make_sets>, nullptr,
     "The element set of each selector: a one-dimensional numpy.int32 array of the element codes,\n"
     "increasing; None when the type was made with sets=False.",
     nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

constexpr const char* group_type_doc =
    "One abelian group type of an order, as the report and its JSON Lines give it.\n"
    "\n"
    "Made by abelian.types() and abelian.iter_types(), never directly. The lists are made when\n"
    "first read and then kept; the arrays of `sets` are views of one block of memory that holds\n"
    "the type's codes as the library wrote them, without a copy.";

PyType_Slot group_type_slots[] = {
    {Py_tp_doc, const_cast<char*>(group_type_doc)},
    {Py_tp_dealloc, reinterpret_cast<void*>(group_type_dealloc)},
    {Py_tp_traverse, reinterpret_cast<void*>(group_type_traverse)},
    {Py_tp_clear, reinterpret_cast<void*>(group_type_clear)},
    {Py_tp_repr, reinterpret_cast<void*>(group_type_repr)},
    {Py_tp_getset, group_type_attributes},
    {0, nullptr},
};

PyType_Spec group_type_spec = {
    "abelian.GroupType",  sizeof(GroupTypeObject),
    sizeof(std::int32_t), Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC | Py_TPFLAGS_DISALLOW_INSTANTIATION,
    group_type_slots,
};

} // namespace

ReturningBlocks::ReturningBlocks() {
    ++returned().streams;
}

ReturningBlocks::~ReturningBlocks() {
    Returned& collected = returned();
    if (--collected.streams == 0) {
        for (std::int32_t* block : collected.blocks) {
            BlockCache::release(block);
        }
        collected.blocks.clear();
        collected.bytes = 0;
    }
}

void ReturningBlocks::give_back_to(TypeStream& stream) {
    Returned& collected = returned();
    if (!collected.blocks.empty()) {
        stream.give_back(collected.blocks);
        collected.blocks.clear();
        collected.bytes = 0;
    }
}

bool add_group_type(PyObject* module) {
    if (_import_array() < 0) {
        return false;
    }
    PyObject* type = PyType_FromSpec(&group_type_spec);
    if (type == nullptr) {
        return false;
    }
    // The module keeps the type alive; so does this file's pointer.
    Py_INCREF(type);
    if (PyModule_AddObject(module, "GroupType", type) != 0) {
        Py_DECREF(type);
        Py_DECREF(type);
        return false;
    }
    group_type = reinterpret_cast<PyTypeObject*>(type);
    return true;
}

PyObject* make_group_type(TypeBatch& batch, std::size_t i) {
    const TypeView type = batch.type(i);
    const std::span<const std::int32_t> values = type.values();
    GroupTypeObject* self =
        PyObject_GC_NewVar(GroupTypeObject, group_type, static_cast<Py_ssize_t>(values.size()));
    if (self == nullptr) {
        return nullptr;
    }
    std::memcpy(values_of(self), values.data(), values.size_bytes());
    // The codes stay where the engine wrote them.
    self->codes = batch.take_codes(i);
    self->codes_owner = nullptr;
    std::fill(std::begin(self->kept), std::end(self->kept), nullptr);
    PyObject_GC_Track(self);
    return reinterpret_cast<PyObject*>(self);
}

} // namespace abelian::python
