#!/usr/bin/env python3
"""tarn's Python module beside ijson's yajl2_c backend and json.load.

Every measurement runs in a fresh interpreter (so that its peak RSS is its
own), in one run with the contenders interleaved in a shuffled order each
round; the table gives medians. Each run checks its answer against the
other contenders' before anything is printed.

    apt-get install python3-ijson          # for /usr/bin/python3
    cmake -S . -B build-pybench -DCMAKE_BUILD_TYPE=Release -DPython3_EXECUTABLE=/usr/bin/python3
    cmake --build build-pybench -j 4 --target tarn_python
    /usr/bin/python3 bench/python/bench.py --build build-pybench

The 1 GB array of twitter statuses is made once in the build directory
(bench-python-big.json) from bench/data/twitter.json.
"""
import argparse
import json
import os
import pathlib
import random
import statistics
import subprocess
import sys

REPO = pathlib.Path(__file__).resolve().parents[2]

# document -> (prefix of its records, prefix of one small field of each)
PREFIXES = {
    "big": ("item", "item.user.screen_name"),
    "twitter": ("statuses.item", "statuses.item.user.screen_name"),
    "citm_catalog": ("performances.item", "performances.item.venueCode"),
    "canada": ("features.item.geometry.coordinates.item", "features.item.properties.name"),
}

# The child: runs one task `repeat` times over a file, prints seconds per
# run, the peak RSS and the answer.
CHILD = r'''
import json, resource, sys, time
contender, task, path, repeat, items_prefix, field_prefix = sys.argv[1:7]
repeat = int(repeat)
if contender == "tarn":
    import tarn as lib
elif contender == "ijson":
    import ijson.backends.yajl2_c as lib
import decimal, tarn, ijson.backends.yajl2_c

def run(f):
    if task == "baseline":
        return 0
    if task == "json.load":
        value = json.load(f)
        return len(value) if isinstance(value, list) else len(json.dumps(value))
    if task == "items":
        return sum(1 for _ in lib.items(f, items_prefix))
    if task == "field":
        count, first, last = 0, None, None
        for name in lib.items(f, field_prefix):
            count, last = count + 1, name
            first = name if first is None else first
        return [count, first, last]
    if task == "parse":
        return sum(1 for _ in lib.parse(f))
    if task == "check":
        return lib.check(f)

answer = None
start = time.perf_counter()
for _ in range(repeat):
    with open(path, "rb") as f:
        answer = run(f)
seconds = (time.perf_counter() - start) / repeat
rss = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
print(json.dumps({"seconds": seconds, "rss_kib": rss, "answer": answer}))
'''

CONTENDERS = {
    "items": ["tarn", "ijson"], "field": ["tarn", "ijson"], "parse": ["tarn", "ijson"],
    "check": ["tarn"], "json.load": ["json"], "baseline": ["python"],
}


def seconds(t):
    return f"{t:.2f} s" if t >= 0.1 else f"{t * 1e3:.3g} ms"


def make_big(path, size):
    statuses = json.loads((REPO / "bench" / "data" / "twitter.json").read_bytes())["statuses"]
    texts = [json.dumps(s, ensure_ascii=False).encode() for s in statuses]
    with open(path + ".part", "wb") as out:
        out.write(b"[")
        written, i = 1, 0
        while written < size:
            piece = (b",\n" if i else b"") + texts[i % len(texts)]
            out.write(piece)
            written += len(piece)
            i += 1
        out.write(b"]\n")
    os.replace(path + ".part", path)


def child(python, env, contender, task, path, repeat, prefixes):
    result = subprocess.run([python, "-c", CHILD, contender, task, str(path), str(repeat),
                             *prefixes], env=env, check=True, capture_output=True, text=True)
    return json.loads(result.stdout)


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", required=True, help="build directory with python/tarn*.so")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--big-gb", type=float, default=1.0, help="size of the big array (GB)")
    parser.add_argument("--documents", default="big,twitter,citm_catalog,canada")
    parser.add_argument("--no-json-load-big", action="store_true",
                        help="leave out json.load on the big array (it needs ~7 GB)")
    args = parser.parse_args()
    build = pathlib.Path(args.build).resolve()
    env = dict(os.environ, PYTHONPATH=str(build / "python"))
    python = sys.executable

    documents = {}
    for name in args.documents.split(","):
        if name == "big":
            path = build / "bench-python-big.json"
            size = int(args.big_gb * 1e9)
            if not path.exists() or abs(path.stat().st_size - size) > 1e6:
                print(f"making {path} ({size / 1e9:.2f} GB)", file=sys.stderr)
                make_big(str(path), size)
            documents[name] = path
        else:
            documents[name] = REPO / "bench" / "data" / f"{name}.json"

    runs = []
    for name, path in documents.items():
        size = path.stat().st_size
        repeat = 1 if size > 1e8 else max(1, int(2e8 / size))   # ~0.1 s or more per child
        for task, contenders in CONTENDERS.items():
            if task == "baseline" and name != "big":
                continue
            if task == "json.load" and name == "big" and args.no_json_load_big:
                continue
            for contender in contenders:
                runs.append((name, task, contender, repeat))

    results = {}
    for round_ in range(args.rounds):
        random.shuffle(runs)
        for name, task, contender, repeat in runs:
            r = child(python, env, contender, task, documents[name], repeat, PREFIXES[name])
            results.setdefault((name, task, contender), []).append(r)
        print(f"round {round_ + 1} of {args.rounds} done", file=sys.stderr)

    # the contenders agree on every answer
    for name in documents:
        for task in ("items", "field", "parse"):
            answers = {c: results[(name, task, c)][0]["answer"] for c in CONTENDERS[task]}
            if len({json.dumps(a) for a in answers.values()}) != 1:
                sys.exit(f"answers differ on {name} {task}: {answers}")

    print("| document | task | tarn | ijson yajl2_c | ijson / tarn | tarn MB/s |"
          " peak RSS tarn | peak RSS ijson |")
    print("|---|---|---:|---:|---:|---:|---:|---:|")
    baseline = None
    if ("big", "baseline", "python") in results:
        baseline = statistics.median(r["rss_kib"] for r in results[("big", "baseline", "python")])
    for name, path in documents.items():
        size = path.stat().st_size
        for task in ("items", "field", "parse", "check", "json.load"):
            cells = {}
            for contender in CONTENDERS[task]:
                rs = results.get((name, task, contender))
                if rs:
                    cells[contender] = (statistics.median(r["seconds"] for r in rs),
                                        statistics.median(r["rss_kib"] for r in rs))
            if not cells:
                continue
            first = "tarn" if "tarn" in cells else "json"
            t, rss = cells[first]
            other = cells.get("ijson")
            label = {"items": f"items `{PREFIXES[name][0]}`",
                     "field": f"items `{PREFIXES[name][1]}`", "parse": "parse to the end",
                     "check": "check", "json.load": "json.load"}[task]
            mb = lambda kib: f"{kib / 1024:.1f} MB" + (
                f" (+{(kib - baseline) / 1024:.1f})" if baseline and name == "big" else "")
            print(f"| {name} | {label} | {seconds(t)} | "
                  f"{seconds(other[0]) if other else ''} | "
                  f"{(f'{other[0] / t:.2f}x') if other else ''} | {size / t / 1e6:.0f} | "
                  f"{mb(rss)} | {mb(other[1]) if other else ''} |")
    if baseline:
        print(f"\nThe interpreter's own peak RSS (tarn, ijson, json and decimal imported): "
              f"{baseline / 1024:.1f} MB; (+n) is a task's peak above it.")


if __name__ == "__main__":
    main()
