"""The tarn module against json.load and ijson's conventions.

Run from the build: PYTHONPATH=<build>/python python3 -m unittest discover -s python/tests
"""
import decimal
import gc
import io
import json
import os
import pathlib
import re
import signal
import tempfile
import tracemalloc
import unittest
from decimal import Decimal

import tarn

REPO = pathlib.Path(__file__).resolve().parents[2]
SUITE = REPO / "tarnscan" / "tests" / "data" / "JSONTestSuite" / "test_parsing"
CORPUS = sorted((REPO / "bench" / "data").glob("*.json"))
TWITTER = REPO / "bench" / "data" / "twitter.json"


class Chunked(io.RawIOBase):
    """A binary source whose read(n) gives at most `step` bytes."""

    def __init__(self, data, step):
        self.data, self.step, self.at, self.reads = data, step, 0, 0

    def readable(self):
        return True

    def read(self, n=-1):
        self.reads += 1
        piece = self.data[self.at:self.at + min(n, self.step)]
        self.at += len(piece)
        return piece


def collect(iterator):
    """What the iterator handed out, and the error that ended it (or None)."""
    out = []
    try:
        for value in iterator:
            out.append(value)
    except tarn.JSONError as error:
        return out, error
    return out, None


class Corpus(unittest.TestCase):
    # Files json.load reads where tarn answers otherwise, by design.
    NOT_UTF8 = {  # json.loads(bytes) detects UTF-16; tarn reads UTF-8 only
        "i_string_UTF-16LE_with_BOM.json", "i_string_utf16BE_no_BOM.json",
        "i_string_utf16LE_no_BOM.json", "y_string_utf16BE_no_BOM.json",
        "y_string_utf16LE_no_BOM.json"}
    NOT_JSON = re.compile(rb"NaN|Infinity")  # json.load's extension to JSON

    def suite(self, prefix):
        files = sorted(SUITE.glob(prefix + "*.json"))
        self.assertGreater(len(files), 10, SUITE)
        return files

    def expected(self, data, **options):
        try:
            return json.loads(data, **options)
        except (ValueError, ArithmeticError, RecursionError):
            return None

    def test_values_equal_json_load(self):
        files = CORPUS + self.suite("y_") + self.suite("i_")
        read = 0
        for path in files:
            data = path.read_bytes()
            expected = self.expected(data, parse_float=Decimal)
            if expected is None or path.name in self.NOT_UTF8 or self.NOT_JSON.search(data):
                continue
            with self.subTest(path.name):
                try:
                    with path.open("rb") as f:
                        got = list(tarn.items(f, ""))
                except tarn.JSONError as error:
                    # only what json.load gives and tarn cannot hand out: a
                    # lone surrogate (escaped, or encoded, which json.loads
                    # takes from bytes) or a \u0000 in a name
                    self.assertRegex(data[error.offset - 1:],
                                     rb"^.?(\\u(0000|[dD][89a-fA-F])|\xed[\xa0-\xbf])")
                    continue
                self.assertEqual(got, [expected])
                self.assertEqual(list(tarn.items(data, "", use_float=True)),
                                 [json.loads(data)])
                read += 1
        self.assertGreater(read, 100)

    def test_every_n_file_raises_with_its_position(self):
        for path in self.suite("n_"):
            data = path.read_bytes()
            with self.subTest(path.name):
                with self.assertRaises(tarn.JSONError) as caught:
                    list(tarn.items(data, ""))
                error = caught.exception
                self.assertTrue(0 <= error.offset <= len(data), error.offset)
                text = data[:error.offset]
                self.assertEqual(error.line, text.count(b"\n") + 1)
                self.assertEqual(error.column, error.offset - (text.rfind(b"\n") + 1) + 1)
                self.assertIn(error.reason, str(error))
                with self.assertRaises(tarn.JSONError) as checked:
                    tarn.check(data)
                # items stops first where it cannot hand out what json.load gives
                if "json.load" in error.reason:
                    self.assertLess(error.offset, checked.exception.offset)
                else:
                    self.assertEqual(checked.exception.offset, error.offset)

    def test_check_accepts_y_files(self):
        for path in self.suite("y_"):
            if path.name not in self.NOT_UTF8:
                with self.subTest(path.name):
                    self.assertIsNone(tarn.check(path.read_bytes()))


class Events(unittest.TestCase):
    # (text, events) written out from ijson's conventions.
    CASES = [
        ('null', [("", "null", None)]),
        ('"x"', [("", "string", "x")]),
        ('[]', [("", "start_array", None), ("", "end_array", None)]),
        ('{}', [("", "start_map", None), ("", "end_map", None)]),
        ('[1, true, false, null, "s", 2.5]', [
            ("", "start_array", None), ("item", "number", 1), ("item", "boolean", True),
            ("item", "boolean", False), ("item", "null", None), ("item", "string", "s"),
            ("item", "number", Decimal("2.5")), ("", "end_array", None)]),
        ('{"a": {"b": [{"c": -0}]}, "d": []}', [
            ("", "start_map", None), ("", "map_key", "a"), ("a", "start_map", None),
            ("a", "map_key", "b"), ("a.b", "start_array", None),
            ("a.b.item", "start_map", None), ("a.b.item", "map_key", "c"),
            ("a.b.item.c", "number", 0), ("a.b.item", "end_map", None),
            ("a.b", "end_array", None), ("a", "end_map", None), ("", "map_key", "d"),
            ("d", "start_array", None), ("d", "end_array", None), ("", "end_map", None)]),
        ('[[[]]]', [
            ("", "start_array", None), ("item", "start_array", None),
            ("item.item", "start_array", None), ("item.item", "end_array", None),
            ("item", "end_array", None), ("", "end_array", None)]),
        ('{"": {"": 1}, "x.y": 2}', [
            ("", "start_map", None), ("", "map_key", ""), ("", "start_map", None),
            ("", "map_key", ""), (".", "number", 1), ("", "end_map", None),
            ("", "map_key", "x.y"), ("x.y", "number", 2), ("", "end_map", None)]),
    ]

    def test_events(self):
        for text, events in self.CASES:
            with self.subTest(text):
                self.assertEqual(list(tarn.parse(text)), events)
                self.assertEqual(list(tarn.parse(Chunked(text.encode(), 1))), events)

    def test_multiple_values(self):
        self.assertEqual(list(tarn.parse('1\n[]\n', multiple_values=True)), [
            ("", "number", 1), ("", "start_array", None), ("", "end_array", None)])

    def test_parse_to_the_end_of_a_document_matches_items(self):
        # rebuilding the values from the events gives what items gives
        data = TWITTER.read_bytes()
        stack, result = [], []
        for prefix, event, value in tarn.parse(data):
            if event in ("start_map", "start_array"):
                stack.append(({} if event == "start_map" else [], None))
            elif event == "map_key":
                stack[-1] = (stack[-1][0], value)
            else:
                if event in ("end_map", "end_array"):
                    value = stack.pop()[0]
                if not stack:
                    result.append(value)
                elif isinstance(stack[-1][0], dict):
                    stack[-1][0][stack[-1][1]] = value
                else:
                    stack[-1][0].append(value)
        self.assertEqual(result, list(tarn.items(data, "")))


class Prefixes(unittest.TestCase):
    DOC = b'''{"statuses": [{"id": 1, "user": {"name": "a", "id": 10}},
                             {"id": 2, "user": {"name": "b"}, "x": {"y": 0}},
                             {"user": null}],
               "x.y": {"z": 3}, "x": {"y": {"z": 4}}, "meta": {"count": 2, "count": 3}}'''

    def test_items(self):
        for prefix, expected in [
                ("statuses.item.id", [1, 2]),
                ("statuses.item.user.name", ["a", "b"]),
                ("statuses.item.user", [{"name": "a", "id": 10}, {"name": "b"}, None]),
                ("x.y.z", [3, 4]),   # a dotted name and a path spell the same prefix
                ("meta", [{"count": 3}]),
                ("meta.count", [2, 3]),
                ("nothing", []), ("statuses.item.id.deeper", []), ("statuses.it", [])]:
            with self.subTest(prefix):
                self.assertEqual(list(tarn.items(self.DOC, prefix)), expected)

    def test_kvitems(self):
        self.assertEqual(list(tarn.kvitems(self.DOC, "statuses.item.user")),
                         [("name", "a"), ("id", 10), ("name", "b")])
        self.assertEqual(list(tarn.kvitems(b'[{"a": [1]}, 2, {"b": {}}]', "item")),
                         [("a", [1]), ("b", {})])

    def test_duplicate_names_last_wins_in_first_place(self):
        value, = tarn.items(b'{"a": 1, "b": 2, "a": 3}', "")
        self.assertEqual(list(value.items()), list(json.loads('{"a": 1, "b": 2, "a": 3}').items()))


class Sources(unittest.TestCase):
    DATA = TWITTER.read_bytes()
    EXPECTED = json.loads(DATA, parse_float=Decimal)

    def test_every_kind_of_source_reads_the_same(self):
        text = self.DATA.decode()
        sources = {
            "bytes": lambda: self.DATA, "bytearray": lambda: bytearray(self.DATA),
            "memoryview": lambda: memoryview(self.DATA), "str": lambda: text,
            "reads of 1": lambda: Chunked(self.DATA, 1),
            "reads of 7": lambda: Chunked(self.DATA, 7),
            "reads of 65536": lambda: Chunked(self.DATA, 65536),
            "BytesIO": lambda: io.BytesIO(self.DATA),
            "text file": lambda: io.StringIO(text),
            "file": lambda: TWITTER.open("rb"),
            "unbuffered file": lambda: TWITTER.open("rb", buffering=0),
            "text file on disk": lambda: TWITTER.open(encoding="utf-8"),
        }
        for name, make in sources.items():
            with self.subTest(name):
                source = make()
                self.assertEqual(list(tarn.items(source, "")), [self.EXPECTED])
                source = make()
                self.assertEqual([s["id"] for s in tarn.items(source, "statuses.item")],
                                 [s["id"] for s in self.EXPECTED["statuses"]])
                if hasattr(source, "close"):
                    source.close()

    def test_a_read_that_refills_one_bytearray(self):
        # blocks are read ahead of the reader while the worker checks them
        class Refilled:
            def __init__(self, data):
                self.data, self.buffer = data, bytearray()

            def read(self, n):
                self.buffer[:], self.data = self.data[:n], self.data[n:]
                return self.buffer
        data = b"[" + b",".join([self.DATA] * 8) + b"]"
        self.assertEqual(list(tarn.items(Refilled(data), "item")), [self.EXPECTED] * 8)

    def test_byte_order_mark(self):
        mark = b"\xef\xbb\xbf"
        for step in (1, 2, 3, 65536):
            with self.subTest(step=step):
                self.assertEqual(list(tarn.items(Chunked(mark + b"[1]", step), "item")), [1])
                with self.assertRaises(tarn.JSONError) as caught:
                    list(tarn.items(Chunked(mark + b"[1,]", step), "item"))
                self.assertEqual((caught.exception.offset, caught.exception.column), (6, 7))
                for cut in (b"\xef", b"\xef\xbb", b"\xef\xbb["):
                    self.assertRaises(tarn.JSONError, list, tarn.items(Chunked(cut, step), ""))
        # json.loads takes a mark in bytes, refuses it in a str
        self.assertRaises(tarn.JSONError, tarn.check, "\ufeff[1]")
        self.assertIsNone(tarn.check(mark + b"[1]"))

    def test_read_that_raises_propagates_unchanged(self):
        class Failing(Chunked):
            def read(self, n=-1):
                if self.at > 3000:
                    raise self.error
                return super().read(n)

        for error in (OSError("disk gone"), KeyboardInterrupt()):
            source = Failing(self.DATA, 1000)
            source.error = error
            iterator = tarn.items(source, "statuses.item")
            with self.assertRaises(type(error)) as caught:
                for _ in iterator:
                    pass
            self.assertIs(caught.exception, error)
            self.assertEqual(list(iterator), [])

    def test_keyboard_interrupt_during_a_long_read(self):
        # A text in memory passed over in C: only the source can notice the
        # signal before the end, where the one item would be handed out.
        data = b"[" + b'{"a": 1},' * 3_000_000 + b'{"b": 1}]'

        def alarm(signum, frame):
            raise KeyboardInterrupt

        previous = signal.signal(signal.SIGALRM, alarm)
        got = []
        try:
            signal.setitimer(signal.ITIMER_REAL, 0.01)
            with self.assertRaises(KeyboardInterrupt):
                for value in tarn.items(data, "item.b"):
                    got.append(value)
        finally:
            signal.setitimer(signal.ITIMER_REAL, 0)
            signal.signal(signal.SIGALRM, previous)
        self.assertEqual(got, [])

    def test_keyboard_interrupt_during_a_long_check_of_a_file(self):
        # The signal may land on the checking worker or between reads that
        # the kernel never interrupts: the source itself must notice it.
        def alarm(signum, frame):
            raise KeyboardInterrupt

        with tempfile.TemporaryFile() as f:
            f.write(b"[" + b'{"a": 1},' * 12_000_000 + b'{"b": 1}]')
            size = f.tell()
            previous = signal.signal(signal.SIGALRM, alarm)
            try:
                f.seek(0)
                signal.setitimer(signal.ITIMER_REAL, 0.005)
                with self.assertRaises(KeyboardInterrupt):
                    tarn.check(f)
                self.assertLess(f.tell(), size // 2)
            finally:
                signal.setitimer(signal.ITIMER_REAL, 0)
                signal.signal(signal.SIGALRM, previous)

    def test_wrong_sources(self):
        class Returns:
            def __init__(self, value):
                self.value = value

            def read(self, n):
                return self.value

        self.assertRaises(TypeError, tarn.items, 12, "")
        self.assertRaises(TypeError, tarn.items, b"1", 1)
        self.assertRaises(TypeError, list, tarn.items(Returns(12), ""))
        self.assertRaises(TypeError, tarn.check, Returns(None))

    def test_reentrant_read_is_refused(self):
        class Reentrant(Chunked):
            def read(self, n=-1):
                return next(self.iterator)

        source = Reentrant(b"[1]", 1)
        source.iterator = tarn.items(source, "item")
        with self.assertRaisesRegex(ValueError, "already executing"):
            next(source.iterator)


class Memory(unittest.TestCase):
    def test_abandoned_and_closed_iterators_release_everything(self):
        data = TWITTER.read_bytes()

        def abandon():
            for make in (lambda: data, lambda: io.BytesIO(data), lambda: TWITTER.open("rb")):
                source = make()
                iterator = tarn.items(source, "statuses.item")
                next(iterator)
                del iterator
                source = make()
                iterator = tarn.parse(source)
                next(iterator)
                iterator.close()
                self.assertRaises(StopIteration, next, iterator)
                if hasattr(source, "close"):
                    source.close()

        abandon()   # warm up the interpreter's own caches
        gc.collect()
        tracemalloc.start()
        try:
            before = tracemalloc.get_traced_memory()[0]
            for _ in range(50):
                abandon()
            gc.collect()
            after = tracemalloc.get_traced_memory()[0]
        finally:
            tracemalloc.stop()
        self.assertLess(after - before, 64 * 1024)

    def test_closing_reads_nothing_more(self):
        source = Chunked(TWITTER.read_bytes(), 4096)
        iterator = tarn.items(source, "statuses.item")
        next(iterator)
        reads = source.reads
        iterator.close()
        del iterator
        self.assertEqual(source.reads, reads)

    def test_items_hold_one_item_at_a_time(self):
        record = b'{"id": 1234567, "text": "' + b"x" * 1000 + b'"}'
        data = b"[" + b",".join([record] * 20000) + b"]"   # 20 MB
        tracemalloc.start()
        try:
            count = sum(1 for _ in tarn.items(io.BytesIO(data), "item"))
            peak = tracemalloc.get_traced_memory()[1]
        finally:
            tracemalloc.stop()
        self.assertEqual(count, 20000)
        # the reader's block, the input blocks being checked ahead, one record
        self.assertLess(peak, 2 * 1024 * 1024)


class Values(unittest.TestCase):
    def test_a_5_mb_string(self):
        value = "\u00e9t\u00e9 \U0001F600 \\ \"" * 400_000
        text = json.dumps(value, ensure_ascii=False).encode()
        self.assertGreater(len(text), 5_000_000)
        for source in (text, Chunked(text, 65536), Chunked(text, 7)):
            self.assertEqual(list(tarn.items(source, "")), [value])
        escaped = json.dumps([value]).encode()   # every character escaped
        self.assertEqual(list(tarn.items(escaped, "item")), [value])

    def test_numbers(self):
        big = "9" * 5000
        text = f'[0, -0, 12, -12, 18446744073709551616, {big}, -{big}, 1.5, -1e400, 1E2, -0.0]'
        self.assertEqual(list(tarn.items(text, "item")),
                         json.loads(text, parse_float=Decimal,
                                    parse_int=lambda s: int(Decimal(s))))
        floats = list(tarn.items(text, "item", use_float=True))
        self.assertEqual(floats[7:], [1.5, float("-inf"), 100.0, -0.0])
        self.assertIsInstance(floats[4], int)
        self.assertEqual(str(floats[-1]), "-0.0")

    def test_strings_and_names(self):
        text = r'{"\u00e9\ud83d\ude00": "a\u0000b\n", "k\"": ["\/", "\t"]}'
        self.assertEqual(list(tarn.items(text, "")), [json.loads(text)])

    def test_what_the_reader_cannot_hand_out_raises_there(self):
        for text, offset in [(r'["ok", "\ud800"]', 8), (r'["\udc00x"]', 2),
                             (r'["\ud800\u0041"]', 2), ('{"a\\u0000b": 1}', 3),
                             ('[1,\n {"\\u0000": 1}]', 7)]:
            with self.subTest(text):
                got, error = collect(tarn.items(text, "item"))
                self.assertIsNotNone(error)
                self.assertEqual(error.offset, offset)
                self.assertIn("json.load", error.reason)
                self.assertEqual(got, [json.loads(text)[0]] if text.startswith('["ok"') else
                                 [1] if text.startswith("[1") else [])
        self.assertEqual(list(tarn.items(r'{"a": "x\u0000y"}', "a")), ["x\x00y"])
        self.assertIsNone(tarn.check(r'["\ud800"]'))   # valid JSON all the same
        # unchecked, a name cut at its NUL is neither handed out nor matched
        for prefix in ("", "a", "a.b"):
            with self.subTest(prefix=prefix):
                with self.assertRaises(tarn.JSONError):
                    list(tarn.items('{"a\\u0000b": {"b": 1}, "a": {"b": 2}}', prefix, lenient=True))


class Strictness(unittest.TestCase):
    # text, values handed out before the error, error class, offset, line, column
    CASES = [
        ('[1, 2', [1], tarn.IncompleteJSONError, 5, 1, 6),   # the 2 may be cut
        ('', [], tarn.IncompleteJSONError, 0, 1, 1),
        ('[1, 2,]', [1, 2], tarn.JSONError, 6, 1, 7),
        ('[1 2]', [1], tarn.JSONError, 3, 1, 4),
        ('[1, 2]x', [1, 2], tarn.JSONError, 6, 1, 7),
        ('[1, 2] [3]', [1, 2], tarn.JSONError, 7, 1, 8),
        ('[1,\n 02]', [1], tarn.JSONError, 6, 2, 3),
        ('[1,\n\n  tru]', [1], tarn.JSONError, 10, 3, 6),
        ('[true, nul]', [True], tarn.JSONError, 10, 1, 11),
        ('[1, 2, ]', [1, 2], tarn.JSONError, 7, 1, 8),
        ('{"a": [1, {"b": "x"}], "c": 1.5x}', [], tarn.JSONError, 31, 1, 32),
        ('["a", "b\x01"]', ["a"], tarn.JSONError, 8, 1, 9),
        ('[{"a": 1}, {"b" 2}]', [{"a": 1}], tarn.JSONError, 16, 1, 17),
        ('["\\x"]', [], tarn.JSONError, 3, 1, 4),
        (b'["\xff"]', [], tarn.JSONError, 2, 1, 3),
        ('[1, "abc', [1], tarn.IncompleteJSONError, 8, 1, 9),
    ]

    def test_errors(self):
        for text, before, kind, offset, line, column in self.CASES:
            with self.subTest(text):
                for source in (text, Chunked(text.encode() if isinstance(text, str) else text, 1)):
                    got, error = collect(tarn.items(source, "item"))
                    self.assertEqual(got, before)
                    self.assertIs(type(error), kind)
                    self.assertEqual((error.offset, error.line, error.column),
                                     (offset, line, column))
                    self.assertIsInstance(error, ValueError)
                    self.assertIn(f"line {line}, column {column}", str(error))

    def test_errors_far_into_a_long_text(self):
        # blocks are checked ahead of the reader there: the same answers
        data = TWITTER.read_bytes()
        statuses = json.loads(data)["statuses"]
        body = b"[" + b",".join(json.dumps(s).encode() for s in statuses * 20)
        for tail, reason in [(b', {"a": tru}]', "literal"), (b', "\\ud800"]', "surrogate"),
                             (b", 1", "end")]:
            text = body + tail
            offset = len(text) if reason == "end" else len(body) + tail.index(
                b"}" if reason == "literal" else b"\\")
            for source in (text, Chunked(text, 65536), io.BufferedReader(io.BytesIO(text))):
                with self.subTest(reason=reason, source=type(source).__name__):
                    got, error = collect(tarn.items(source, "item.id"))
                    self.assertEqual(got, [s["id"] for s in statuses * 20])
                    self.assertIn(reason, error.reason + ("end" if error.offset == len(text)
                                                          else ""))
                    self.assertEqual(error.offset, offset)

    def test_multiple_values(self):
        lines = b'{"a": 1}\n{"a": [2]}\n\n3\n'
        self.assertEqual(list(tarn.items(lines, "a", multiple_values=True)), [1, [2]])
        self.assertEqual(list(tarn.items(lines, "", multiple_values=True)),
                         [{"a": 1}, {"a": [2]}, 3])
        self.assertEqual(list(tarn.items(b"", "", multiple_values=True)), [])
        self.assertIsNone(tarn.check(lines, multiple_values=True))
        got, error = collect(tarn.items(lines, "a"))
        self.assertEqual((got, error.offset), ([1], 9))
        self.assertRaises(tarn.JSONError, tarn.check, lines)

    def test_nesting(self):
        for depth in (4096, 4097, 10_000):
            for kind in ("[", '{"a":'):
                text = kind * depth + "0" + ("]" if kind == "[" else "}") * depth
                with self.subTest(depth=depth, kind=kind):
                    for lenient in (False, True):
                        if depth <= 4096:
                            value, = tarn.items(text, "", lenient=lenient)
                            for _ in range(depth):
                                value = value[0] if kind == "[" else value["a"]
                            self.assertEqual(value, 0)
                        else:
                            with self.assertRaises(tarn.JSONError) as caught:
                                list(tarn.items(text, "", lenient=lenient))
                            if not lenient:
                                self.assertEqual(caught.exception.offset, 4096 * len(kind))
                    if depth > 4096:
                        self.assertRaises(tarn.JSONError, tarn.check, text)

    def test_beyond_the_window(self):
        name, digits = "n" * 70_000, "1" * 70_000
        for text in ('{"%s": 1}' % name, "[%s]" % digits):
            for lenient in (False, True):
                with self.subTest(text=text[:8], lenient=lenient):
                    with self.assertRaises(tarn.JSONError) as caught:
                        list(tarn.items(text, ""))
                    self.assertIn("window", caught.exception.reason)
                    self.assertIsNone(caught.exception.offset)
        self.assertEqual(list(tarn.items('{"%s": 1}' % name[:50_000], "")), [{name[:50_000]: 1}])
        # names the prefix does not need are compared as far as it goes
        self.assertEqual(list(tarn.items('{"%s": 1, "n": 2}' % name, "n")), [2])

    def test_lenient(self):
        for text, expected in [('[1, 2,]', [1, 2]), ('[,1,,2]', [1, 2]),
                               ('[# a comment\n1, 2]', [1, 2]), ('[1}', [1])]:
            with self.subTest(text):
                self.assertEqual(list(tarn.items(text, "item", lenient=True)), expected)
        with self.assertRaises(tarn.IncompleteJSONError):
            list(tarn.items("[1, [2", "", lenient=True))
        with self.assertRaises(tarn.JSONError):
            list(tarn.items("1 2", "", lenient=True))


class Readme(unittest.TestCase):
    def test_the_readme_example_runs_as_written(self):
        readme = (REPO / "README.md").read_text()
        match = re.search(r"<!-- python-example -->\s*```python\n(.*?)```", readme, re.S)
        self.assertIsNotNone(match, "README.md has no Python example")
        cwd = os.getcwd()
        os.chdir(REPO)
        try:
            exec(compile(match.group(1), "README.md", "exec"), {})
        finally:
            os.chdir(cwd)


if __name__ == "__main__":
    unittest.main()
