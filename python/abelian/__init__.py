"""The finite abelian groups of every order, and the element sets of their block selectors.

The Python face of the abelian-sets library: the same types, selectors and element sets as the
program's report, as Python objects, with every element set a NumPy array made without
converting its elements one by one.

    >>> import abelian
    >>> abelian.types(8)
    [GroupType(8, Z/4 x Z/2), GroupType(8, Z/2 x Z/2 x Z/2)]
    >>> [s.tolist() for s in abelian.types(8)[0].sets]
    [[1, 2, 5, 6], [4, 6]]

types() gives the types of one order, iter_types() those of a range of orders as they are
worked out by threads of the library, and factorize(), partitions() and cyclic_orders() are
the small pieces. The work is done without the GIL, and Ctrl-C ends it.
"""

from ._abelian import GroupType, __version__, _TypeBatches, cyclic_orders, factorize, partitions, types

__all__ = ["GroupType", "__version__", "cyclic_orders", "factorize", "iter_types", "partitions", "types"]


def iter_types(first, last, all_types=False, sets=True, threads=None):
    """The types of the orders first to last, one GroupType at a time, in the report's order.

    first and last are orders from 1 to 2**31 - 1; a range with first > last is empty, as
    range() and the program have it. all_types and sets are those of types().

    The types are worked out ahead by `threads` threads of the library (default: one per
    processor that this process may run on), which hold at most about 32 MiB of element codes
    that the loop has not reached yet, whatever its pace. The arguments are checked, and the
    threads started, by this call; the generator gives the types. Closing it, or letting it go,
    stops the threads.
    """
    return _each_type(_TypeBatches(first, last, all_types, sets, threads))


def _each_type(batches):
    for batch in batches:
        yield from batch
