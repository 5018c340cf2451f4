"""What the tests of the package share: the program beside it, its JSON Lines read as values,
and the comparison of a GroupType with them."""

import json
import os
import subprocess

import numpy
import pytest


@pytest.fixture(scope="session")
def program():
    """The abelian-sets program of the same build, named by ABELIAN_SETS."""
    path = os.environ.get("ABELIAN_SETS")
    if not path:
        pytest.skip("ABELIAN_SETS does not name the program (ctest sets it)")
    return path


def program_types(program, first, last, all_types=False, count=False):
    """The program's JSON Lines for the orders first to last, one dict per type. Long lists of
    sets are read by NumPy, a line at a time, so that an order of 2**20 takes seconds."""
    args = [program, "-f", "json"] + (["-a"] if all_types else []) + (["-c"] if count else [])
    with subprocess.Popen(args + [str(first), str(last)], stdout=subprocess.PIPE) as process:
        for line in process.stdout:
            head, found, tail = line.partition(b',"sets":')
            if not found:
                yield json.loads(line)
                continue
            record = json.loads(head + b"}")
            # [[1,2],[4,6]]} and a newline: the lists between the outer brackets.
            lists = tail.rstrip()[2:-3]
            record["sets"] = [numpy.fromstring(text, dtype=numpy.int64, sep=",") for text in lists.split(b"],[")]
            yield record
    assert process.returncode == 0


def assert_same_type(group_type, record, sets=True):
    """The GroupType holds what the program's line says, field by field."""
    where = f"order {record['order']}, {record['cyclic_orders']}"
    assert group_type.order == record["order"], where
    assert group_type.primes == record["primes"], where
    assert group_type.partitions == record["partitions"], where
    assert group_type.reported == record["reported"], where
    assert group_type.cyclic_orders == record["cyclic_orders"], where
    assert group_type.selectors == record["selectors"], where
    if "set_sizes" in record:
        assert group_type.set_sizes == record["set_sizes"], where
    if not sets:
        assert group_type.sets is None, where
        return
    assert len(group_type.sets) == len(group_type.selectors), where
    if "sets" in record:
        assert group_type.set_sizes == [len(s) for s in record["sets"]], where
        for got, expected in zip(group_type.sets, record["sets"]):
            assert numpy.array_equal(got, expected), where
