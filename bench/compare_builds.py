#!/usr/bin/env python3
"""Two builds of the reader, each timed by the other's bench_compare too.

bench_compare calls its own build's reader directly and a --baseline
library through pointers, from a walk compiled apart for each; on this
kind of machine the two harnesses alone moved a figure by up to 10%. This
runs bench_compare of each build with the other's library as the baseline,
takes from every run the ratio of the two readers' best rounds (the max
MB/s of each row) and prints, for each task, row and document, the
geometric mean over both directions and all runs, which cancels the
harnesses' own difference, with every run's ratio beside it.

  bench/compare_builds.py BASE_BUILD NEW_BUILD [--runs 2] [--tasks blocks]
                          [--rounds 21] [--min-ms 20] [--cpu N] [-- args...]

A build directory is one configured with -DTARN_BUILD_BENCHMARKS=ON, its
bench_compare built. --tasks blocks times only the two readers (block
sizes 600, 3 KB, 64 KiB, 1 MiB; the 3 KB row is the full walk), so a run
is short; full and pass add the peers. Arguments after "--" go to
bench_compare (e.g. --stream-gib 0.5 with --tasks stream).
"""

import argparse
import math
import os
import re
import subprocess
import sys


def tables(build, other, args):
    """{title: (columns, {row: [best MB/s per column]})} of one run."""
    command = [os.path.join(build, "bench", "bench_compare"), "--rounds", str(args.rounds),
               "--min-ms", str(args.min_ms), "--tasks", args.tasks,
               "--baseline", os.path.join(other, "tarnscan", "libtarnscan.so")]
    if args.cpu is not None:
        command += ["--cpu", str(args.cpu)]
    run = subprocess.run(command + args.rest, capture_output=True, text=True)
    if run.returncode != 0:
        sys.exit(f"{command[0]}: exit {run.returncode}\n{run.stderr[-2000:]}")
    found = {}
    for block in run.stdout.split("### ")[1:]:
        lines = block.splitlines()
        if "MB/s" not in lines[0]:
            continue
        columns, rows = None, {}
        for line in lines:
            cells = [c.strip() for c in line.strip().strip("|").split("|")]
            if cells[0] == "reader":
                columns = cells[1:]
            elif columns and cells[0].startswith("tarnscan"):
                rows[cells[0]] = [float(re.search(r"\[[\d.]+, ([\d.]+)\]", c).group(1))
                                  for c in cells[1:]]
        found[lines[0]] = (columns, rows)
    return found


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("base")
    parser.add_argument("new")
    parser.add_argument("--runs", type=int, default=2)
    parser.add_argument("--tasks", default="blocks")
    parser.add_argument("--rounds", type=int, default=21)
    parser.add_argument("--min-ms", type=int, default=20)
    parser.add_argument("--cpu", type=int)
    argv = sys.argv[1:]
    rest = argv[argv.index("--") + 1:] if "--" in argv else []
    args = parser.parse_args(argv[:len(argv) - len(rest) - (1 if rest else 0)])
    args.rest = rest

    logs = {}  # (title, row, column) -> log(new / base) of each run
    order = []
    for _ in range(args.runs):
        for build, other, sign in ((args.new, args.base, 1), (args.base, args.new, -1)):
            for title, (columns, rows) in tables(build, other, args).items():
                own = [v for name, v in rows.items() if "baseline" not in name]
                names = [name for name in rows if "baseline" not in name]
                theirs = [v for name, v in rows.items() if "baseline" in name]
                for name, a, b in zip(names, own, theirs):
                    for column, x, y in zip(columns, a, b):
                        key = (title, name, column)
                        if key not in logs:
                            order.append(key)
                        logs.setdefault(key, []).append(sign * math.log(x / y))

    print(f"New over base ({args.new} / {args.base}), {args.runs} runs each way, "
          f"{args.rounds} rounds, best round of each reader:\n")
    print("| table | row | document | new / base | each run |")
    print("|---|---|---|---:|---|")
    for key in order:
        title, name, column = key
        values = logs[key]
        mean = math.exp(sum(values) / len(values))
        each = " ".join(f"{math.exp(v):.2f}" for v in values)
        print(f"| {title.split(':')[0]} | {name} | {column} | {mean:.3f} | {each} |")
    return 0


if __name__ == "__main__":
    sys.exit(main())
