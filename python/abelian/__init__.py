"""The finite abelian groups of every order, and the element sets of their block selectors.

The Python face of the abelian-sets library: the same types, selectors and element sets as the
program's report, as Python objects, each element set a NumPy array made without a Python
integer per element.

    >>> import abelian
    >>> abelian.types(8)
    [GroupType(8, Z/4 x Z/2), GroupType(8, Z/2 x Z/2 x Z/2)]
    >>> [s.tolist() for s in abelian.types(8)[0].sets]
    [[1, 2, 5, 6], [4, 6]]

types() gives the types of one order, iter_types() those of a range of orders as threads of
the library work them out, report() writes the program's report of a range to a file, and
factorize(), partitions() and cyclic_orders() are the small pieces. The library works without the GIL, and Ctrl-C ends a long call.
"""

from . import _abelian
from ._abelian import GroupType, __version__

__all__ = ["GroupType", "__version__", "cyclic_orders", "factorize", "iter_types", "partitions", "report", "types"]


def types(n, all_types=False, sets=True, *, threads=None):
    """The abelian group types of order n, 1 <= n <= 2**31 - 1, in the report's order.

    The types that the report shows, or with all_types=True every type. Each holds its sets as
    NumPy arrays, or with sets=False only their sizes (set_sizes, always there). Order 1 has no
    types.

    The types are worked out by `threads` threads of the library (default: one per processor that
    this process may run on) without the GIL; Ctrl-C ends the call.

    ValueError for an order out of range or threads below 1; TypeError for a non-integer.
    """
    return _abelian.types(n, all_types, sets, threads)


def iter_types(first, last, all_types=False, sets=True, threads=None):
    """The types of the orders first to last, one GroupType at a time, in the report's order.

    first and last are orders from 1 to 2**31 - 1, first at most last. all_types and sets are
    those of types().

    The types are worked out ahead by `threads` threads of the library (default: one per processor
    that this process may run on), which hold at most about 16 MiB of element codes that the loop
    has not reached yet, whatever its pace. The arguments are checked, and the threads started, by
    this call; the generator gives the types. Closing it, or letting it go, stops the threads.

    ValueError for an order out of range, first > last or threads below 1; TypeError for a
    non-integer.
    """
    return _each_type(_abelian._TypeBatches(first, last, all_types, sets, threads))


def _each_type(batches):
    for batch in batches:
        yield from batch


def report(first, last, file, format="text", all_types=False, count=False, threads=None):
    """Writes the report of the orders first to last to `file`, exactly the bytes that
    `abelian-sets [-f FORMAT] [-a] [-c] [-j THREADS] FIRST LAST` writes.

    `file` is a path (the file is created or replaced) or a binary file object, written through
    its write(). format is "text" (the classic report) or "json" (JSON Lines); all_types also
    reports the types that the text leaves out; count gives the size of each set instead of its
    elements.

    The report is worked out by `threads` threads of the library (default: one per processor that
    this process may run on) without the GIL, which the call takes only to hand each block of text
    to write(); Ctrl-C ends the call.

    ValueError for an order out of range, first > last, a format other than "text" and "json" or
    threads below 1; TypeError for a non-integer, or a file that is neither a path nor a binary
    file object; OSError when the file cannot be written, and whatever write() raises.
    """
    _abelian.report(first, last, file, format, all_types, count, threads)


def factorize(n):
    """The prime powers of n, 1 <= n <= 2**31 - 1, as pairs (p, e), primes ascending:
    factorize(360) == [(2, 3), (3, 2), (5, 1)]; factorize(1) == []."""
    return _abelian.factorize(n)


def partitions(e):
    """The partitions of the exponent e, 1 <= e <= 30, in the order in which the library enumerates
    the types (reverse lexicographic): partitions(3) == [[3], [2, 1], [1, 1, 1]]. A part a stands for
    a cyclic factor of order p**a."""
    return _abelian.partitions(e)


def cyclic_orders(partitions, primes):
    """The orders p**a of the cyclic factors of the type that gives prime i the partition
    partitions[i]: cyclic_orders([[2, 1], [1]], [2, 3]) == [4, 2, 3].

    ValueError unless there is one partition per prime, the primes ascend and are pairwise coprime
    (they are not tested for primality), the parts are positive and non-increasing, and the order
    is at most 2**31 - 1; TypeError for anything but lists of integers.
    """
    return _abelian.cyclic_orders(partitions, primes)
