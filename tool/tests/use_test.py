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
    ("get every", ["-c", "--get", ".a[].id"], '{"a":[{"id":1},{"no":2},{"id":"3"},4]}', 0, b'1\n"3"\n', None),
    ("get every member", ["-c", "--get", "[]"], '{"p":1,"q":[2]}', 0, b"1\n[2]\n", None),
    ("get quoted name", ["-c", "--get", '."a.b"'], '{"a.b":1,"a":{"b":2}}', 0, b"1\n", None),
    ("get nothing", ["--get", ".z"], '{"a":1}', 0, b"", None),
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
    ("two values on a line", ["--lines", "--lenient"], '1\n2 3\n', 1, None, r"line 2: text follows"),
    ("value across lines", ["--lines", "--lenient"], '[1,\n2]\n', 1, None, r"line 1: the text ends inside"),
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
    ("NUL byte ends lenient text", ["--lenient", "-c"], '[1]\0[2]', 1, None, r"NUL byte at byte 3"),
    ("name too long", ["-c"], json.dumps({"n" * 70000: 1}), 1, None, r"member name longer than 65536 bytes"),
    ("name too long on a line", ["--lines"], "[1]\n" + json.dumps({"n" * 70000: 1}) + "\n[2]\n", 1, b"[1]\n{\n",
     r"^tarn: <stdin>: line 2: a member name longer than 65536 bytes$"),
    ("names filling the window", ["-c"], json.dumps({"a" * 60000: {"b" * 60000: {"c" * 60000: {"d" * 60000: {"e" * 60000: 1}}}}}), 1,
     None, r"member name"),
    ("nesting too deep", [], "[" * 5000 + "]" * 5000, 1, None, r"(?i)nest|deep|depth"),
    ("lenient nesting too deep", ["--lenient"], "[" * 5000 + "]" * 5000, 1, None, r"nesting deeper than"),
    ("nesting too deep for --get", ["--get", ".a"], "[" * 5000 + "]" * 5000, 1, b"", r"reader had to stop"),
    ("number too long", ["-c"], "[" + "1" * 300000 + "]", 1, None, r"number longer than"),
    ("unknown option", ["--pretty-please"], "1", 2, b"", r"^tarn: unknown option '--pretty-please'; see 'tarn --help'$"),
    ("option without file name", ["-o"], "1", 2, b"", r"'-o' needs a file name"),
    ("option without path", ["--get"], "1", 2, b"", r"'--get' needs a path"),
    ("bad path", ["--get", "a.b"], "1", 2, b"", r"bad path"),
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


def check(name, args, stdin, status, stdout, pattern, **run):
    data = stdin if isinstance(stdin, bytes) else stdin.encode()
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
    faults += shell("closed pipe", f"{q(TARN)} {q(big)} | head -c 10 > /dev/null; exit ${{PIPESTATUS[0]}}", 2,
                    r"^tarn: standard output: write error: Broken pipe$")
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
    return faults


OPTIONS = ["-c", "--compact", "-o", "--output", "--check", "--lenient", "--lines", "--get",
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


def main():
    try:
        return run_all()
    finally:
        shutil.rmtree(DIR, ignore_errors=True)


def run_all():
    faults = []
    for case in OUTPUT + FAILURES:
        faults += check(*case)
    faults += special_cases()
    faults += open_pipe_cases()
    faults += help_cases()
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
