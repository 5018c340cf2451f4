"""An order with tens of millions of codes against the program's JSON Lines: 2^20, whose 627
types hold 49.6 million codes. Seconds and a few hundred MiB: labelled slow."""

import abelian
from conftest import assert_same_type, program_types


def test_two_to_the_twenty_is_the_programs(program):
    n = 2**20
    expected = program_types(program, n, n, all_types=True)
    got = abelian.iter_types(n, n, all_types=True)
    count = 0
    for group_type, record in zip(got, expected, strict=True):
        assert_same_type(group_type, record)
        count += 1
    assert count == 627
