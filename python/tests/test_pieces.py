"""The small pieces: factorization, the partitions of an exponent, and the cyclic orders of a
type, as the C++ library gives them."""

import math

import pytest

import abelian


@pytest.mark.parametrize(
    "n, factors",
    [
        (1, []),
        (2, [(2, 1)]),
        (360, [(2, 3), (3, 2), (5, 1)]),
        (1000000, [(2, 6), (5, 6)]),
        (2**30, [(2, 30)]),
        (2147483647, [(2147483647, 1)]),
        (2147483646, [(2, 1), (3, 2), (7, 1), (11, 1), (31, 1), (151, 1), (331, 1)]),
        (223092870, [(p, 1) for p in (2, 3, 5, 7, 11, 13, 17, 19, 23)]),
        (46327 * 46337, [(46327, 1), (46337, 1)]),  # two primes just below the root of 2^31
    ],
)
def test_factorize(n, factors):
    assert abelian.factorize(n) == factors
    assert math.prod(p**e for p, e in factors) == n


def test_partitions_come_in_the_libraries_order():
    assert abelian.partitions(1) == [[1]]
    assert abelian.partitions(4) == [[4], [3, 1], [2, 2], [2, 1, 1], [1, 1, 1, 1]]
    # p(e), the partition numbers; 30 is the largest exponent below 2^31.
    assert [len(abelian.partitions(e)) for e in (5, 10, 20, 30)] == [7, 42, 627, 5604]
    every = abelian.partitions(12)
    assert all(sum(p) == 12 and p == sorted(p, reverse=True) for p in every)
    assert every == sorted(every, reverse=True)


@pytest.mark.parametrize(
    "partitions, primes, orders",
    [
        ([[1]], [2], [2]),
        ([[2, 1], [1]], [2, 3], [4, 2, 3]),
        ([[3, 1, 1], [2]], [2, 5], [8, 2, 2, 25]),
        ([[30]], [2], [2**30]),
        ([[1]] * 9, [2, 3, 5, 7, 11, 13, 17, 19, 23], [2, 3, 5, 7, 11, 13, 17, 19, 23]),
        ([], [], []),
    ],
)
def test_cyclic_orders(partitions, primes, orders):
    assert abelian.cyclic_orders(partitions, primes) == orders
    assert abelian.cyclic_orders(tuple(map(tuple, partitions)), tuple(primes)) == orders


def test_the_pieces_make_the_types_of_an_order():
    # Every type of 72 = 2^3 3^2 from its factorization and the partitions of its exponents, in the
    # order of types(): the first prime's partition turning fastest.
    (p, a), (q, b) = abelian.factorize(72)
    made = [abelian.cyclic_orders([x, y], [p, q]) for y in abelian.partitions(b) for x in abelian.partitions(a)]
    assert made == [t.cyclic_orders for t in abelian.types(72, all_types=True)]
