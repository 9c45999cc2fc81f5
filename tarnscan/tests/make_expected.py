#!/usr/bin/env python3
"""Writes the expected reader trace of every y_ file of the JSON test suite.

Run once from anywhere; the output, data/expected/y_traces.txt, is committed
beside the suite and read by conformance_test.cpp. Each line is a file name,
a TAB and the trace that the walker of trace.h must give for that file, as
Python's json module reads it:

- objects keep their members in order, duplicate names included;
- strings are written as UTF-8 bytes (lone surrogates as their three-byte
  form), quoted as the walker quotes them;
- every number is read as a Python float, the double that the reader's
  TSCDouble gives with TSCNegative's sign, and written in the shortest form
  that reads back to the same double, chosen as std::to_chars chooses it:
  fixed or scientific, whichever is shorter, fixed on a tie.
"""

import json
import math
import pathlib
import sys
from decimal import Decimal

HERE = pathlib.Path(__file__).resolve().parent
SUITE = HERE / "data" / "JSONTestSuite" / "test_parsing"
OUTPUT = HERE / "data" / "expected" / "y_traces.txt"


class Members(list):
    """An object's (name, value) pairs, in order, duplicates kept."""


def quote(text):
    out = ['"']
    for byte in text.encode("utf-8", "surrogatepass"):
        if byte in (0x22, 0x5C):
            out.append("\\" + chr(byte))
        elif 0x20 <= byte <= 0x7E:
            out.append(chr(byte))
        else:
            out.append("\\x%02x" % byte)
    out.append('"')
    return "".join(out)


def number(value):
    if math.isnan(value):
        return "nan"
    if math.isinf(value):
        return "inf" if value > 0 else "-inf"
    sign = "-" if math.copysign(1.0, value) < 0 else ""
    value = abs(value)
    if value == 0:
        return sign + "0"
    # repr gives the shortest digits that read back to the same double.
    _, digits, exponent = Decimal(repr(value)).as_tuple()
    text = "".join(map(str, digits)).lstrip("0")
    stripped = text.rstrip("0")
    exponent += len(text) - len(stripped)
    text = stripped
    power = exponent + len(text) - 1
    scientific = text[0] + ("." + text[1:] if len(text) > 1 else "")
    scientific += "e%s%02d" % ("+" if power >= 0 else "-", abs(power))
    if exponent >= 0:
        # Fixed form of a whole number: to_chars writes its exact digits.
        fixed = str(int(value))
    else:
        point = len(text) + exponent
        if point > 0:
            fixed = text[:point] + "." + text[point:]
        else:
            fixed = "0." + "0" * -point + text
    return sign + (fixed if len(fixed) <= len(scientific) else scientific)


def trace(value):
    if isinstance(value, Members):
        return "{" + ",".join(quote(k) + ":" + trace(v) for k, v in value) + "}"
    if isinstance(value, list):
        return "[" + ",".join(trace(v) for v in value) + "]"
    if isinstance(value, str):
        return quote(value)
    if value is True:
        return "true"
    if value is False:
        return "false"
    if value is None:
        return "null"
    return number(value)


def main():
    lines = ["# Written by make_expected.py: file name, TAB, expected trace."]
    for path in sorted(SUITE.glob("y_*.json")):
        text = path.read_bytes().decode("utf-8")
        value = json.loads(text, object_pairs_hook=Members,
                           parse_int=float, parse_float=float)
        lines.append(path.name + "\t" + trace(value) + " balance=0")
    OUTPUT.parent.mkdir(parents=True, exist_ok=True)
    OUTPUT.write_text("\n".join(lines) + "\n", encoding="ascii")
    print("wrote %d traces to %s" % (len(lines) - 1, OUTPUT), file=sys.stderr)


if __name__ == "__main__":
    main()
