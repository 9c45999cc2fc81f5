#!/usr/bin/env python3
"""Random documents (fixed seed) through `tarn`, pretty and compact: the
output parsed by Python equals the input parsed by Python (numbers by their
exact text, objects as ordered member lists). The documents mix escapes,
multi-byte characters, control characters, strings and names long enough
to cross the reader's pieces, deep arrays and numbers no C type holds, in
both ASCII-escaped and raw UTF-8 form, with and without white space."""
import json
import random
import subprocess
import sys

TARN = sys.argv[1]
rnd = random.Random(20261225)
PIECES = ["a", "é", "€", "😀", '"', "\\", "/", "\n", "\x0b", "\x00", "\x1f", "\x7f", " ", "z" * 50]
NUMBERS = ["0", "-0", "1.5", "-2e10", "1E+400", "12345678901234567890123", "0.000001e-5", "-1.0e-0"]


def string(most):
    return "".join(rnd.choice(PIECES) for _ in range(rnd.randint(0, most)))


def value(depth):
    k = rnd.random()
    if depth > 6 or k < 0.3:
        return ("s", string(rnd.choice([5, 5, 5, 200, 20000])))
    if k < 0.5:
        return ("n", rnd.choice(NUMBERS + [str(rnd.randint(-10**20, 10**20))]))
    if k < 0.55:
        return ("l", rnd.choice(["true", "false", "null"]))
    if k < 0.8:
        return ("a", [value(depth + 1) for _ in range(rnd.randint(0, 5))])
    return ("o", [(string(rnd.choice([3, 3, 30, 2000])).replace("\x00", "x"), value(depth + 1))
                  for _ in range(rnd.randint(0, 5))])


def text(v, space):
    kind, x = v
    gap = " " if space else ""
    if kind == "s":
        return json.dumps(x, ensure_ascii=rnd.random() < 0.3)
    if kind in "nl":
        return x
    if kind == "a":
        return "[" + gap + ("," + gap).join(text(e, space) for e in x) + gap + "]"
    return "{" + ("," + gap).join(json.dumps(k, ensure_ascii=rnd.random() < 0.5) + gap + ":" + gap + text(e, space)
                                  for k, e in x) + "}"


def parse(data):
    return json.loads(data, parse_float=str, parse_int=str, object_pairs_hook=list)


def main():
    sys.setrecursionlimit(10000)  # for Python's parse of the deep documents
    faults = 0
    for _ in range(150):
        wrap = rnd.choice([0, 0, 1, 100, 3000])
        doc = "[" * wrap + text(value(0), rnd.random() < 0.5) + "]" * wrap
        for args in (["-c"], []):
            got = subprocess.run([TARN, *args], input=doc.encode(), capture_output=True, timeout=60)
            if got.returncode != 0 or parse(got.stdout.decode()) != parse(doc):
                print(f"{args}: exit {got.returncode} {got.stderr[:200]!r}: {doc[:200]!r}")
                faults += 1
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
