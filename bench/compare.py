#!/usr/bin/env python3
"""Times abelian-sets against its two baselines and prints a table.

The floor replays a report that the program wrote earlier, from a file in the
page cache, one write per line, to the same destination: nothing writes the
same lines faster. The reference pipeline is the program built with the
direct computation (a co-order table and a pass over all elements per
selector). Every pair of commands is run back to back, alternating, and the
medians are compared.

    python3 bench/compare.py --build build/release
    python3 bench/compare.py --build build/release --sweep sweep.csv
    python3 bench/compare.py --build build/release --cpus 0

With --cpus every command runs on those processors only: on one, the program
computes and writes on a single thread.

With --sweep it times all three at a series of bounds instead and writes the
medians to a CSV file, from which bench/plot.sh draws docs/scaling.png.
"""

import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time


GNU_TIME = "/usr/bin/time"


def run_once(command, bound, output_path):
    """Runs command with the bound on standard input; returns (seconds, peak KiB).

    The command runs under GNU time, whose own small footprint is the floor of
    the peak it reports; a child of this Python process would start from the
    interpreter's.
    """
    with tempfile.TemporaryFile() as stdin, open(output_path, "wb") as stdout, \
            tempfile.NamedTemporaryFile("r") as peak:
        if bound is not None:
            stdin.write(f"{bound}\n".encode())
            stdin.seek(0)
        start = time.perf_counter()
        status = subprocess.run([GNU_TIME, "-f", "%M", "-o", peak.name, *command], stdin=stdin, stdout=stdout,
                                stderr=subprocess.DEVNULL).returncode
        elapsed = time.perf_counter() - start
        peak_kib = int(peak.read().split()[-1])
    if status != 0:
        sys.exit(f"{' '.join(command)} failed with status {status}")
    return elapsed, peak_kib


def alternate(first, second, runs):
    """Runs two (command, bound) pairs one after the other, `runs` times each,
    after one warm-up of each; returns both lists of (seconds, peak KiB)."""
    results = ([], [])
    for round_number in range(runs + 1):
        for index, (command, bound) in enumerate((first, second)):
            measured = run_once(command, bound, os.devnull)
            if round_number > 0:
                results[index].append(measured)
    return results


def median_seconds(results):
    return statistics.median(seconds for seconds, _ in results)


def median_peak_mib(results):
    return statistics.median(peak for _, peak in results) / 1024


def save_report(program, bound, directory):
    """Writes the program's report for the bound to a file and reads it once,
    so that the floor replays it from the page cache."""
    path = os.path.join(directory, f"report-{bound}.txt")
    run_once([program], bound, path)
    with open(path, "rb") as report:
        while report.read(1 << 20):
            pass
    return path


def table(args, program, reference, replay):
    with tempfile.TemporaryDirectory() as directory:
        report = save_report(program, args.bound, directory)
        size_mib = os.path.getsize(report) / (1 << 20)
        mine, floor = alternate(([program], args.bound), ([replay, report], None), args.runs)
        mine_small, direct = alternate(([program], args.reference_bound), ([reference], args.reference_bound),
                                       args.runs)

    rows = [
        ("abelian-sets", args.bound, median_seconds(mine), median_peak_mib(mine), ""),
        ("floor (replay of its report)", args.bound, median_seconds(floor), median_peak_mib(floor),
         f"{median_seconds(mine) / median_seconds(floor):.2f}x the floor"),
        ("abelian-sets", args.reference_bound, median_seconds(mine_small), median_peak_mib(mine_small), ""),
        ("reference pipeline", args.reference_bound, median_seconds(direct), median_peak_mib(direct),
         f"{median_seconds(direct) / median_seconds(mine_small):.1f}x slower than abelian-sets"),
    ]
    processors = len(os.sched_getaffinity(0))
    print(f"Standard output to /dev/null; {processors} processor(s); medians of {args.runs} runs,")
    print("each pair run alternately;", end=" ")
    print(f"the report for {args.bound} is {size_mib:.0f} MiB.")
    print()
    print("| command | bound | median wall s | peak MiB | ratio |")
    print("|---|---:|---:|---:|---|")
    for name, bound, seconds, peak, ratio in rows:
        print(f"| {name} | {bound:,} | {seconds:.3f} | {peak:.1f} | {ratio} |")


def sweep(args, program, reference, replay):
    bounds = [int(b) for b in args.bounds.split(",")]
    with tempfile.TemporaryDirectory() as directory, open(args.sweep, "w") as csv:
        csv.write("bound,program_s,floor_s,reference_s\n")
        for bound in bounds:
            report = save_report(program, bound, directory)
            mine, floor = alternate(([program], bound), ([replay, report], None), args.runs)
            direct_s = ""
            if bound <= args.reference_limit:
                _, direct = alternate(([program], bound), ([reference], bound), args.runs)
                direct_s = f"{median_seconds(direct):.6f}"
            csv.write(f"{bound},{median_seconds(mine):.6f},{median_seconds(floor):.6f},{direct_s}\n")
            csv.flush()
            print(f"bound {bound}: done", file=sys.stderr)
            os.remove(report)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build/release", help="the build directory")
    parser.add_argument("--runs", type=int, default=5, help="timed runs of each command (default 5)")
    parser.add_argument("--bound", type=int, default=100_000, help="bound compared with the floor")
    parser.add_argument("--reference-bound", type=int, default=8_000,
                        help="bound compared with the reference pipeline")
    parser.add_argument("--sweep", metavar="CSV", help="time a series of bounds and write them here")
    parser.add_argument("--bounds", default="1000,2000,4000,8000,16000,32000,64000,128000,256000",
                        help="bounds of the sweep")
    parser.add_argument("--reference-limit", type=int, default=16_000,
                        help="largest bound at which the sweep times the reference pipeline")
    parser.add_argument("--cpus", help="run every command on these processors only, e.g. 0 or 0,1")
    args = parser.parse_args()

    if args.cpus:
        # Children inherit the affinity of this process.
        os.sched_setaffinity(0, {int(cpu) for cpu in args.cpus.split(",")})

    program = os.path.join(args.build, "abelian-sets")
    reference = os.path.join(args.build, "bench", "abelian-sets-reference")
    replay = os.path.join(args.build, "bench", "abelian-replay")
    for path in (program, reference, replay):
        if not os.access(path, os.X_OK):
            sys.exit(f"{path} is missing: build with benchmarks first")
    if not os.access(GNU_TIME, os.X_OK):
        sys.exit(f"{GNU_TIME} is missing: install GNU time (Debian package 'time')")
    if args.sweep:
        sweep(args, program, reference, replay)
    else:
        table(args, program, reference, replay)


if __name__ == "__main__":
    main()
