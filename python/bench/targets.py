#!/usr/bin/env python3
"""Times the Python package against its yardsticks, in one run, the two sides of each pair
alternating so that a drift of the machine's speed moves both, and prints medians and the
median of the ratios of the pairs.

    python3 python/bench/targets.py --build build/release [--pairs 9] [--threads 8]

1. types(1000000) against describe_order(1000000) of the C++ library (the Google Benchmark case
   BM_DescribeOrder/1000000 of bench/abelian_values_bench), with one thread of the library and
   with the default.
2. A loop over iter_types(2, 100000) that reads every set (the sum of len() of every array)
   against `abelian-sets -j THREADS 2 100000 >/dev/null`, with the same threads; and where its
   time goes: the same loop without reading the sets, and with sets=False.
3. The peak memory (GNU time's maximum resident set size) of a loop over
   iter_types(2, 1000000), in a Python of its own.
4. types(2**30, sets=False): the sizes of the 5,604 types of 2^30.
5. report(2, 100000, os.devnull) against `abelian-sets -j THREADS 2 100000 >/dev/null`, with the
   same threads: the program's pipeline behind both.

Interpreter start-up and `import numpy` are outside every figure of the package: it is timed
with time.perf_counter inside this process. The program is timed as a whole process, from its
start to its end, as a user's shell would.
"""

import argparse
import json
import os
import re
import statistics
import subprocess
import sys
import time


def parse_arguments():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default="build/release", help="the build folder (default build/release)")
    parser.add_argument("--pairs", type=int, default=9, help="alternating pairs per comparison (default 9)")
    parser.add_argument("--threads", type=int, default=len(os.sched_getaffinity(0)),
                        help="threads for the range (default: the processors this process may use)")
    parser.add_argument("--only", default="1,2,3,4,5", help="which comparisons, by number (default 1,2,3,4,5)")
    return parser.parse_args()


def seconds(call):
    start = time.perf_counter()
    call()
    return time.perf_counter() - start


def program_seconds(command):
    start = time.perf_counter()
    subprocess.run(command, stdout=subprocess.DEVNULL, check=True)
    return time.perf_counter() - start


def describe_order_seconds(bench):
    """One run of the Google Benchmark case: its mean time per call, in seconds."""
    done = subprocess.run(
        [bench, "--benchmark_filter=^BM_DescribeOrder/1000000/", "--benchmark_min_time=0.3",
         "--benchmark_format=json"], capture_output=True, text=True, check=True)
    (case,) = json.loads(done.stdout)["benchmarks"]
    return case["real_time"] / 1000.0  # milliseconds


def paired(name, a, b, pairs, a_name, b_name):
    """Runs a and b in turn, a first, `pairs` times after one warm-up of each."""
    a()
    b()
    times_a, times_b = [], []
    for _ in range(pairs):
        times_a.append(a())
        times_b.append(b())
    ratios = [x / y for x, y in zip(times_a, times_b)]
    print(f"{name}")
    print(f"  {a_name:58s} median {statistics.median(times_a) * 1000:9.1f} ms"
          f"  (min {min(times_a) * 1000:.1f}, max {max(times_a) * 1000:.1f})")
    print(f"  {b_name:58s} median {statistics.median(times_b) * 1000:9.1f} ms"
          f"  (min {min(times_b) * 1000:.1f}, max {max(times_b) * 1000:.1f})")
    print(f"  ratio of the pairs: median {statistics.median(ratios):.3f}"
          f"  (min {min(ratios):.3f}, max {max(ratios):.3f}, {pairs} pairs)")
    return statistics.median(ratios)


def compare_types(abelian, build, pairs):
    bench = os.path.join(build, "bench", "abelian_values_bench")
    # The benchmark's own figure is a mean over many calls; the package's the median of five.
    def types_seconds(threads):
        return lambda: statistics.median(seconds(lambda: abelian.types(1000000, threads=threads)) for _ in range(5))
    paired("1. types(1000000), one thread of the library, against describe_order(1000000)",
           types_seconds(1), lambda: describe_order_seconds(bench), pairs,
           "abelian.types(1000000, threads=1)", "describe_order(1000000) (Google Benchmark)")
    paired("   types(1000000), every processor, against describe_order(1000000)",
           types_seconds(None), lambda: describe_order_seconds(bench), pairs,
           "abelian.types(1000000)", "describe_order(1000000) (Google Benchmark)")


def read_every_set(abelian, threads):
    total = 0
    for t in abelian.iter_types(2, 100000, threads=threads):
        for s in t.sets:
            total += len(s)
    assert total == 44106553, total


def compare_range(abelian, build, pairs, threads):
    program = [os.path.join(build, "abelian-sets"), "-j", str(threads), "2", "100000"]
    label = f"abelian-sets -j {threads} 2 100000 >/dev/null"
    paired(f"2. iter_types(2, 100000) reading every set, {threads} threads, against the program",
           lambda: seconds(lambda: read_every_set(abelian, threads)), lambda: program_seconds(program), pairs,
           "sum of len() of every set of iter_types(2, 100000)", label)

    def without_sets_read():
        for _ in abelian.iter_types(2, 100000, threads=threads):
            pass

    def without_sets():
        for t in abelian.iter_types(2, 100000, sets=False, threads=threads):
            t.set_sizes

    paired("   where the time goes: the same loop without reading the sets",
           lambda: seconds(without_sets_read), lambda: program_seconds(program), pairs,
           "for t in iter_types(2, 100000): pass", label)
    paired("   where the time goes: sets=False, reading the sizes",
           lambda: seconds(without_sets), lambda: program_seconds(program), pairs,
           "iter_types(2, 100000, sets=False), t.set_sizes", label)


def peak_memory(build):
    code = ("import abelian\n"
            "total = 0\n"
            "for t in abelian.iter_types(2, 1000000):\n"
            "    for s in t.sets:\n"
            "        total += len(s)\n"
            "print(total)\n")
    environment = dict(os.environ, PYTHONPATH=os.path.join(build, "python"))
    done = subprocess.run(["/usr/bin/time", "-v", sys.executable, "-c", code], capture_output=True, text=True,
                          env=environment, check=True)
    peak = int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", done.stderr).group(1))
    wall = re.search(r"Elapsed \(wall clock\) time \(h:mm:ss or m:ss\): (\S+)", done.stderr).group(1)
    print("3. a loop over iter_types(2, 1000000) reading every set, in a Python of its own")
    print(f"  codes: {int(done.stdout):,}; peak resident memory {peak / 1024:.1f} MiB; wall {wall}")


def sizes_of_two_to_the_thirty(abelian, pairs):
    times = [seconds(lambda: abelian.types(2**30, sets=False)) for _ in range(pairs)]
    print("4. types(2**30, sets=False), the sizes of the 5,604 types of 2^30")
    print(f"  median {statistics.median(times) * 1000:.1f} ms (min {min(times) * 1000:.1f},"
          f" max {max(times) * 1000:.1f}, {pairs} runs)")


def compare_report(abelian, build, pairs, threads):
    program = [os.path.join(build, "abelian-sets"), "-j", str(threads), "2", "100000"]
    paired(f"5. report(2, 100000) to {os.devnull}, {threads} threads, against the program",
           lambda: seconds(lambda: abelian.report(2, 100000, os.devnull, threads=threads)),
           lambda: program_seconds(program), pairs,
           f"abelian.report(2, 100000, os.devnull, threads={threads})",
           f"abelian-sets -j {threads} 2 100000 >/dev/null")


def main():
    arguments = parse_arguments()
    sys.path.insert(0, os.path.join(arguments.build, "python"))
    import abelian

    with open("/proc/cpuinfo") as cpuinfo:
        model = next((line.split(":", 1)[1].strip() for line in cpuinfo if line.startswith("model name")), "?")
    print(f"abelian {abelian.__version__}, Python {sys.version.split()[0]}, {model}, "
          f"{len(os.sched_getaffinity(0))} processors usable")
    only = set(arguments.only.split(","))
    if "1" in only:
        compare_types(abelian, arguments.build, arguments.pairs)
    if "2" in only:
        compare_range(abelian, arguments.build, arguments.pairs, arguments.threads)
    if "3" in only:
        peak_memory(arguments.build)
    if "4" in only:
        sizes_of_two_to_the_thirty(abelian, arguments.pairs)
    if "5" in only:
        compare_report(abelian, arguments.build, arguments.pairs, arguments.threads)


if __name__ == "__main__":
    main()
