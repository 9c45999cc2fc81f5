#!/usr/bin/env python3
"""tarn's output, byte for byte, against stored digests.

Every file of the public suite, the benchmark corpus and a few generated
documents that reach the rarer paths (strings and names in many pieces,
characters cut at piece ends, bytes that are no UTF-8, long numbers, deep
nesting) goes through tarn in four modes, on standard input. The SHA-256 of
standard output and of standard error, and the exit status, must match
golden_outputs.txt: a change of the copier or the writer that makes them
faster must not change one byte of what comes out.

    golden_test.py TARN SUITE_DIR CORPUS_DIR [--write]

--write stores the digests of the given build instead (for a change that
means to alter the output; say why in the commit).
"""
import hashlib
import pathlib
import random
import subprocess
import sys

MODES = {"pretty": [], "compact": ["-c"], "lenient": ["--lenient"], "lenient-compact": ["--lenient", "-c"],
         "lines": ["--lines"]}
GOLDEN = pathlib.Path(__file__).resolve().parent / "golden_outputs.txt"


def generated():
    """name -> bytes: documents made here, the same on every run."""
    rnd = random.Random(1225)
    pieces = ["a", "\u00e9", "\u20ac", "\U0001F600", '\\"', "\\\\", "\\n", "\\u0001", "\\ud83d\\ude00", "\x7f",
              "z" * 40, "\\t"]
    docs = {}
    # A string several windows long, escapes and characters at every offset.
    words = [rnd.choice(pieces) for _ in range(120000)]
    docs["long-string"] = ('["' + "".join(words) + '",{"k":"' + "".join(words[:9000]) + '"}]').encode()
    # Member names near the name limit and past it.
    docs["long-names"] = ('{"' + "n" * 60000 + '":1,"' + "\u00e9" * 30000 + '":[2],"a":{"' + "x" * 1000
                          + '":3}}').encode()
    docs["name-too-long"] = ('{"a":1,"' + "x" * 70000 + '":3}').encode()
    # Bytes that are no UTF-8, lone and cut sequences: lenient mode writes U+FFFD.
    raw = bytearray(b'["ok",')
    for i in range(400):
        raw += b'"' + bytes([0x41 + i % 26]) * (i % 17) + bytes([0x80 + i % 128, 0xE2, 0x82][: 1 + i % 3]) + b'",'
    raw += b'{"\xff\xfe":"\xc3"},"' + b"\xf0\x9f\x98" + b'"]'
    docs["bad-utf8"] = bytes(raw)
    # Numbers of every shape, some long.
    numbers = ["0", "-0", "1.5e300", "-2E-7", "12345678901234567890" * 50, "-" + "9" * 4000, "0.1", "1e+2"]
    docs["numbers"] = ("[" + ",".join(rnd.choice(numbers) for _ in range(3000)) + "]").encode()
    # Deep nesting, and deeper than tarn allows.
    docs["deep"] = ("[" * 4000 + '{"a":[true,false,null]}' + "]" * 4000).encode()
    docs["too-deep"] = ("[" * 5000 + "]" * 5000).encode()
    # Several top-level values and JSON Lines.
    docs["lines"] = b'{"a":1}\n[2,"\xc3\xa9"]\n"x"\n\n3\n{"b":[null]}\n'
    # Lenient input: comments, stray commas, mismatched brackets.
    docs["lenient"] = b'[1,,2,# a comment\n{"a":3,},]\n[true}'
    return docs


def inputs(suite, corpus):
    for path in sorted(suite.glob("*.json")):
        yield "suite/" + path.name, path.read_bytes()
    for path in sorted(corpus.glob("*.json")):
        yield "corpus/" + path.name, path.read_bytes()
    for name, data in generated().items():
        yield "generated/" + name, data


def digest(tarn, args, data):
    got = subprocess.run([tarn, *args], input=data, capture_output=True, timeout=60)
    out = hashlib.sha256(got.stdout).hexdigest()[:32]
    err = hashlib.sha256(got.stderr).hexdigest()[:16]
    return f"{got.returncode} {out} {err}"


def main():
    tarn, suite, corpus = sys.argv[1], pathlib.Path(sys.argv[2]), pathlib.Path(sys.argv[3])
    write = "--write" in sys.argv[4:]
    rows = {}
    for name, data in inputs(suite, corpus):
        for mode, args in MODES.items():
            rows[f"{name} {mode}"] = digest(tarn, args, data)
    if write:
        GOLDEN.write_text("".join(f"{key} {value}\n" for key, value in rows.items()))
        print(f"{len(rows)} digests written")
        return 0
    stored = {}
    for line in GOLDEN.read_text().splitlines():
        name, mode, rest = line.split(" ", 2)
        stored[f"{name} {mode}"] = rest
    faults = [f"{key}: got {value}, stored {stored.get(key)}" for key, value in rows.items()
              if stored.get(key) != value]
    faults += [f"{key}: stored, not produced" for key in stored if key not in rows]
    for fault in faults:
        print(fault)
    print(f"{len(rows)} outputs, {len(faults)} differ")
    return 1 if faults or not rows else 0


if __name__ == "__main__":
    sys.exit(main())
