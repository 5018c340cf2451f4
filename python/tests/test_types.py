"""The types of orders, one at a time and over ranges, against the program's JSON Lines: the same
types in the same order, with the same selectors, sets and sizes, for every number of threads."""

import itertools
import os
import time

import numpy
import pytest

import abelian
from conftest import assert_same_type, program_types


@pytest.mark.parametrize("all_types", [False, True], ids=["reported", "all"])
@pytest.mark.parametrize(
    "first, last",
    [
        (1, 500),  # the small orders, among them primes and products of two primes
        (5000, 5200),
        (65536, 65536),  # 2^16, 231 types
        (720720, 720720),  # 2^4 3^2 5 7 11 13
        (1000000, 1000000),  # 2^6 5^6, 121 types and 6.2 million codes
        (223092870, 223092870),  # the product of the first nine primes
    ],
)
def test_iter_types_gives_the_programs_types(program, first, last, all_types):
    expected = list(program_types(program, first, last, all_types))
    got = list(abelian.iter_types(first, last, all_types=all_types))
    assert len(got) == len(expected)
    for group_type, record in zip(got, expected):
        assert_same_type(group_type, record)


@pytest.mark.parametrize("all_types", [False, True], ids=["reported", "all"])
@pytest.mark.parametrize("n", [1, 2, 6, 8, 72, 5184, 1000000, 2147483647, 2147483646])
def test_types_of_one_order_are_the_programs_types(program, n, all_types):
    expected = list(program_types(program, n, n, all_types))
    got = abelian.types(n, all_types=all_types)
    assert len(got) == len(expected)
    for group_type, record in zip(got, expected):
        assert_same_type(group_type, record)


@pytest.mark.parametrize("all_types", [False, True], ids=["reported", "all"])
@pytest.mark.parametrize("first, last", [(2, 3000), (1048576, 1048576), (1073741824, 1073741824)])
def test_set_sizes_without_sets_are_the_programs_counts(program, first, last, all_types):
    expected = list(program_types(program, first, last, all_types, count=True))
    got = list(abelian.iter_types(first, last, all_types=all_types, sets=False))
    assert len(got) == len(expected)
    for group_type, record in zip(got, expected):
        assert_same_type(group_type, record, sets=False)


def test_the_sizes_of_two_to_the_thirty():
    # 2^30 has p(30) = 5,604 types; the report leaves out the cyclic one. Sizes as the program
    # counts them.
    reported = abelian.types(2**30, sets=False)
    every = abelian.types(2**30, all_types=True, sets=False)
    assert (len(reported), len(every)) == (5603, 5604)
    assert every[0].cyclic_orders == [2**30] and every[0].set_sizes == [30] and not every[0].reported
    assert [t.cyclic_orders for t in every[1:]] == [t.cyclic_orders for t in reported]
    assert [(t.cyclic_orders, t.set_sizes) for t in reported[:2]] == [([2**29, 2], [58, 2]), ([2**28, 4], [110, 6])]
    assert reported[-1].cyclic_orders == [2] * 30 and reported[-1].set_sizes == [2**29]


@pytest.mark.parametrize("threads", [1, 2, 3, 8])
def test_every_number_of_threads_gives_the_same_types(threads):
    def fingerprint(types):
        return [(t.order, t.cyclic_orders, t.set_sizes, [s.tobytes() for s in t.sets]) for t in types]

    one = fingerprint(abelian.iter_types(900, 1300, all_types=True, threads=1))
    assert fingerprint(abelian.iter_types(900, 1300, all_types=True, threads=threads)) == one
    assert fingerprint(abelian.types(5184, all_types=True, threads=threads)) == fingerprint(
        abelian.types(5184, all_types=True, threads=1)
    )


def test_a_range_is_its_orders_one_after_the_other():
    in_range = [(t.order, t.cyclic_orders) for t in abelian.iter_types(1, 400, all_types=True)]
    one_by_one = [(t.order, t.cyclic_orders) for n in range(1, 401) for t in abelian.types(n, all_types=True)]
    assert in_range == one_by_one


def test_order_1_alone_has_no_types():
    assert list(abelian.iter_types(1, 1)) == []


def test_a_type_reads_as_its_order_and_factors():
    assert [repr(t) for t in abelian.types(8, all_types=True)] == [
        "GroupType(8, Z/8)",
        "GroupType(8, Z/4 x Z/2)",
        "GroupType(8, Z/2 x Z/2 x Z/2)",
    ]


def test_attributes_have_their_python_types():
    t = abelian.types(24)[1]
    assert (t.order, t.primes, t.partitions, t.cyclic_orders) == (24, [2, 3], [[2, 1], [1]], [4, 2, 3])
    assert t.selectors == [[1, 0, 1], [0, 1, 1]]
    assert t.reported is True
    assert t.set_sizes == [9, 5]
    for values in (t.primes, t.cyclic_orders, t.set_sizes, *t.partitions, *t.selectors):
        assert type(values) is list and all(type(v) is int for v in values)
    assert [s.tolist() for s in t.sets] == [[1, 2, 5, 6, 8, 11, 15, 18, 22], [4, 6, 8, 20, 22]]


def test_sets_are_int32_arrays_over_one_block_made_once():
    t = abelian.types(720720)[3]
    sets = t.sets
    assert t.sets is sets
    for s in sets:
        assert s.dtype == numpy.int32 and s.ndim == 1 and s.flags.c_contiguous
        assert numpy.all(numpy.diff(s) > 0)
    # Views of one block: each array begins where the one before it ends, and all share a base.
    bases = {id(s.base) for s in sets}
    assert len(bases) == 1 and sets[0].base is not None
    for before, after in itertools.pairwise(sets):
        assert after.ctypes.data == before.ctypes.data + before.nbytes
    # The arrays stay valid once the type is gone.
    del t
    assert [len(s) for s in sets] == abelian.types(720720)[3].set_sizes


def test_lists_are_made_once():
    t = abelian.types(72)[0]
    for name in ("primes", "partitions", "cyclic_orders", "selectors", "set_sizes", "sets"):
        assert getattr(t, name) is getattr(t, name), name


def test_types_cannot_be_made_or_changed():
    with pytest.raises(TypeError):
        abelian.GroupType()
    t = abelian.types(8)[0]
    with pytest.raises(AttributeError):
        t.order = 9


def test_a_generator_stopped_early_stops_its_threads():
    before = set(os.listdir("/proc/self/task"))
    types = abelian.iter_types(2, 2**31 - 1, threads=4)
    assert next(types).order == 4
    assert len(set(os.listdir("/proc/self/task")) - before) == 4
    types.close()
    # A joined thread may still be on its way out of the kernel for a moment.
    for _ in range(500):
        if not set(os.listdir("/proc/self/task")) - before:
            break
        time.sleep(0.01)
    assert set(os.listdir("/proc/self/task")) - before == set()
