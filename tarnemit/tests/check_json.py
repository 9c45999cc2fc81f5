"""Parses the writer's output with Python's json module and compares it with
the values the test meant to write.

Usage: check_json.py OUTPUT EXPECTED [OUTPUT EXPECTED ...]

OUTPUT holds the writer's text: one or more top-level values separated by
commas. EXPECTED holds what was written, one call per line:

    { KEY    [ KEY    }    ]          open / close a container
    s KEY HEX                         a string, its UTF-8 bytes in hex
    S KEY HEX                         a string of any bytes, written strictly:
                                      each byte of an invalid sequence is U+FFFD
    i KEY DECIMAL                     an integer
    d KEY HEXFLOAT                    a double, written as "%e" text
    D KEY HEXFLOAT                    a double, written as its shortest text
    t KEY    f KEY    n KEY           true, false, null
    r KEY HEX                         raw JSON text, in hex

KEY is "-" for none, else "k" and the name's UTF-8 bytes in hex. An object
compares as ("O", its list of (name, value) pairs), so member order and
repeated names count, and no array (a list) equals an object.
"""
import codecs
import json
import sys


def each_byte_replaced(error):
    """U+FFFD for every byte of an invalid sequence, as strict output writes it."""
    return ("\ufffd" * (error.end - error.start), error.end)


codecs.register_error("each_byte_replaced", each_byte_replaced)


def as_object(pairs):
    return ("O", pairs)


def expected_values(lines):
    top = []
    stack = [top]
    for line in lines:
        fields = line.split(" ")
        kind = fields[0]
        if kind in "}]":
            stack.pop()
            continue
        key = None if fields[1] == "-" else bytes.fromhex(fields[1][1:]).decode("utf-8")
        if kind == "{":
            value = as_object([])
        elif kind == "[":
            value = []
        elif kind == "s":
            value = bytes.fromhex(fields[2]).decode("utf-8")
        elif kind == "S":
            value = bytes.fromhex(fields[2]).decode("utf-8", "each_byte_replaced")
        elif kind == "D":
            value = float.fromhex(fields[2])
        elif kind == "i":
            value = int(fields[2])
        elif kind == "d":
            value = float("%e" % float.fromhex(fields[2]))
        elif kind == "r":
            value = json.loads(bytes.fromhex(fields[2]).decode("utf-8"),
                               object_pairs_hook=as_object)
        else:
            value = {"t": True, "f": False, "n": None}[kind]
        stack[-1].append(value if key is None else (key, value))
        if kind == "{":
            stack.append(value[1])
        elif kind == "[":
            stack.append(value)
    return top


def main(arguments):
    failed = False
    for output, expected in zip(arguments[0::2], arguments[1::2]):
        with open(output, "rb") as stream:
            text = stream.read().decode("utf-8")
        with open(expected, encoding="ascii") as stream:
            lines = stream.read().splitlines()
        try:
            parsed = json.loads("[" + text + "]", object_pairs_hook=as_object)
        except ValueError as error:
            print(f"{output}: not JSON: {error}")
            failed = True
            continue
        want = expected_values(lines)
        if parsed != want:
            print(f"{output}: parsed value differs from what was written")
            print("  parsed:  ", repr(parsed)[:2000])
            print("  expected:", repr(want)[:2000])
            failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
