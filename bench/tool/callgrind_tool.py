#!/usr/bin/env python3
"""Instructions of tarn's copying thread, split by library, under callgrind.

Generates an array of the benchmark's small records (bench_tool.py's, 7.2 MB
by default), runs each given tarn on it under valgrind's callgrind with one
profile per thread, and prints, for every mode, the instructions of the
copying thread (the main one) in the reader, the writer, the tool itself and
the C library. The checking thread's count is printed beside them. Counts
hold steady on a busy machine: compare builds with them.

    bench/tool/callgrind_tool.py build/tool/tarn [OTHER/tarn ...] [--mb 7] [--modes c,pretty]

Modes: c (compact), pretty, indent2 (--indent 2), get (--get .[].vals[3],
checked), get-lenient (the same unchecked) and check. A build from before
--indent and jq's paths runs what it has instead (bench_tool.older_form).
"""
import argparse
import collections
import pathlib
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import bench_tool  # noqa: E402

PARTS = [("reader", "libtarnscan"), ("writer", "libtarnemit"), ("C library", "libc.so"), ("tool", "/tarn")]


def by_object(profile):
    """Instructions per object file of one callgrind profile."""
    listing = subprocess.run(["callgrind_annotate", "--auto=no", "--threshold=100", str(profile)],
                             capture_output=True, text=True, check=True).stdout
    counts = collections.Counter()
    for line in listing.splitlines():
        m = re.match(r"^\s*([\d,]+)\s+\([^)]*\)\s+.*\[(.*?)\]\s*$", line)
        if m:
            counts[m.group(2)] += int(m.group(1).replace(",", ""))
    return counts


def part_of(obj):
    for name, marker in PARTS:
        if marker in obj and (marker != "/tarn" or obj.endswith("/tarn")):
            return name
    return "other"


MODES = {"c": ["-c"], "pretty": [], "indent2": ["--indent", "2"], "get": ["-c", "--get", ".[].vals[3]"],
         "get-lenient": ["-c", "--lenient", "--get", ".[].vals[3]"], "check": ["--check"]}


def measure(tarn, args, document, work):
    out = pathlib.Path(work) / "callgrind.out"
    # A build that does not take the arguments (exit 2) runs the older form.
    if subprocess.run([tarn, *args, str(document)], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 2:
        args = bench_tool.older_form(args)
    subprocess.run(["valgrind", "--tool=callgrind", "--separate-threads=yes", f"--callgrind-out-file={out}",
                    tarn, *args, str(document)], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    threads = sorted(pathlib.Path(work).glob("callgrind.out-*"))
    totals = []
    for profile in threads:
        parts = collections.Counter()
        for obj, count in by_object(profile).items():
            parts[part_of(obj)] += count
        totals.append(parts)
        profile.unlink()
    # The copying thread is the first; any other that ran code is the checker.
    return totals[0], sum((sum(t.values()) for t in totals[1:]), 0)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("tarn", nargs="+")
    parser.add_argument("--mb", type=int, default=7, help="size of the generated document")
    parser.add_argument("--modes", default="c,pretty", help=", ".join(MODES))
    options = parser.parse_args()
    with tempfile.TemporaryDirectory() as work:
        document = pathlib.Path(work) / "records.json"
        bench_tool.generate(document, options.mb)
        print(f"{document.stat().st_size / 1e6:.1f} MB of records; millions of instructions\n")
        print("| mode | tarn | reader | writer | tool | C library | copying thread | checking thread |")
        print("|---|---|---:|---:|---:|---:|---:|---:|")
        for mode in options.modes.split(","):
            args = MODES[mode]
            for tarn in options.tarn:
                parts, checker = measure(tarn, args, document, work)
                row = " | ".join(f"{parts[name] / 1e6:.1f}" for name in ("reader", "writer", "tool", "C library"))
                print(f"| {mode} | {tarn} | {row} | {sum(parts.values()) / 1e6:.1f} | {checker / 1e6:.1f} |")


if __name__ == "__main__":
    main()
