#!/usr/bin/env python3
"""tarn against the public JSON suite and the benchmark corpus.

- `tarn --check` accepts every y_ file, rejects every n_ file, and decides
  each i_ file as the checker's decision list says.
- Every file Python's json accepts comes back from `tarn -c` with the same
  content: numbers compared by their exact text, objects as ordered member
  lists (duplicates kept). A file whose strings hold lone surrogates, or
  whose names hold U+0000, must instead be refused with a message, since the
  reader drops the first and cuts the names at the second.
"""
import json
import pathlib
import subprocess
import sys


def exact(text):
    """Python's parse, with numbers as text and objects as member lists."""
    def no_constant(name):
        raise ValueError(name)
    return json.loads(text, parse_float=str, parse_int=str, parse_constant=no_constant,
                      object_pairs_hook=list)


def python_parse(data):
    try:
        return exact(data.decode("utf-8"))
    except (UnicodeDecodeError, ValueError, RecursionError):
        return None


def has_lone_surrogate(value):
    stack = [value]
    while stack:
        item = stack.pop()
        if isinstance(item, str) and any(0xD800 <= ord(ch) <= 0xDFFF for ch in item):
            return True
        if isinstance(item, (list, tuple)):
            stack.extend(item)
    return False


def has_nul_in_name(value):
    stack = [value]
    while stack:
        item = stack.pop()
        if isinstance(item, tuple) and len(item) == 2 and isinstance(item[0], str) and "\0" in item[0]:
            return True
        if isinstance(item, (list, tuple)):
            stack.extend(item)
    return False


def run(tarn, args, path):
    return subprocess.run([tarn, *args, str(path)], capture_output=True, timeout=60)


def check_verdict(tarn, path, decisions):
    name = path.name
    if name.startswith("y_"):
        want = 0
    elif name.startswith("n_"):
        want = 1
    elif name in decisions:
        want = 0 if decisions[name] == "accept" else 1
    else:
        return [f"{name}: no decision listed for this i_ file"]
    got = run(tarn, ["--check"], path)
    faults = []
    if got.returncode != want:
        faults.append(f"{name}: --check exit {got.returncode}, expected {want}")
    if got.stdout:
        faults.append(f"{name}: --check wrote output")
    lines = got.stderr.decode(errors="replace").splitlines()
    if (want == 1) != (len(lines) == 1):
        faults.append(f"{name}: --check stderr {lines!r}")
    return faults


def check_copy(tarn, path):
    data = path.read_bytes()
    expected = python_parse(data)
    if expected is None:
        return []
    got = run(tarn, ["-c"], path)
    if has_lone_surrogate(expected):
        if got.returncode != 1 or b"lone surrogate" not in got.stderr:
            return [f"{path.name}: lone surrogates not reported ({got.returncode})"]
        return []
    if has_nul_in_name(expected):
        if got.returncode != 1 or b"\\u0000" not in got.stderr:
            return [f"{path.name}: a name cut at \\u0000 not reported ({got.returncode})"]
        return []
    if got.returncode != 0:
        return [f"{path.name}: -c exit {got.returncode}: {got.stderr!r}"]
    try:
        back = exact(got.stdout.decode("utf-8"))
    except (UnicodeDecodeError, ValueError) as error:
        return [f"{path.name}: -c output is not JSON ({error}): {got.stdout[:200]!r}"]
    if back != expected:
        return [f"{path.name}: -c output differs: {got.stdout[:200]!r}"]
    return []


def read_decisions(path):
    decisions = {}
    for line in path.read_text().splitlines():
        if line.strip() and not line.startswith("#"):
            verdict, name = line.split()[:2]
            decisions[name] = verdict
    return decisions


def main():
    tarn, suite, decision_file, corpus = sys.argv[1], *map(pathlib.Path, sys.argv[2:5])
    decisions = read_decisions(decision_file)
    faults = []
    files = sorted(suite.glob("*.json"))
    for path in files:
        faults += check_verdict(tarn, path, decisions)
        faults += check_copy(tarn, path)
    for path in sorted(corpus.glob("*.json")):
        faults += check_copy(tarn, path)
    for fault in faults:
        print(fault)
    print(f"{len(files)} suite files, {len(faults)} faults")
    return 1 if faults or not files else 0


if __name__ == "__main__":
    sys.exit(main())
