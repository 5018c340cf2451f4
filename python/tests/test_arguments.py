"""Arguments that the package refuses: each with one clear ValueError or TypeError that names
what is wrong, never a crash or a silent result."""

import numpy
import pytest

import abelian


def no_call(*args, **kwargs):
    raise AssertionError("never called")


CASES = [
    # (call, exception, words of the message)
    (lambda: abelian.types(0), ValueError, "n must be from 1 to 2147483647, not 0"),
    (lambda: abelian.types(-8), ValueError, "n must be from 1 to 2147483647, not -8"),
    (lambda: abelian.types(2**31), ValueError, "not 2147483648"),
    (lambda: abelian.types(10**30), ValueError, "not 1000000000000000000000000000000"),
    (lambda: abelian.types(8.0), TypeError, "n must be an integer, not float"),
    (lambda: abelian.types("8"), TypeError, "n must be an integer, not str"),
    (lambda: abelian.types(None), TypeError, "n must be an integer, not NoneType"),
    (lambda: abelian.types(8, threads=0), ValueError, "threads must be from 1 to 1024, not 0"),
    (lambda: abelian.types(8, threads=-1), ValueError, "threads must be from 1 to 1024, not -1"),
    (lambda: abelian.types(8, threads=1025), ValueError, "threads must be from 1 to 1024, not 1025"),
    (lambda: abelian.types(8, threads=2.5), TypeError, "threads must be an integer, not float"),
    (lambda: abelian.types(8, 8, 8, 8), TypeError, "takes from 1 to 3 positional arguments but 4 were given"),
    (lambda: abelian.types(8, thread=2), TypeError, "unexpected keyword argument 'thread'"),
    (lambda: abelian.iter_types(0, 10), ValueError, "first must be from 1 to 2147483647, not 0"),
    (lambda: abelian.iter_types(1, 2**31), ValueError, "last must be from 1 to 2147483647, not 2147483648"),
    (lambda: abelian.iter_types(1.5, 10), TypeError, "first must be an integer, not float"),
    (lambda: abelian.iter_types(1, 10, threads=0), ValueError, "threads must be from 1 to 1024, not 0"),
    (lambda: abelian.iter_types(5, 4), ValueError, "first must be at most last, not 5 > 4"),
    (lambda: abelian.iter_types(2147483647, 1), ValueError, "first must be at most last, not 2147483647 > 1"),
    (lambda: abelian.factorize(0), ValueError, "n must be from 1 to 2147483647, not 0"),
    (lambda: abelian.factorize(12.0), TypeError, "n must be an integer, not float"),
    (lambda: abelian.partitions(0), ValueError, "e must be from 1 to 30, not 0"),
    (lambda: abelian.partitions(31), ValueError, "e must be from 1 to 30, not 31"),
    (lambda: abelian.partitions(3.0), TypeError, "e must be an integer, not float"),
    (lambda: abelian.cyclic_orders([[2, 1]], [2, 3]), ValueError, "len(partitions) == 1 but len(primes) == 2"),
    (lambda: abelian.cyclic_orders([[1], [1]], [2]), ValueError, "len(partitions) == 2 but len(primes) == 1"),
    (lambda: abelian.cyclic_orders([[1, 2]], [2]), ValueError, "partition 0 is not non-increasing: 2 follows 1"),
    (lambda: abelian.cyclic_orders([[2, 0]], [2]), ValueError, "partition 0 has the part 0; parts are at least 1"),
    (lambda: abelian.cyclic_orders([[1], [-1]], [2, 3]), ValueError, "partition 1 has the part -1"),
    (lambda: abelian.cyclic_orders([[]], [2]), ValueError, "partition 0 is empty"),
    (lambda: abelian.cyclic_orders([[31]], [2]), ValueError, "sum to 31"),
    (lambda: abelian.cyclic_orders([[20], [20]], [2, 3]), ValueError, "exceeds 2^31 - 1"),
    (lambda: abelian.cyclic_orders([[1], [1]], [3, 2]), ValueError, "not strictly ascending: 2 follows 3"),
    (lambda: abelian.cyclic_orders([[1], [1]], [2, 4]), ValueError, "common factor"),
    (lambda: abelian.cyclic_orders([[1]], [1]), ValueError, "the prime 1, below 2"),
    (lambda: abelian.cyclic_orders([[1]], [2**31]), ValueError, "primes[0] must be from"),
    (lambda: abelian.cyclic_orders([[1.0]], [2]), TypeError, "partitions[0][0] must be an integer, not float"),
    (lambda: abelian.cyclic_orders("1", [2]), TypeError, "partitions must be a list of lists of integers, not str"),
    (lambda: abelian.cyclic_orders([1], [2]), TypeError, "partitions[0] must be a list of integers, not int"),
    (lambda: abelian.cyclic_orders([[1]], 2), TypeError, "primes must be a list of integers, not int"),
]


@pytest.mark.parametrize("call, exception, message", CASES, ids=[c[2] for c in CASES])
def test_a_bad_argument_raises_one_clear_error(call, exception, message):
    with pytest.raises(exception) as raised:
        call()
    assert message in str(raised.value)
    assert "\n" not in str(raised.value)


@pytest.mark.parametrize(
    "n",
    [numpy.int64(8), numpy.int32(8), numpy.uint8(8), True * 8],
    ids=["numpy.int64", "numpy.int32", "numpy.uint8", "int"],
)
def test_any_integer_will_do(n):
    assert [t.cyclic_orders for t in abelian.types(n)] == [[4, 2], [2, 2, 2]]
    assert [t.order for t in abelian.iter_types(n, n)] == [8, 8]


def test_flags_take_their_truth_value():
    assert len(abelian.types(8, all_types=1)) == 3
    assert abelian.types(8, sets=0)[0].sets is None
    assert abelian.types(8, sets=[1])[0].sets is not None
