#!/usr/bin/env python3
"""tarn beside json_reformat, json_verify, jq and python3 -m json.tool.

Pretty (TAB and --indent 2), compact, check and --get (checked, and unchecked
with --lenient), on the corpus (bench/data) and on two
generated documents (100 MB, and 1 GB where jq and python, which hold the
whole document in memory, are left out), interleaved: every round runs each
program once on each task, in an order that rotates from round to round, so
that the machine's changing load falls on all of them alike. Reports the
median wall time of the rounds and the largest peak resident memory.

Peak memory is the child's ru_maxrss from wait4. The child is started through
GNU time (`/usr/bin/time -f %M`), which waits for it with wait4 and prints
that figure: a child forked straight from Python would count Python's own
pages in its peak (Linux carries the parent's high-water mark into fork and
exec), and GNU time's are few (about 1 MB, below any program measured here).

    bench/tool/bench_tool.py --tarn build/tool/tarn [--baseline OTHER/tarn] [--rounds 3] [--mid-mb 100]
                             [--big-mb 1000] [--tasks pretty,compact]

--baseline runs a second build of tarn (say, main's) in the same rounds, as
the program tarn-baseline, right beside tarn and taking turns with it at
going first, so that a change is measured beside what it changes; --tasks leaves out the tasks not named; --cpus pins every program
to the processors named (say 10,11: tarn runs two threads), which steadies
the figures on a machine that others share.
"""
import argparse
import json
import os
import pathlib
import shutil
import statistics
import subprocess
import tempfile
import time

HERE = pathlib.Path(__file__).resolve().parent
DATA = HERE.parent / "data"
GNU_TIME = "/usr/bin/time"


def record(i):
    return ('{"id":%d,"name":"r\\u00e9cord \\"%d\\" \u00e9\U0001F600","tags":["a","b\\n"],'
            '"vals":[1.5,-2e10,0,12345678901234567890],"deep":{"x":[true,false,null,{}]}}' % (i, i))


def generate(path, megabytes):
    """One array of small records, `megabytes` * 10^6 bytes or a little more."""
    block = "".join("," + record(i) for i in range(10000)).encode()
    with open(path, "wb") as out:
        out.write(b"[" + record(-1).encode())
        written = 0
        while written < megabytes * 1_000_000:
            out.write(block)
            written += len(block)
        out.write(b"]")


def commands(tarn, get_path, jq_path, one_path, jq_one, baseline=None):
    """task -> program -> argument list ({} is the file; None: read from stdin).
    "get" takes a field of every record, "get one" a single field (the rest is
    passed over), and "pass over" (a path matching nothing) is the reader's
    pass-over speed for scale."""
    python = ["python3", "-m", "json.tool"]
    tasks = {
        "pretty": {"tarn": [tarn, "{}"], "json_reformat": ["json_reformat", None],
                   "jq": ["jq", ".", "{}"], "python": python + ["{}"]},
        "indent 2": {"tarn": [tarn, "--indent", "2", "{}"], "jq": ["jq", "--indent", "2", ".", "{}"],
                     "python": python + ["--indent", "2", "{}"]},
        "compact": {"tarn": [tarn, "-c", "{}"], "json_reformat": ["json_reformat", "-m", None],
                    "jq": ["jq", "-c", ".", "{}"], "python": python + ["--compact", "{}"]},
        "check": {"tarn": [tarn, "--check", "{}"], "json_verify": ["json_verify", "-q", None],
                  "jq": ["jq", "empty", "{}"],
                  "python": ["python3", "-c", "import json,sys; json.load(open(sys.argv[1], 'rb'))", "{}"]},
        "get": {"tarn": [tarn, "-c", "--get", get_path, "{}"], "jq": ["jq", "-c", jq_path, "{}"]},
        "get lenient": {"tarn": [tarn, "-c", "--lenient", "--get", get_path, "{}"]},
        "get one": {"tarn": [tarn, "-c", "--get", one_path, "{}"], "jq": ["jq", "-c", jq_one, "{}"]},
        "pass over": {"tarn": [tarn, "--get", ".[100000000]" if get_path.startswith(".[") else ".nothing.here",
                               "{}"]},
    }
    if baseline:
        # Right after tarn, so that the two run next to each other in every
        # round: a run right after jq's or python's, which use a gigabyte or
        # more, measured up to a fifth faster or slower than one that is not.
        for task, programs in tasks.items():
            mine = programs.pop("tarn")
            tasks[task] = {"tarn": mine, "tarn-baseline": [baseline] + older_form(mine[1:]), **programs}
    return tasks


def older_form(args):
    """The same task for a build from before --indent and jq's paths: its TAB
    layout for --indent 2, and a top-level step without the dot."""
    out = []
    for i, a in enumerate(args):
        if a == "--indent" or (i > 0 and args[i - 1] == "--indent"):
            continue
        out.append(a[1:] if a.startswith(".[") else a)
    return out


CPUS = None  # processors every program is pinned to, or None


def pin():
    if CPUS:
        os.sched_setaffinity(0, CPUS)


def run_once(argv, path):
    """Wall seconds and peak KiB of one run; output to /dev/null."""
    stdin = subprocess.DEVNULL
    args = []
    for a in argv:
        if a is None:
            stdin = open(path, "rb")
        else:
            args.append(a.replace("{}", str(path)) if a == "{}" else a)
    with tempfile.TemporaryFile() as err:
        start = time.perf_counter()
        done = subprocess.run([GNU_TIME, "-f", "%M", *args], stdin=stdin, stdout=subprocess.DEVNULL, stderr=err,
                              preexec_fn=pin)
        seconds = time.perf_counter() - start
        err.seek(0)
        lines = err.read().decode(errors="replace").strip().splitlines()
    if stdin is not subprocess.DEVNULL:
        stdin.close()
    if done.returncode != 0:
        raise RuntimeError(f"{args} exited {done.returncode}: {lines[-3:]}")
    return seconds, int(lines[-1])


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--tarn", required=True)
    parser.add_argument("--baseline", help="a second tarn to time in the same rounds")
    parser.add_argument("--tasks", help="comma-separated tasks to run (default: all)")
    parser.add_argument("--cpus", help="comma-separated processors to pin every program to")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--big-mb", type=int, default=1000, help="size of the large generated document (0: none)")
    parser.add_argument("--mid-mb", type=int, default=100,
                        help="size of a second generated document, small enough for jq and python (0: none)")
    parser.add_argument("--heavy-limit-mb", type=int, default=300,
                        help="jq and python, which hold the whole document, only on documents up to this size")
    parser.add_argument("--work", default=tempfile.gettempdir(), help="where the generated document is written")
    options = parser.parse_args()
    global CPUS
    CPUS = {int(c) for c in options.cpus.split(",")} if options.cpus else None

    paths = {"twitter.json": (".statuses[].id", ".statuses[50].user.screen_name"),
             "citm_catalog.json": (".performances[].id", ".performances[200].id"),
             "canada.json": (".features[].properties.name", ".features[0].properties.name")}
    documents = [(p, *paths.get(p.name, (".", "."))) for p in sorted(DATA.glob("*.json"))]
    for megabytes in (options.mid_mb, options.big_mb):
        if megabytes <= 0:
            continue
        path = pathlib.Path(options.work) / f"tarn-bench-{megabytes}mb.json"
        if not path.exists() or path.stat().st_size < megabytes * 1_000_000:
            generate(path, megabytes)
        documents.append((path, ".[].vals[3]", ".[100000].id"))

    jobs = []  # (document, task, program, argv)
    for path, get_path, one_path in documents:
        heavy_ok = path.stat().st_size <= options.heavy_limit_mb * 1_000_000
        tasks = commands(options.tarn, get_path, get_path, one_path, one_path, options.baseline)
        for task, programs in tasks.items():
            if options.tasks and task not in options.tasks.split(","):
                continue
            for program, argv in programs.items():
                if shutil.which(argv[0]) is None:
                    continue
                if program in ("jq", "python") and not heavy_ok:
                    continue
                jobs.append((path, task, program, argv))

    times, peaks = {}, {}
    for round_number in range(options.rounds):
        shift = round_number % max(1, len(jobs))
        order = jobs[shift:] + jobs[:shift]
        if round_number % 2:
            # tarn and its baseline take turns at going first.
            for i in range(len(order) - 1):
                if order[i][2] == "tarn" and order[i + 1][2] == "tarn-baseline":
                    order[i], order[i + 1] = order[i + 1], order[i]
        for path, task, program, argv in order:
            seconds, kib = run_once(argv, path)
            key = (path.name, task, program)
            times.setdefault(key, []).append(seconds)
            peaks[key] = max(peaks.get(key, 0), kib)

    baseline = run_once([options.tarn, "--version"], DATA / "twitter.json")[1]
    print(f"{options.rounds} interleaved rounds; tarn's own baseline (--version) {baseline} KiB\n")
    print("| document | task | program | median s | MB/s | peak MiB | tarn's speed-up |")
    print("|---|---|---|---:|---:|---:|---:|")
    for path, _, _ in documents:
        size = path.stat().st_size
        for task in ("pretty", "indent 2", "compact", "check", "get", "get lenient", "get one", "pass over"):
            mine = times.get((path.name, task, "tarn"))
            for (name, t, program), runs in times.items():
                if name != path.name or t != task:
                    continue
                median = statistics.median(runs)
                ratio = "" if program == "tarn" or not mine else f"{median / statistics.median(mine):.1f}x"
                print(f"| {name} | {task} | {program} | {median:.3f} | {size / median / 1e6:.0f} | "
                      f"{peaks[(name, t, program)] / 1024:.1f} | {ratio} |")

    # tarn's tasks beside each other: checked --get beside --check and the
    # unchecked --get --lenient, --indent 2 beside the TAB layout.
    print("\n| document | tarn: get / check | get one / check | get / get lenient | indent 2 / pretty |")
    print("|---|---:|---:|---:|---:|")
    for path, _, _ in documents:
        def ratio(a, b):
            x, y = times.get((path.name, a, "tarn")), times.get((path.name, b, "tarn"))
            return f"{statistics.median(x) / statistics.median(y):.2f}" if x and y else ""
        print(f"| {path.name} | {ratio('get', 'check')} | {ratio('get one', 'check')} | {ratio('get', 'get lenient')} | "
              f"{ratio('indent 2', 'pretty')} |")


if __name__ == "__main__":
    main()
