"""The finite abelian groups of every order, and the element sets of their block selectors.

Type information for editors and type checkers; the docstrings are those of the package.
"""

import os
from typing import BinaryIO, Iterator, Literal, Optional, Sequence, Union, final

import numpy
import numpy.typing

__version__: str
"""The version of abelian-sets that the package belongs to, as "major.minor.patch"."""

@final
class GroupType:
    """One abelian group type of an order, as the report and its JSON Lines give it.

    Made by types() and iter_types(), never directly. The lists are made when first read and
    then kept; the arrays of `sets` are views of one block of memory that holds the type's
    codes as the library wrote them, without a copy.
    """

    @property
    def order(self) -> int:
        """The group order n."""
    @property
    def primes(self) -> list[int]:
        """The primes of n, ascending."""
    @property
    def partitions(self) -> list[list[int]]:
        """For each prime, the partition of its exponent that gives the type: a part a stands for a
        cyclic factor of order p**a."""
    @property
    def cyclic_orders(self) -> list[int]:
        """The orders of the cyclic factors, primes ascending and, for one prime, the larger factors
        first, as the report's first line gives them."""
    @property
    def selectors(self) -> list[list[int]]:
        """The block selectors, in the report's order: one 0 or 1 per cyclic factor, 1 at the first
        factor of each chosen block."""
    @property
    def reported(self) -> bool:
        """Whether the report shows the type: False for a cyclic group of prime-power order and for
        the type of an order p*q of two distinct primes."""
    @property
    def set_sizes(self) -> list[int]:
        """The size of each selector's element set, from the structure of the type."""
    @property
    def sets(self) -> Optional[list[numpy.typing.NDArray[numpy.int32]]]:
        """The element set of each selector: a one-dimensional numpy.int32 array of the element
        codes, increasing; None when the type was made with sets=False."""
    def __repr__(self) -> str:
        """GroupType(8, Z/4 x Z/2): the order and the cyclic factors."""

def types(n: int, all_types: bool = False, sets: bool = True, *, threads: Optional[int] = None) -> list[GroupType]:
    """The abelian group types of order n, 1 <= n <= 2**31 - 1, in the report's order.

    The types that the report shows, or with all_types=True every type. Each holds its sets as
    NumPy arrays, or with sets=False only their sizes (set_sizes, always there). Order 1 has no
    types.

    The types are worked out by `threads` threads of the library (default: one per processor that
    this process may run on) without the GIL; Ctrl-C ends the call.

    ValueError for an order out of range or threads below 1; TypeError for a non-integer.
    """

def iter_types(
    first: int, last: int, all_types: bool = False, sets: bool = True, threads: Optional[int] = None
) -> Iterator[GroupType]:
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

def report(
    first: int,
    last: int,
    file: Union[str, os.PathLike[str], BinaryIO],
    format: Literal["text", "json"] = "text",
    all_types: bool = False,
    count: bool = False,
    threads: Optional[int] = None,
) -> None:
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

def factorize(n: int) -> list[tuple[int, int]]:
    """The prime powers of n, 1 <= n <= 2**31 - 1, as pairs (p, e), primes ascending:
    factorize(360) == [(2, 3), (3, 2), (5, 1)]; factorize(1) == []."""

def partitions(e: int) -> list[list[int]]:
    """The partitions of the exponent e, 1 <= e <= 30, in the order in which the library enumerates
    the types (reverse lexicographic): partitions(3) == [[3], [2, 1], [1, 1, 1]]. A part a stands for
    a cyclic factor of order p**a."""

def cyclic_orders(partitions: Sequence[Sequence[int]], primes: Sequence[int]) -> list[int]:
    """The orders p**a of the cyclic factors of the type that gives prime i the partition
    partitions[i]: cyclic_orders([[2, 1], [1]], [2, 3]) == [4, 2, 3].

    ValueError unless there is one partition per prime, the primes ascend and are pairwise coprime
    (they are not tested for primality), the parts are positive and non-increasing, and the order
    is at most 2**31 - 1; TypeError for anything but lists of integers.
    """
