#!/usr/bin/env python3
"""Times abelian-sets against its floors and baselines and prints tables.

Every figure is a median of several runs; every pair of commands that are
compared is run back to back, alternating, so that a machine whose speed
drifts still gives fair ratios.

The floors replay a report that the program wrote earlier, from a file in
the page cache, to the same destination: one write per line (as the classic
run writes) or blocks of 1 MiB (as a run with arguments writes). Nothing
that writes the same text the same way is faster. The reference pipeline is
the program with the direct computation (a co-order table and a pass over
all elements per selector).

    python3 bench/compare.py                          # classic and reference
    python3 bench/compare.py --tables blocks --cpus 0 # one processor
    python3 bench/compare.py --tables first-line,single
    python3 bench/compare.py --sweep docs/scaling.csv

Tables:
  classic     the classic run (bound on standard input, a write per line)
              against the per-line floor, at --bound
  reference   the classic run against the reference pipeline, at
              --reference-bound
  blocks      `abelian-sets BOUND` (blocks of whole lines, every processor)
              against the block floor, at --block-bound, into /dev/null,
              through `| cat` and into a file
  first-line  time to the first byte and peak memory of runs that a reader
              leaves after 1,000 bytes: the largest orders, and the classic
              run at the largest bound
  single      single large orders: the order 1,000,000, and the counts of
              the order 2^30
  huge        peak memory while a reader takes the first 400 MB of the
              single order 2^26
  kernel-paths  every kernel path this processor runs, forced with
              ABELIAN_ISA: the classic and the blocks runs against their
              floors, and with --baseline a run on one thread against an
              older build

With --cpus every command runs on those processors only. With --sweep it
times the program, the floor and the reference at a series of bounds instead
and writes the medians and the size of the report to a CSV file, from which
bench/plot.sh draws docs/scaling.png.
"""

import argparse
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time


GNU_TIME = "/usr/bin/time"
LARGEST = 2_147_483_647


def peak_kib(path):
    """The peak resident memory that GNU time wrote to `path`. A command
    ended by a signal makes GNU time write a line before the figure."""
    with open(path) as report:
        return int(report.read().split()[-1])


def run_once(command, stdin_text=None, destination="null", scratch=None, environment=None):
    """Runs a command under GNU time; returns (seconds, peak KiB).

    `command` is a list of words, or a string for the shell (for a pipe).
    Standard output goes to /dev/null ("null"), through `cat` into /dev/null
    ("pipe"), or into a file in `scratch` ("file"). `environment` adds
    variables to this process's own. GNU time's own small footprint is the
    floor of the peak it reports; a child of this Python process would start
    from the interpreter's.
    """
    shell = isinstance(command, str)
    words = ["sh", "-c", command] if shell else list(command)
    if destination == "pipe":
        words = ["sh", "-c", '"$@" | cat >/dev/null', "sh", *words]
    with tempfile.TemporaryFile() as stdin, tempfile.NamedTemporaryFile("r") as peak:
        if stdin_text is not None:
            stdin.write(stdin_text.encode())
            stdin.seek(0)
        out_path = os.devnull if destination != "file" else os.path.join(scratch, "output.txt")
        with open(out_path, "wb") as stdout:
            start = time.perf_counter()
            status = subprocess.run([GNU_TIME, "-f", "%M", "-o", peak.name, *words], stdin=stdin,
                                    stdout=stdout, stderr=subprocess.DEVNULL,
                                    env={**os.environ, **(environment or {})}).returncode
            elapsed = time.perf_counter() - start
        if destination == "file":
            os.remove(out_path)
        if status != 0:
            sys.exit(f"{' '.join(words)} failed with status {status}")
        return elapsed, peak_kib(peak.name)


def alternate(commands, runs):
    """Runs (command, stdin, destination, scratch[, environment]) tuples in turn, `runs`
    times each after one warm-up round; returns a list of results per
    command, each a list of (seconds, peak KiB)."""
    results = [[] for _ in commands]
    for round_number in range(runs + 1):
        for index, arguments in enumerate(commands):
            measured = run_once(*arguments)
            if round_number > 0:
                results[index].append(measured)
    return results


def median_seconds(results):
    return statistics.median(seconds for seconds, _ in results)


def median_peak_mib(results):
    return statistics.median(peak for _, peak in results) / 1024


def save_report(command, stdin_text, directory, name):
    """Writes a report to a file and reads it once, so that the floors
    replay it from the page cache."""
    path = os.path.join(directory, name)
    with open(path, "wb") as out:
        subprocess.run(command, input=stdin_text.encode() if stdin_text else None, stdout=out,
                       stderr=subprocess.DEVNULL, check=True)
    with open(path, "rb") as report:
        while report.read(1 << 24):
            pass
    return path


def cell(text):
    """A command as a Markdown table cell: its pipes escaped."""
    return "`" + text.replace("|", "\\|") + "`"


def print_table(title, rows):
    print(f"\n{title}\n")
    print("| command | median wall s | peak MiB | ratio |")
    print("|---|---:|---:|---|")
    for name, results, ratio in rows:
        print(f"| {cell(name)} | {median_seconds(results):.3f} | {median_peak_mib(results):.1f} | {ratio} |")
    sys.stdout.flush()


def classic_table(args, paths, directory):
    report = save_report([paths.program], f"{args.bound}\n", directory, "classic.txt")
    size = os.path.getsize(report)
    mine, floor = alternate([([paths.program], f"{args.bound}\n", "null", directory),
                             ([paths.replay, report], None, "null", directory)], args.runs)
    print_table(f"Classic run, bound {args.bound:,} on standard input, a write per line; "
                f"report {size / 2**20:.0f} MiB, standard output to /dev/null", [
                    (f"echo {args.bound} | abelian-sets", mine,
                     f"{median_seconds(mine) / median_seconds(floor):.2f}x the floor"),
                    ("per-line floor (its report replayed)", floor, ""),
                ])
    os.remove(report)


def reference_table(args, paths, directory):
    bound = args.reference_bound
    mine, direct = alternate([([paths.program], f"{bound}\n", "null", directory),
                              ([paths.reference], f"{bound}\n", "null", directory)], args.runs)
    print_table(f"Classic run against the reference pipeline, bound {bound:,}", [
        (f"echo {bound} | abelian-sets", mine, ""),
        ("reference pipeline", direct,
         f"{median_seconds(direct) / median_seconds(mine):.1f}x slower than abelian-sets"),
    ])


def blocks_table(args, paths, directory):
    bound = args.block_bound
    report = save_report([paths.program, str(bound)], None, directory, "blocks.txt")
    size = os.path.getsize(report)
    rows = []
    for destination, label in (("null", "/dev/null"), ("pipe", "| cat >/dev/null"), ("file", "a file")):
        mine, floor = alternate([([paths.program, str(bound)], None, destination, directory),
                                 ([paths.replay, "--blocks", report], None, destination, directory)], args.runs)
        rows.append((f"abelian-sets {bound} > {label}", mine,
                     f"{median_seconds(mine) / median_seconds(floor):.2f}x the block floor"))
        rows.append((f"block floor > {label}", floor, ""))
    print_table(f"Blocks of whole lines, bound {bound:,}, {len(os.sched_getaffinity(0))} processor(s); "
                f"report {size / 2**30:.2f} GiB", rows)
    os.remove(report)


def first_line(command, stdin_text, wanted=1000):
    """Runs a command whose reader leaves after `wanted` bytes; returns the
    seconds to the first byte, the seconds until the reader left and the
    peak resident memory in KiB."""
    with tempfile.NamedTemporaryFile("r") as peak:
        start = time.perf_counter()
        process = subprocess.Popen([GNU_TIME, "-f", "%M", "-o", peak.name, *command],
                                   stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        if stdin_text is not None:
            process.stdin.write(stdin_text.encode())
        process.stdin.close()
        first = process.stdout.read(1)
        to_first = time.perf_counter() - start
        if not first:
            sys.exit(f"{' '.join(command)} wrote nothing")
        # One buffer for every read: a fresh one per read would cost the
        # reader more than the program costs the writer.
        buffer = memoryview(bytearray(1 << 16))
        got = 1
        while got < wanted:
            count = process.stdout.readinto1(buffer[:min(wanted - got, len(buffer))])
            if not count:
                break
            got += count
        to_last = time.perf_counter() - start
        process.stdout.close()
        process.wait()
        return to_first, to_last, peak_kib(peak.name)


def first_line_table(args, paths, _directory):
    cases = [
        (f"abelian-sets {LARGEST - 47} {LARGEST} | head -c 1000", [paths.program, str(LARGEST - 47), str(LARGEST)],
         None),
        (f"echo {LARGEST} | abelian-sets | head -c 1000", [paths.program], f"{LARGEST}\n"),
    ]
    print(f"\nRuns left after 1,000 bytes: time to the first byte and peak memory, medians of {args.runs}\n")
    print("| command | median s to the first byte | peak MiB |")
    print("|---|---:|---:|")
    for name, command, stdin_text in cases:
        results = [first_line(command, stdin_text) for _ in range(args.runs)]
        print(f"| {cell(name)} | {statistics.median(r[0] for r in results):.3f} | "
              f"{statistics.median(r[2] for r in results) / 1024:.1f} |")
    sys.stdout.flush()


def huge_table(args, paths, _directory):
    order = 1 << 26
    wanted = 400_000_000
    command = [paths.program, str(order), str(order)]
    print(f"\nThe first {wanted:,} bytes of the single order 2^26, whose sets reach 2^25 codes; "
          f"medians of {args.runs}\n")
    print("| command | median s to the last byte read | peak MiB |")
    print("|---|---:|---:|")
    results = [first_line(command, None, wanted) for _ in range(args.runs)]
    print(f"| {cell(f'abelian-sets {order} {order} | head -c {wanted}')} | "
          f"{statistics.median(r[1] for r in results):.3f} | "
          f"{statistics.median(r[2] for r in results) / 1024:.1f} |")
    sys.stdout.flush()


def single_table(args, paths, directory):
    rows = []
    for name, command in ((f"abelian-sets {args.single} {args.single}", [paths.program, str(args.single),
                                                                          str(args.single)]),
                          ("abelian-sets --count 1073741824 1073741824",
                           [paths.program, "--count", "1073741824", "1073741824"])):
        results = alternate([(command, None, "null", directory)], args.runs)[0]
        rows.append((name, results, ""))
    print_table("Single large orders, standard output to /dev/null", rows)


def kernel_paths(program):
    """The kernel paths this processor runs, as `--version` names them."""
    version = subprocess.run([program, "--version"], capture_output=True, text=True, check=True).stdout
    found = re.search(r"this processor runs: (.*)", version)
    if not found:
        sys.exit(f"{program} --version names no kernel paths")
    return found.group(1).split()


def ratio_to(mine, other):
    return f"{median_seconds(mine) / median_seconds(other):.2f}"


def kernel_paths_table(args, paths, directory):
    """Every kernel path this processor runs, forced with ABELIAN_ISA: the
    classic run against the per-line floor, the run in blocks against the
    block floor (into /dev/null and through `| cat`), and, given
    --baseline, the run in blocks on one thread against that older build."""
    classic = save_report([paths.program], f"{args.bound}\n", directory, "classic.txt")
    blocks = save_report([paths.program, str(args.block_bound)], None, directory, "blocks.txt")
    bound = str(args.block_bound)
    header = ["path", f"classic {args.bound:,} / per-line floor", f"{bound} / block floor",
              f"{bound} \\| cat / block floor"]
    if args.baseline:
        header.append(f"-j 1 2 {bound} / baseline (s)")
    print(f"\nKernel paths forced with ABELIAN_ISA, {len(os.sched_getaffinity(0))} processor(s); "
          f"medians of {args.runs} pairs\n")
    print("| " + " | ".join(header) + " |")
    print("|---|" + "---:|" * (len(header) - 1))
    for path in kernel_paths(paths.program):
        forced = {"ABELIAN_ISA": path}
        cells = [path]
        mine, floor = alternate([([paths.program], f"{args.bound}\n", "null", directory, forced),
                                 ([paths.replay, classic], None, "null", directory)], args.runs)
        cells.append(ratio_to(mine, floor))
        for destination in ("null", "pipe"):
            mine, floor = alternate([([paths.program, bound], None, destination, directory, forced),
                                     ([paths.replay, "--blocks", blocks], None, destination, directory)],
                                    args.runs)
            cells.append(ratio_to(mine, floor))
        if args.baseline:
            mine, older = alternate([([paths.program, "-j", "1", "2", bound], None, "null", directory, forced),
                                     ([args.baseline, "-j", "1", "2", bound], None, "null", directory)],
                                    args.runs)
            cells.append(f"{ratio_to(mine, older)} ({median_seconds(mine):.2f} against "
                         f"{median_seconds(older):.2f})")
        print("| " + " | ".join(cells) + " |")
        sys.stdout.flush()
    os.remove(classic)
    os.remove(blocks)


def sweep(args, paths):
    bounds = [int(b) for b in args.bounds.split(",")]
    with tempfile.TemporaryDirectory(dir=args.scratch) as directory, open(args.sweep, "w") as csv:
        csv.write("bound,program_s,floor_s,reference_s,report_bytes\n")
        for bound in bounds:
            report = save_report([paths.program], f"{bound}\n", directory, "sweep.txt")
            size = os.path.getsize(report)
            mine, floor = alternate([([paths.program], f"{bound}\n", "null", directory),
                                     ([paths.replay, report], None, "null", directory)], args.runs)
            direct_s = ""
            if bound <= args.reference_limit:
                direct = alternate([([paths.reference], f"{bound}\n", "null", directory)], args.runs)[0]
                direct_s = f"{median_seconds(direct):.6f}"
            csv.write(f"{bound},{median_seconds(mine):.6f},{median_seconds(floor):.6f},{direct_s},{size}\n")
            csv.flush()
            print(f"bound {bound}: done", file=sys.stderr)
            os.remove(report)


def processor_name():
    """The processor's model and its vector instruction sets, as Linux names them."""
    try:
        with open("/proc/cpuinfo") as info:
            text = info.read()
    except OSError:
        return "unknown processor"
    model = re.search(r"^model name\s*:\s*(.*)$", text, re.M)
    flags = re.search(r"^(?:flags|Features)\s*:\s*(.*)$", text, re.M)
    vector = [f for f in (flags.group(1).split() if flags else [])
              if f.startswith(("avx", "asimd", "sve")) or f in ("bmi2", "neon")]
    return f"{model.group(1) if model else 'unknown processor'} ({' '.join(vector)})"


class Paths:
    def __init__(self, build):
        self.program = os.path.join(build, "abelian-sets")
        self.reference = os.path.join(build, "bench", "abelian-sets-reference")
        self.replay = os.path.join(build, "bench", "abelian-replay")
        for path in (self.program, self.reference, self.replay):
            if not os.access(path, os.X_OK):
                sys.exit(f"{path} is missing: build with benchmarks first")


TABLES = {
    "classic": classic_table,
    "reference": reference_table,
    "blocks": blocks_table,
    "first-line": first_line_table,
    "single": single_table,
    "huge": huge_table,
    "kernel-paths": kernel_paths_table,
}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0],
                                     formatter_class=argparse.RawDescriptionHelpFormatter, epilog=__doc__)
    parser.add_argument("--build", default="build/release", help="the build directory")
    parser.add_argument("--runs", type=int, default=5, help="timed runs of each command (default 5)")
    parser.add_argument("--tables", default="classic,reference",
                        help="which tables, comma-separated: " + ", ".join(TABLES))
    parser.add_argument("--bound", type=int, default=100_000, help="bound of the classic table")
    parser.add_argument("--reference-bound", type=int, default=8_000, help="bound of the reference table")
    parser.add_argument("--block-bound", type=int, default=1_000_000, help="bound of the blocks table")
    parser.add_argument("--single", type=int, default=1_000_000, help="the single order of the single table")
    parser.add_argument("--scratch", default=None,
                        help="folder for the saved reports and the file destination (default: the build directory)")
    parser.add_argument("--sweep", metavar="CSV", help="time a series of bounds and write them here")
    parser.add_argument("--bounds", default="1000,2000,4000,8000,16000,32000,64000,128000,256000,512000,1000000",
                        help="bounds of the sweep")
    parser.add_argument("--reference-limit", type=int, default=16_000,
                        help="largest bound at which the sweep times the reference pipeline")
    parser.add_argument("--baseline", help="an older build of abelian-sets for the kernel-paths table")
    parser.add_argument("--cpus", help="run every command on these processors only, e.g. 0 or 0,1")
    args = parser.parse_args()

    if args.cpus:
        # Children inherit the affinity of this process.
        os.sched_setaffinity(0, {int(cpu) for cpu in args.cpus.split(",")})
    if not os.access(GNU_TIME, os.X_OK):
        sys.exit(f"{GNU_TIME} is missing: install GNU time (Debian package 'time')")
    paths = Paths(args.build)
    args.scratch = args.scratch or args.build
    print(f"{processor_name()}, {len(os.sched_getaffinity(0))} processor(s); medians of {args.runs} runs, "
          "compared pairs run alternately.")
    if args.sweep:
        sweep(args, paths)
        return
    with tempfile.TemporaryDirectory(dir=args.scratch) as directory:
        for name in args.tables.split(","):
            if name not in TABLES:
                sys.exit(f"unknown table {name}: choose from {', '.join(TABLES)}")
            TABLES[name](args, paths, directory)


if __name__ == "__main__":
    main()
