#!/usr/bin/env python3
"""tarn as a user meets it: output of each mode, and every failure's exit
status and message (one line on standard error)."""
import json
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile

TARN = sys.argv[1]
MAN_PAGE = pathlib.Path(sys.argv[2]) if len(sys.argv) > 2 else None
DIR = pathlib.Path(tempfile.mkdtemp(prefix="tarn-use-"))


def file(name, data):
    path = DIR / name
    path.write_bytes(data if isinstance(data, bytes) else data.encode())
    return str(path)


def compact(value):
    return (json.dumps(value, ensure_ascii=False, separators=(",", ":")) + "\n").encode()


LONG = "é😀a€" * 100000          # several windows long, characters cut everywhere
CONTROLS = "".join(map(chr, range(32))) + '"\\/\x7f'

# name, arguments, standard input, exit status, standard output (None: not
# compared), pattern the one line on standard error must match (None: empty).
OUTPUT = [
    ("pretty layout", [], '{"a":[1,-2.50e3,"x"],"b":{}}', 0,
     b'{\n\t"a":[\n\t\t1,\n\t\t-2.50e3,\n\t\t"x"\n\t],\n\t"b":{\n\t}\n}\n', None),
    ("compact", ["-c"], ' { "a" : [ 1 , -0, 1E+400 ] } ', 0, b'{"a":[1,-0,1E+400]}\n', None),
    ("pretty scalars", [], '"x"', 0, b'"x"\n', None),
    ("pretty number", [], '12.0', 0, b'12.0\n', None),
    ("number beyond any type", ["-c"], "[" + "9" * 100000 + "]", 0, ("[" + "9" * 100000 + "]\n").encode(), None),
    ("long string cut inside characters", ["-c"], json.dumps([LONG, LONG + "x"]), 0, compact([LONG, LONG + "x"]), None),
    ("escaped controls", ["-c"], json.dumps([CONTROLS]), 0, compact([CONTROLS]).replace(b"\\u000b", b"\\u000b"), None),
    ("vertical tab stays JSON", ["-c"], '["a\\u000bb"]', 0, b'["a\\u000bb"]\n', None),
    ("vertical tab in names", ["-c"], '{"\\u000b":1,"v\\u000b":"s","w\\u000b":true}', 0,
     b'{"\\u000b":1,"v\\u000b":"s","w\\u000b":true}\n', None),
    ("vertical tab in a pretty name", [], '{"\\u000b":[1],"\\u000b\\u000b":2}', 0,
     b'{\n\t"\\u000b":[\n\t\t1\n\t],\n\t"\\u000b\\u000b":2\n}\n', None),
    ("escaped names", [], '{"a\\"b\\\\":-1}', 0, b'{\n\t"a\\"b\\\\":-1\n}\n', None),
    ("long names", ["-c"], json.dumps({"n" * 60000: {"m" * 60000: 1}}), 0, compact({"n" * 60000: {"m" * 60000: 1}}), None),
    ("deep nesting", ["-c"], "[" * 4000 + "]" * 4000, 0, ("[" * 4000 + "]" * 4000 + "\n").encode(), None),
    ("values in a row", ["--lenient", "-c"], "1,[2]", 0, b"1\n[2]\n", None),
    ("lenient text", ["--lenient", "-c"], '# note\n{"a":[1,,2,],}', 0, b'{"a":[1,2]}\n', None),
    ("byte-order mark dropped when lenient", ["--lenient", "-c"], b"\xef\xbb\xbf[1]", 0, b"[1]\n", None),
    ("lines", ["--lines"], '1\n{ "a" : 2 }\n\n[3]\n"x"', 0, b'1\n{"a":2}\n[3]\n"x"\n', None),
    ("get member", ["--get", ".a.b"], '{"a":{"x":[1],"b":[true]},"b":0}', 0, b"[\n\ttrue\n]\n", None),
    ("get index", ["--get", ".a[1]"], '{"a":[0,{"k":"v"},2]}', 0, b'{\n\t"k":"v"\n}\n', None),
    ("get every", ["-c", "--get", ".a[].id"], '{"a":[{"id":1},{"no":2},{"id":"3"}]}', 0, b'1\nnull\n"3"\n', None),
    ("get every member", ["-c", "--get", ".[]"], '{"p":1,"q":[2]}', 0, b"1\n[2]\n", None),
    ("get quoted name", ["-c", "--get", '."a.b"'], '{"a.b":1,"a":{"b":2}}', 0, b"1\n", None),
    ("get missing is null", ["--get", ".z"], '{"a":1}', 0, b"null\n", None),
    ("get whole", ["-c", "--get", "."], '[1]', 0, b"[1]\n", None),
    ("get each line", ["--lines", "--get", ".id"], '{"id":1}\n{"id":2}\n', 0, b"1\n2\n", None),
    ("check valid", ["--check"], '{"a":[1,2.5,"\\u00e9"]}', 0, b"", None),
    ("check with get", ["--check", "--get", ".a"], '{"a":1}', 0, b"1\n", None),
    ("check lines", ["--check", "--lines"], '1\n[2]\n', 0, b"", None),
]

FAILURES = [
    ("strict refusal", ["-c"], '{"a":[1,2],}', 1, None, r"^tarn: <stdin>: line 1, column 12, byte 11: .+$"),
    ("output stops at the error, unclosed", ["-c"], '[1,{"a":2},x]', 1, b'[1,{"a":2}\n', r"line 1, column 12, byte 11"),
    ("values before the error are written", ["--lines"], '1\n[2]\n[3,]\n4\n', 1, b'1\n[2]\n[3\n', r"line 3, column 4"),
    ("strict refusal on line 2", ["-c"], '[1,\n2,,3]', 1, None, r"^tarn: <stdin>: line 2, column 3, byte 6: .+$"),
    ("check refusal", ["--check"], '[1 2]', 1, b"", r"^tarn: <stdin>: line 1, column 4, byte 3: .+$"),
    ("check get refusal", ["--check", "--get", ".a"], '{"a":1}x', 1, None, r"line 1, column 8, byte 7"),
    ("lines error names its line", ["--lines"], '1\n2\n[3,}\n4\n', 1, None, r"line 3, column 4, byte 7"),
    ("two values on a line", ["--lines", "--lenient"], '1\n2 3\n', 1, b"1\n2\n", r"line 2, column 3, byte 4: text follows"),
    ("value across lines", ["--lines", "--lenient"], '[1,\n2]\n', 1, b"[1\n", r"line 1, column 5, byte 4: the text ends inside"),
    ("lenient cut short", ["--lenient"], '[1,2', 1, None, r"ends inside a value"),
    ("empty input", [], "", 1, b"", r"^tarn: <stdin>: "),
    ("byte-order mark refused", ["-c"], b"\xef\xbb\xbf[1]", 1, b"", r"byte 0: byte-order mark"),
    ("white space only", ["--lenient"], " \n ", 1, b"", r"no value"),
    ("lone surrogate", ["-c"], '["a\\ud800b"]', 1, None, r"lone surrogate"),
    ("name cut at NUL", ["-c"], '{"a\\u0000b":1}', 1, None, r"\\u0000"),
    ("bytes that are no UTF-8, lenient", ["--lenient", "-c"], b'["a\xffb",{"\xc3":1}]', 1,
     b'["a\xef\xbf\xbdb",{"\xef\xbf\xbd":1}]\n', r"2 byte\(s\) that are not UTF-8 written as U\+FFFD"),
    ("no UTF-8 in a pretty number's name", ["--lenient"], b'{"\xc3(\xe2\x82\xac":1}', 1,
     b'{\n\t"\xef\xbf\xbd(\xe2\x82\xac":1\n}\n', r"1 byte\(s\) that are not UTF-8"),
    ("NUL byte ends lenient text", ["--lenient", "-c"], '[1]\0[2]', 1, None, r"line 1, column 4, byte 3: a NUL byte"),
    ("place after decoded line feeds", ["--lenient", "-c"], '[\n"x\\n\\n\\n\\n",  .5]', 1, None,
     r"line 2, column 16, byte 17"),
    ("place after decoded line feeds, file", ["--lenient", "-c", "FILE"], '[\n"x\\n\\n\\n\\n",  .5]', 1, None,
     r"line 2, column 16, byte 17"),
    ("name too long", ["-c"], json.dumps({"n" * 70000: 1}), 1, None, r"member name before this value is longer than 65536 bytes"),
    ("name too long on a line", ["--lines"], "[1]\n" + json.dumps({"n" * 70000: 1}) + "\n[2]\n", 1, b"[1]\n{\n",
     r"^tarn: <stdin>: line 2, column \d+, byte \d+: the member name before this value is longer than 65536 bytes$"),
    ("names filling the window", ["-c"], json.dumps({"a" * 60000: {"b" * 60000: {"c" * 60000: {"d" * 60000: {"e" * 60000: 1}}}}}), 1,
     None, r"member name"),
    ("nesting too deep", [], "[" * 5000 + "]" * 5000, 1, None, r"(?i)nest|deep|depth"),
    ("lenient nesting too deep", ["--lenient"], "[" * 5000 + "]" * 5000, 1, None, r"nesting deeper than"),
    ("nesting too deep for --get", ["--get", ".[0]"], "[" * 5000 + "]" * 5000, 1, None, r"line 1, column 4097, byte 4096: nesting deeper"),
    ("nesting too deep for lenient --get", ["--lenient", "--get", ".[0]"], "[" * 5000 + "]" * 5000, 1, None,
     r"line 1, column \d+, byte \d+: nesting deeper"),
    ("number too long", ["-c"], "[" + "1" * 300000 + "]", 1, None, r"number longer than"),
    ("place after a byte-order mark", ["--lenient", "-c"], b"\xef\xbb\xbf[1, .5]", 1, None, r"line 1, column 6, byte 8"),
    ("place after a byte-order mark, file", ["--lenient", "-c", "FILE"], b"\xef\xbb\xbf[1, .5]", 1, None,
     r"line 1, column 6, byte 8"),
    ("unknown option", ["--pretty-please"], "1", 2, b"", r"^tarn: unknown option '--pretty-please'; see 'tarn --help'$"),
    ("option without file name", ["-o"], "1", 2, b"", r"'-o' needs a file name"),
    ("option without path", ["--get"], "1", 2, b"", r"'--get' needs a path"),
    ("bad path", ["--get", "a.b"], "1", 2, b"", r"bad path 'a.b': a path that does not start with '.'"),
    ("bad index", ["--get", ".a[x]"], "1", 2, b"", r"bad path"),
    ("check and lenient", ["--check", "--lenient"], "1", 2, b"", r"exclude each other"),
    ("check writes nothing", ["--check", "-o", "x"], "1", 2, b"", r"nothing to write"),
    ("missing file", [str(DIR / "absent.json")], "", 2, b"", r"absent.json: No such file or directory$"),
    ("directory", [str(DIR)], "", 2, b"", r"Is a directory$"),
    # Reading this file at offset 0 fails (nothing is mapped there): a read error.
    ("unreadable file", ["/proc/self/mem"], "", 2, b"", r"^tarn: /proc/self/mem: read error: Input/output error$"),
    ("unreadable file, --check", ["--check", "/proc/self/mem"], "", 2, b"", r"read error"),
    ("unreadable file, --lines", ["--lines", "/proc/self/mem"], "", 2, b"", r"read error"),
    ("output directory missing", ["-o", str(DIR / "no" / "out.json")], "1", 2, b"", r"No such file or directory$"),
]


# Nothing cut is written whole: no closing quote for a cut string, no number
# whose next byte never came, no container closed but by its bracket. Every
# message names line, column and byte.
POS = r"line \d+, column \d+, byte \d+: "
CUTS = [
    ("string cut by the end", ["-c"], '["abc', 1, b'["abc\n', POS + "unterminated string"),
    ("string cut by an error", ["-c"], b'["ab\xffc"]', 1, b'["ab\n', r"line 1, column 5, byte 4: invalid UTF-8"),
    ("get: string cut", ["--get", ".d"], '{"d":"secret-tok', 1, b'"secret-tok\n', POS),
    ("long string cut", ["-c"], '["' + "x" * 300000, 1, b'["' + b"x" * 300000 + b"\n", POS),
    ("string cut, lenient", ["--lenient", "-c"], '["abc', 1, b'["abc\n', POS + "the text ends inside a string"),
    ("number cut by the end", ["-c"], '{"a":[{"id":22', 1, b'{"a":[{\n', r"column 15, byte 14: unexpected end"),
    ("number cut, lenient", ["--lenient", "-c"], '[1,22', 1, b"[1\n", r"column 6, byte 5: the text ends inside"),
    ("number before an error", ["-c"], "1.", 1, b"", r"column 3, byte 2: unexpected end"),
    ("top-level number at the end", ["-c"], "22", 0, b"22\n", None),
    ("literal cut by an error", ["--get", ".a"], '{"b":1,"a":tru}', 1, b"", r"column 15, byte 14: invalid literal"),
    ("container cut", ["-c"], '[[1],[2', 1, b"[[1],[\n", POS),
    ("container cut, lenient", ["--lenient"], '{"a":[1]', 1, b'{\n\t"a":[\n\t\t1\n\t]\n', POS + "the text ends inside"),
    ("get: match before the error", ["--get", ".a"], '{"a":1,"b":x}', 1, b"1\n", r"column 12, byte 11"),
    ("get: match after the error", ["--get", ".a"], '{"b":tru,"a":1}', 1, b"", r"column 9, byte 8"),
    ("get: cut before the member", ["--get", ".z"], '{"a":1', 1, b"", POS),
    ("get --lenient stays unchecked", ["--lenient", "--get", ".a"], '{"b":1,"a":2,}', 0, b"2\n", None),
    ("number without digits", ["-c"], "[-]", 1, b"[\n", r"line 1, column 3, byte 2: expected a digit"),
    ("number without digits, lenient", ["--lenient", "-c"], "[-]", 1, b"[\n", r"line 1, column \d, byte \d: a number without digits"),
    ("number too long", ["--lenient", "-c"], "[" + "1" * 300000 + "]", 1, b"[\n", POS + "a number longer"),
    ("name too long", ["-c"], '{"' + "n" * 70000 + '":1}', 1, b"{\n",
     r"line 1, column 70005, byte 70004: the member name before this value is longer than 65536 bytes"),
    # A name beyond the limit passes over where nothing needs it, the same
    # however long: --get and --check take the text as the valid JSON it is.
    ("long name passed over by --get", ["--get", ".b"], '{"' + "n" * 100000 + '":1,"b":2}', 0, b"2\n", None),
    ("longer name passed over by --get", ["--get", ".b"], '{"' + "n" * 300000 + '":1,"b":2}', 0, b"2\n", None),
    ("long name checked", ["--check"], '{"' + "n" * 100000 + '":1,"b":2}', 0, b"", None),
    ("error on line 3", [], '[1,\n2,\n  x]', 1, None, r"line 3, column 3, byte 9: "),
    ("error on line 3 of a file", ["FILE"], '[1,\n2,\n  x]', 1, None, r"line 3, column 3, byte 9: "),
    ("lenient error on line 3 of a file", ["--lenient", "FILE"], '[1,\n2,\n  "x', 1, None, r"line 3, column 5, byte 11: "),
]

# A member name of 100 KB, beyond the tool's limit of 64 KiB (the reader
# keeps it cut and goes on): where it would be written, the output stops
# there with the error placed at the name's value and its object left open;
# where it is not needed (--get of another member, --check) the text is the
# valid JSON it is. Beyond the reader's window (300 KB) the same.
LONG_NAME = '{"a":[1],"' + "n" * 100000 + '":{"x":1},"b":2}'
LONG_PLACE = r"line 1, column 100013, byte 100012: the member name before this value is longer than 65536 bytes$"
LONG_NAMES = [
    ("100 KB name, compact", ["-c"], LONG_NAME, 1, b'{"a":[1]\n', LONG_PLACE),
    ("100 KB name, pretty", [], LONG_NAME, 1, b'{\n\t"a":[\n\t\t1\n\t]\n', LONG_PLACE),
    ("100 KB name, lenient", ["--lenient", "-c"], LONG_NAME, 1, b'{"a":[1]\n', LONG_PLACE),
    ("100 KB name, lines", ["--lines"], LONG_NAME + "\n[3]\n", 1, b'{"a":[1]\n', LONG_PLACE),
    ("100 KB name, get another", ["-c", "--get", ".b"], LONG_NAME, 0, b"2\n", None),
    ("100 KB name, get inside another", ["-c", "--get", ".a[0]"], LONG_NAME, 0, b"1\n", None),
    ("100 KB name, get each value", ["-c", "--get", ".[]"], LONG_NAME, 0, b'[1]\n{"x":1}\n2\n', None),
    ("100 KB name, check", ["--check"], LONG_NAME, 0, b"", None),
    ("100 KB name, lines check", ["--check", "--lines"], LONG_NAME + "\n[3]\n", 0, b"", None),
    ("300 KB name, get another", ["-c", "--get", ".b"], LONG_NAME.replace("n" * 100000, "n" * 300000), 0, b"2\n", None),
    ("300 KB name, compact", ["-c"], LONG_NAME.replace("n" * 100000, "n" * 300000), 1, b'{"a":[1]\n',
     r"line 1, column 300013, byte 300012: the member name before this value is longer than 65536 bytes$"),
]

# --lines: one value a line in every mode, the same status; a bad line is
# placed, the lines before it stay, nothing of it is closed.
LINES = [
    ("broken line", ["--lines", "-c"], '{"a":1}\n{"a":\n2}\n', 1, b'{"a":1}\n{\n', r"line 2, column 6, byte 13: "),
    ("array across lines", ["--lines", "-c"], '{"a":[1,\n2]}', 1, b'{"a":[1\n', r"line 1, column 9, byte 8: "),
    ("last line cut", ["--lines", "-c"], '[1]\n[2,', 1, b"[1]\n[2\n", r"line 2, column 4, byte 7: "),
    ("bad line between good ones", ["--lines"], '1\n[2]\n{"a":}\n[4]\n', 1, b"1\n[2]\n{\n", r"line 3, column 6, byte 11: "),
    ("blank lines", ["--lines"], '\n  \n1\n\r\n2\n', 0, b"1\n2\n", None),
] + [(f"two values on a line, {' '.join(mode)}", ["--lines", *mode], '0\n1 2\n', 1, None,
      r"line 2, column 3, byte 4: unexpected text after the value")
     for mode in (["--check"], ["-c"], [], ["--get", "."])]

# --get's language: jq's on the subset it takes.
DOC = '{"a":{"b":[10,{"c":"x"}]},"any name":1,"k\\"q":2,"arr":[{"id":1},{"id":2}],"e":[],"n":null,"s":"t","dup":1,"dup":2}'
PATHS = [
    (".a.b[0]", 0, b"10\n"), (".a.b[1].c", 0, b'"x"\n'), ('."any name"', 0, b"1\n"),
    ('.["any name"]', 0, b"1\n"), ('.["k\\"q"]', 0, b"2\n"), ('."\\u0061".b[0]', 0, b"10\n"),
    (".arr[].id", 0, b"1\n2\n"), (".arr[1]", 0, b'{"id":2}\n'), (".e[]", 0, b""), (".a.[\"b\"][0]", 0, b"10\n"),
    (".missing", 0, b"null\n"), (".a.b[7]", 0, b"null\n"), (".missing.b[3]", 0, b"null\n"), (".n.x", 0, b"null\n"),
    (".dup", 0, b"1\n"),
    (".arr.id", 1, r"path step \.id meets an array, not an object"), (".a[0]", 1, r"path step \[0\] meets an object"),
    (".s.x", 1, r"meets a string"), (".s[]", 1, r"meets a string"), (".n[]", 1, r"\[\] meets null"),
    (".missing[]", 1, r"\[\] meets null"),
    (".a | .b", 2, r"a space"), (".a|.b", 2, r"'\|'"), (".a?", 2, r"'\?'"), (".a,b", 2, r"','"), ("..", 2, r"'\.\.'"),
    (".[-1]", 2, r"negative index"), ("a", 2, r"does not start with '\.'"), ("[0]", 2, r"does not start"),
    (".a b", 2, r"a space"), (".a-b", 2, r"'-'"), ("", 2, r"does not start"), (".1", 2, r"digit"),
    ('."open', 2, r"closing quote"), ('."\\x"', 2, r"escape"), ('."\\u0000"', 2, r"\\u0000"), (".a.", 2, r"no name"),
]
# (path, status, standard output for 0 or the message's pattern otherwise)
PATH_CASES = []
for path, status, expected in PATHS:
    if status == 0:
        PATH_CASES.append((f"path {path!r}", ["-c", "--get", path], DOC, 0, expected, None))
    else:
        prefix = POS + ".*" if status == 1 else r"^tarn: bad path '.*': .*"
        PATH_CASES.append((f"path {path!r}", ["-c", "--get", path], DOC, status, None if status == 1 else b"",
                           prefix + expected))
PATH_CASES += [
    ("path on a top-level array", ["--get", ".[1]"], "[5,6]", 0, b"6\n", None),
    ("path on each top-level value", ["-c", "--lenient", "--get", ".a"], '{"a":1},{"b":2},[3]', 1, b"1\nnull\n",
     POS + r"path step \.a meets an array"),
    ("longer name never matches", ["--get", ".ab"], '{"abc":1,"ab":2}', 0, b"2\n", None),
    # The reader keeps "a" of the first name: not a match. The checker still
    # counts the name, which --get may have written cut inside a value.
    ("name cut at NUL never matches", ["--get", ".a"], '{"a\\u0000b":1,"a":2}', 1, b"2\n", r"\\u0000"),
    ("name cut at NUL never matches, lenient", ["--lenient", "--get", ".a"], '{"a\\u0000b":1,"a":2}', 0, b"2\n",
     None),
]

# --lenient writes JSON: number forms JSON has not, as the JSON number of
# their value (null when not finite), counted in one line; exit 0.
CHANGED = r"^tarn: <stdin>: (\d+) number\(s\) that JSON does not allow written as the JSON number of their value$"
LENIENT = [
    ("lenient " + text, ["--lenient", "-c"], "[" + text + "]", 0, b"[" + out.encode() + b"]\n", CHANGED)
    for text, out in [("01", "1"), ("+1", "1"), ("0x1F", "31"), ("1.", "1"), ("-01.50", "-1.5"),
                      ("-Infinity", "null"), ("-0x10", "-16"), ("0x1p3", "8")]
] + [
    ("lenient NaN is the literal null", ["--lenient", "-c"], "[NaN]", 0, b"[null]\n", None),
    ("lenient Infinity is no value", ["--lenient", "-c"], "[1,Infinity]", 1, b"[1\n",
     r"line 1, column 5, byte 4: text that the reader cannot read as a value"),
    ("lenient .5 is no value, --get", ["--lenient", "--get", ".b"], '{"a":.5,"b":1}', 1, b"",
     POS + "text that the reader cannot read"),
    ("lenient JSON numbers kept", ["--lenient", "-c"], "[1E+400,-0.0e0,12345678901234567890]", 0,
     b"[1E+400,-0.0e0,12345678901234567890]\n", None),
    ("lenient values in a row", ["--lenient"], "1,[2],01", 0, b"1\n[\n\t2\n]\n1\n", CHANGED),
]

# --indent N: jq's layout.
INDENT = [
    ("indent 2", ["--indent", "2"], '{"a":[1,{"b":null}],"e":{},"f":[]}', 0,
     b'{\n  "a": [\n    1,\n    {\n      "b": null\n    }\n  ],\n  "e": {},\n  "f": []\n}\n', None),
    ("indent 4, scalar", ["--indent=4"], '"x"', 0, b'"x"\n', None),
    ("indent 0 is compact", ["--indent", "0"], '{"a": [1]}', 0, b'{"a":[1]}\n', None),
    ("indent with get", ["--indent", "1", "--get", ".a"], '{"a":[1]}', 0, b"[\n 1\n]\n", None),
    ("indent beyond 8", ["--indent", "9"], "1", 2, b"", r"0 to 8"),
    ("indent not a number", ["--indent", "x"], "1", 2, b"", r"0 to 8"),
    ("indent with lines", ["--indent", "2", "--lines"], "1", 2, b"", r"--lines"),
]


def check(name, args, stdin, status, stdout, pattern, **run):
    data = stdin if isinstance(stdin, bytes) else stdin.encode()
    if "FILE" in args:  # the input as a regular file, not a pipe
        args = [file("input.json", data) if a == "FILE" else a for a in args]
        data = b""
    got = subprocess.run([TARN, *args], input=data, capture_output=True, timeout=60, **run)
    faults = []
    if got.returncode != status:
        faults.append(f"exit {got.returncode}, expected {status}")
    if stdout is not None and got.stdout != stdout:
        faults.append(f"stdout {got.stdout[:300]!r}")
    err = got.stderr.decode(errors="replace")
    lines = err.splitlines()
    if pattern is None and err:
        faults.append(f"stderr {err[:300]!r}")
    if pattern is not None and (len(lines) != 1 or not re.search(pattern, lines[0])):
        faults.append(f"stderr {err[:300]!r}, expected one line matching {pattern!r}")
    return [f"{name}: {fault}" for fault in faults]


def shell(name, script, status, pattern):
    """A case that needs the shell: a closed descriptor or a pipe."""
    got = subprocess.run(["bash", "-c", script], capture_output=True, timeout=60)
    err = got.stderr.decode(errors="replace").splitlines()
    faults = []
    if got.returncode != status:
        faults.append(f"exit {got.returncode}, expected {status}")
    if len(err) != 1 or not re.search(pattern, err[0]):
        faults.append(f"stderr {err!r}")
    return [f"{name}: {fault}" for fault in faults]


def special_cases():
    faults = []
    small = file("small.json", '{"a":[1,2]}')
    big = file("big.json", json.dumps([{"k": "v" * 100, "n": i} for i in range(100000)]))
    q = lambda s: "'" + s + "'"
    faults += shell("full disk", f"{q(TARN)} {q(big)} > /dev/full", 2, r"^tarn: standard output: write error: No space left on device$")
    faults += shell("full disk, small output", f"{q(TARN)} {q(small)} > /dev/full", 2, r"No space left on device$")
    faults += shell("closed stdout", f"{q(TARN)} {q(small)} >&-", 2, r"^tarn: standard output: Bad file descriptor$")
    # A closed pipe ends tarn quietly, by the signal, as it ends cat.
    for args in ["", "--indent 2 ", "--lines -c ", "--get .[] "]:
        got = subprocess.run(["bash", "-c", f"{q(TARN)} {args}{q(big)} | head -c 10 > /dev/null; exit ${{PIPESTATUS[0]}}"],
                             capture_output=True, timeout=60)
        if got.returncode != 128 + 13 or got.stderr:
            faults.append(f"closed pipe {args!r}: exit {got.returncode}, {got.stderr[:200]!r}")
    faults += shell("directory on stdin", f"{q(TARN)} < {q(str(DIR))}", 2, r"^tarn: <stdin>: Is a directory$")
    # Several files in a row, standard input among them, into one output file.
    out = DIR / "out.json"
    first, second = file("first.json", "[1]"), file("second.json", '{"b":2}')
    faults += check("files in a row", ["-c", "-o", str(out), first, "-", second], "3", 0, b"", None)
    if out.read_bytes() != b'[1]\n3\n{"b":2}\n':
        faults.append(f"files in a row: {out.read_bytes()!r}")
    # One bad file does not stop the next; the worst status wins.
    faults += check("bad file among good", ["-c", first, str(DIR / "absent"), second], "", 2,
                    b'[1]\n{"b":2}\n', r"absent: No such file")
    # An output that is also an input is refused before it is emptied.
    faults += check("output is an input", ["-o", first, first], "", 2, b"", r"is also an input")
    if pathlib.Path(first).read_bytes() != b"[1]":
        faults.append("output is an input: the input was changed")
    faults += check("progress", ["--progress", "-c", small], "", 0, b'{"a":[1,2]}\n', r"MB/s")
    # An error a megabyte and 80000 lines in: placed alike from a pipe (line
    # feeds counted as they pass) and from a file (read again to place it).
    records = json.dumps([{"k": "v" * (i % 50), "n": i} for i in range(20000)], indent=1)
    deep = file("deep.json", records[:-2] + ',\n  {"x": [1, Infinity]}\n]')
    for args, pattern in [(["--lenient", "-c"], r"line 80002, column 1[34], byte 109890[45]: text that the reader"),
                          (["--lenient", "--get", ".[20000].x"], r"line 80002, column 1[34], byte 109890[45]: text"),
                          (["-c"], r"line 80002, column 13, byte 1098904: expected a value")]:
        from_file = subprocess.run([TARN, *args, deep], capture_output=True).stderr
        from_pipe = subprocess.run([TARN, *args], input=pathlib.Path(deep).read_bytes(), capture_output=True).stderr
        if from_file.replace(deep.encode(), b"<stdin>") != from_pipe or not re.search(pattern, from_pipe.decode()):
            faults.append(f"deep error {args}: {from_file[-120:]!r} from the file, {from_pipe[-120:]!r} from a pipe")
    return faults


OPTIONS = ["-c", "--compact", "--indent", "-o", "--output", "--check", "--lenient", "--lines", "--get",
           "--progress", "--no-progress", "-h", "--help", "-V", "--version"]


def documents_options(where, text):
    return [f"{where} does not document {option}" for option in OPTIONS
            if not re.search(r"(^|[ ,])" + re.escape(option) + r"\b", text, re.M)]


def open_pipe_cases():
    """A fault or a write failure ends tarn while its input pipe stays open:
    nothing waits for input that may never come."""
    faults = []
    for name, args, data, status in [
            ("fault, input left open", ["-c"], json.dumps({"n" * 70000: 1}), 1),
            ("fault, input left open, --lines", ["--lines"], json.dumps({"n" * 70000: 1}) + "\n", 1),
            ("refusal, input left open", ["-c"], "[1,}", 1)]:
        child = subprocess.Popen([TARN, *args], stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL)
        child.stdin.write(data.encode())
        child.stdin.flush()
        try:
            got = child.wait(timeout=30)
            if got != status:
                faults.append(f"{name}: exit {got}, expected {status}")
        except subprocess.TimeoutExpired:
            child.kill()
            child.wait()
            faults.append(f"{name}: still waiting for input")
        child.stdin.close()
    return faults


def help_cases():
    faults = []
    got = subprocess.run([TARN, "--help"], capture_output=True)
    text = got.stdout.decode()
    if got.returncode != 0 or got.stderr:
        faults.append(f"--help: exit {got.returncode}")
    faults += documents_options("--help", text)
    if "Exit status" not in text:
        faults.append("--help does not give the exit status")
    if MAN_PAGE is not None:
        man = MAN_PAGE.read_text().replace("\\-", "-").replace("\n.BR ", "\n").replace("\n.B ", "\n")
        faults += documents_options("tarn.1", man)
    faults += check("version", ["--version"], "", 0, None, None)
    version = subprocess.run([TARN, "-V"], capture_output=True).stdout
    if not re.fullmatch(rb"tarn \d+\.\d+\.\d+ \(tarnscan \d+\.\d+\.\d+, tarnemit \d+\.\d+\.\d+\)\n", version):
        faults.append(f"version: {version!r}")
    faults += shell("help to a full disk", f"'{TARN}' --help > /dev/full", 2, r"write error")
    return faults


def trickled(args, data):
    """tarn on `data` arriving one byte at a time."""
    import time
    child = subprocess.Popen([TARN, *args], stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        for i in range(len(data)):
            child.stdin.write(data[i:i + 1])
            child.stdin.flush()
            time.sleep(0.002)
    except BrokenPipeError:  # it stopped at an error, before the rest
        pass
    out, err = child.communicate(timeout=60)
    return child.returncode, out, err


def trickle_cases():
    """What is cut is cut however the input arrives: the small cases of CUTS
    and LINES again, a byte a delivery."""
    faults = []
    for name, args, stdin, status, stdout, _ in CUTS + LINES:
        data = stdin if isinstance(stdin, bytes) else stdin.encode()
        if len(data) > 40 or "FILE" in args:
            continue
        got = trickled(args, data)
        if got[0] != status or (stdout is not None and got[1] != stdout):
            faults.append(f"{name}, a byte at a time: exit {got[0]}, stdout {got[1][:100]!r}, {got[2][:200]!r}")
    return faults


def terminal_cases():
    """No FILE with a terminal on standard input: a hint, not a wait."""
    import pty
    faults = []
    main_end, terminal = pty.openpty()
    try:
        got = subprocess.run([TARN], stdin=terminal, capture_output=True, timeout=10)
        if got.returncode != 2 or b"Usage: tarn" not in got.stderr or got.stdout:
            faults.append(f"terminal: exit {got.returncode}, {got.stderr!r}")
        os.write(main_end, b"[1]\n\x04")
        got = subprocess.run([TARN, "-c", "-"], stdin=terminal, capture_output=True, timeout=10)
        if got.returncode != 0 or got.stdout != b"[1]\n":
            faults.append(f"terminal with '-': exit {got.returncode}, {got.stdout!r} {got.stderr!r}")
    except subprocess.TimeoutExpired:
        faults.append("terminal: still waiting")
    finally:
        os.close(main_end)
        os.close(terminal)
    return faults


def indent_cases():
    """--indent N on random documents is Python's indent=N layout."""
    import random
    rnd = random.Random(15)

    def value(depth):
        kind = rnd.randrange(7 if depth < 5 else 4)
        if kind == 0:
            return rnd.choice([None, True, False])
        if kind == 1:
            return rnd.randrange(-1000, 1000)
        if kind in (2, 3):
            return rnd.choice(["", "a", "\u00e9\"\\", "x" * 70])
        if kind in (4, 5):
            return [value(depth + 1) for _ in range(rnd.randrange(4))]
        return {f"k{i}": value(depth + 1) for i in range(rnd.randrange(4))}

    faults = []
    for n in (1, 2, 3, 8):
        doc = [value(0) for _ in range(300)]
        text = json.dumps(doc)
        got = subprocess.run([TARN, "--indent", str(n)], input=text.encode(), capture_output=True, timeout=60)
        want = (json.dumps(doc, indent=n, ensure_ascii=False) + "\n").encode()
        if got.returncode != 0 or got.stdout != want:
            faults.append(f"indent {n}: exit {got.returncode}, output differs from Python's indent={n}")
    return faults


def main():
    try:
        return run_all()
    finally:
        shutil.rmtree(DIR, ignore_errors=True)


def run_all():
    faults = []
    for case in OUTPUT + FAILURES + CUTS + LONG_NAMES + LINES + PATH_CASES + LENIENT + INDENT:
        faults += check(*case)
    faults += terminal_cases()
    faults += indent_cases()
    faults += trickle_cases()
    faults += special_cases()
    faults += open_pipe_cases()
    faults += help_cases()
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
