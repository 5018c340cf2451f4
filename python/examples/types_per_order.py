#!/usr/bin/env python3
"""Draws how many abelian group types the orders up to a bound have, on average, and how large
the element sets of the reported types are, into a PNG file.

The mean number of types of the orders up to x tends to the product of zeta(k) over k >= 2,
2.29486 (Erdős and Szekeres): the left panel shows the approach.

    python3 types_per_order.py [--last 100000] [--output types_per_order.png]

Needs the package abelian and matplotlib (Debian: python3-matplotlib).
"""

import argparse
from collections import Counter

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt
import numpy

import abelian


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--last", type=int, default=100000, help="the largest order (default 100000)")
    parser.add_argument("--output", default="types_per_order.png", help="the PNG file to write")
    arguments = parser.parse_args()

    # One pass over every type, without the sets: their sizes are enough.
    types_per_order = Counter()
    reported_per_order = Counter()
    sizes = []
    for group_type in abelian.iter_types(2, arguments.last, all_types=True, sets=False):
        types_per_order[group_type.order] += 1
        if group_type.reported:
            reported_per_order[group_type.order] += 1
            sizes.extend(group_type.set_sizes)

    # Order 1 has one type, the trivial group; the program starts at 2.
    orders = numpy.arange(1, arguments.last + 1)
    counts = numpy.array([types_per_order[n] if n > 1 else 1 for n in orders])
    reported = numpy.array([reported_per_order[n] for n in orders])
    figure, (left, right) = plt.subplots(1, 2, figsize=(11, 4.2))

    left.plot(orders, numpy.cumsum(counts) / orders, color="tab:blue", label="every type")
    left.plot(orders, numpy.cumsum(reported) / orders, color="tab:orange", label="types the report shows")
    limit = 2.2948565916733
    left.axhline(limit, color="gray", linestyle="--", linewidth=1, label=f"ζ(2) ζ(3) ζ(4) … = {limit:.5f}")
    left.set_xscale("log")
    left.set_xlabel("x")
    left.set_ylabel("types per order, orders up to x")
    left.set_title(f"Abelian group types per order, up to {arguments.last:,}")
    left.legend(loc="lower right")

    sizes = numpy.array(sizes)
    # Edges between whole numbers, so that no bin of small sizes is empty for want of one.
    bins = numpy.unique(numpy.round(numpy.logspace(0, numpy.log10(sizes.max() + 1), 40))) - 0.5
    right.hist(sizes, bins=bins, color="tab:green")
    right.set_xscale("log")
    right.set_yscale("log")
    right.set_xlabel("elements in the set of a selector")
    right.set_ylabel("sets")
    right.set_title(f"The {len(sizes):,} element sets of the reported types")

    figure.tight_layout()
    figure.savefig(arguments.output, dpi=90)
    print(f"{arguments.output}: {sum(types_per_order.values()):,} types, {len(sizes):,} sets")


if __name__ == "__main__":
    main()
