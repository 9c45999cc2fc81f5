#!/usr/bin/env python3
"""Instructions per input byte and per value, counted by callgrind.

Runs bench_callgrind under valgrind for each document and task (and reader,
with --peers) and prints one Markdown table. Counts cover only the measured
walk, so they hold steady on a busy machine: compare them before and after a
change. The per-value figure divides by every value of the document, for
the pass-over too. Under valgrind the CPU shows no AVX-512, so SIMD paths
chosen at run time take AVX2. The task scalars is the full walk with every
string, number and literal left for the next TSCNext to pass over.

  bench/callgrind.py [--build build-bench] [--tasks full,pass,scalars,stream]
                     [--peers] [--baseline LIB] [--annotate N] [--jobs 4]

--baseline counts another build's libtarnscan.so (say, main's) beside this
one, as the reader tarn-baseline.
"""

import argparse
import concurrent.futures
import os
import re
import shutil
import subprocess
import sys
import tempfile

DOCUMENTS = ["canada", "citm_catalog", "twitter"]
PEERS = {
    "full": ["rapidjson-memory", "rapidjson-file", "yajl", "simdjson"],
    "pass": ["simdjson"],
    "stream": ["rapidjson-file", "yajl"],
}
STREAM_MIB = "16"


def measure(driver, baseline, out_dir, task, subject, reader, annotate):
    name = f"{task}.{subject}.{reader}"
    out = os.path.join(out_dir, f"callgrind.{name}.out")
    base = ["--baseline", baseline] if baseline else []
    run = subprocess.run(
        ["valgrind", "--tool=callgrind", "--collect-atstart=no",
         f"--callgrind-out-file={out}", driver, *base, task, subject, reader],
        capture_output=True, text=True)
    if run.returncode != 0:
        return None, f"{name}: exit {run.returncode}\n{run.stderr[-2000:]}"
    sizes = re.search(r"bytes (\d+) values (\d+) walks (\d+)", run.stdout)
    with open(out) as f:
        totals = re.search(r"^summary:\s+(\d+)", f.read(), re.M)
    if not sizes or not totals:
        return None, f"{name}: no counts in the driver's or callgrind's output"
    ir = int(totals.group(1))
    n_bytes, values, walks = (int(g) for g in sizes.groups())
    top = ""
    if annotate:
        listing = subprocess.run(
            ["callgrind_annotate", "--threshold=99", out],
            capture_output=True, text=True).stdout
        rows = [line for line in listing.splitlines()
                if re.match(r"^\s*[\d,]+ \(\s*[\d.]+%\)", line)]
        top = "\n".join(rows[1:annotate + 1])
    return (task, subject, reader, ir // walks, n_bytes, values, out, top), None


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(here, "..", "build-bench"))
    parser.add_argument("--tasks", default="full,pass,scalars")
    parser.add_argument("--peers", action="store_true", help="count the peers too")
    parser.add_argument("--baseline", metavar="LIB",
                        help="another build's libtarnscan.so, counted beside this one")
    parser.add_argument("--annotate", type=int, default=0, metavar="N",
                        help="list each run's N costliest functions (self)")
    parser.add_argument("--jobs", type=int, default=4)
    parser.add_argument("--out", help="keep callgrind's files here (default: none kept)")
    args = parser.parse_args()

    driver = os.path.join(args.build, "bench", "bench_callgrind")
    if not os.access(driver, os.X_OK):
        sys.exit(f"{driver} missing: configure with -DTARN_BUILD_BENCHMARKS=ON "
                 "and build the bench_callgrind target")
    have = subprocess.run([driver, "--list"], capture_output=True,
                          text=True).stdout.split()
    missing = sorted({p for ps in PEERS.values() for p in ps} - set(have))
    if args.peers and missing:
        print(f"not built in (package missing): {', '.join(missing)}", file=sys.stderr)
    runs = []
    for task in args.tasks.split(","):
        subjects = [STREAM_MIB] if task == "stream" else DOCUMENTS
        readers = ["tarn"] + (["tarn-baseline"] if args.baseline else [])
        readers += [p for p in PEERS.get(task, []) if p in have] if args.peers else []
        runs += [(task, s, r) for s in subjects for r in readers]

    out_dir = args.out or tempfile.mkdtemp(prefix="tarn-callgrind-")
    os.makedirs(out_dir, exist_ok=True)
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        results = list(pool.map(
            lambda r: measure(driver, args.baseline, out_dir, *r, args.annotate), runs))

    print("| task | document | reader | instructions | per byte | per value |")
    print("|---|---|---|---:|---:|---:|")
    failed = False
    for result, error in results:
        if error:
            print(error, file=sys.stderr)
            failed = True
            continue
        task, subject, reader, ir, n_bytes, values, _, _ = result
        if task == "stream":
            subject = f"records, {n_bytes} bytes"
        print(f"| {task} | {subject} | {reader} | {ir:,} | {ir / n_bytes:.2f} "
              f"| {ir / values:.1f} |")
    for result, _ in results:
        if result and result[7]:
            print(f"\n{result[0]} {result[1]} {result[2]} ({result[6]}):\n{result[7]}")
    if not args.out:
        shutil.rmtree(out_dir, ignore_errors=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
