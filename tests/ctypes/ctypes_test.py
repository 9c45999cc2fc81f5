#!/usr/bin/env python3
"""The three shared libraries used from Python through ctypes: a document is
read from a Python source in small pieces, written again through a Python
sink, and both texts parse to the same value.

Usage: ctypes_test.py LIBTARNSTR LIBTARNSCAN LIBTARNEMIT VERSION
"""
import ctypes
import json
import sys
import unittest

from ctypes import (CFUNCTYPE, POINTER, byref, c_char_p, c_double, c_int, c_int32,
                    c_int64, c_size_t, c_uint32, c_uint64, c_void_p)

SOURCE = CFUNCTYPE(c_int64, c_void_p, c_uint64, c_int64, c_void_p)
SINK = CFUNCTYPE(c_int64, c_void_p, c_size_t, c_void_p)

DOCUMENT = json.dumps({
    "name": "tarn \u00e9\U0001F600 \"quoted\"\n\\",
    "numbers": [0, -0, 17, -42, 3.25, -1e-300, 1e300, 18446744073709551615, -9223372036854775808],
    "flags": [True, False, None],
    "empty": {"object": {}, "array": [], "string": ""},
    "nested": [[[1], {"deep": [2, [3]]}]],
    "long": "abcdefghij" * 150,
}, ensure_ascii=True, indent=1)


def declare(library, name, restype, *argtypes):
    function = getattr(library, name)
    function.restype = restype
    function.argtypes = list(argtypes)
    return function


class Libraries:
    def __init__(self, tarnstr, tarnscan, tarnemit):
        # tarnstr first: the other two load it by name.
        self.str = ctypes.CDLL(tarnstr)
        scan = ctypes.CDLL(tarnscan)
        emit = ctypes.CDLL(tarnemit)
        d = declare
        self.TSCVersion = d(scan, "TSCVersion", c_char_p)
        self.TEMVersion = d(emit, "TEMVersion", c_char_p)
        self.tarnstr_version = d(self.str, "tarnstr_version", c_char_p)
        self.open_reader = d(scan, "_TSCOpenDocument", c_void_p,
                             SOURCE, c_void_p, c_void_p, c_uint64, c_uint32)
        self.close_reader = d(scan, "TSCCloseDocument", c_int, c_void_p)
        self.next = d(scan, "TSCNext", c_void_p, c_void_p, c_uint64, c_void_p)
        self.string = d(scan, "TSCStringEx", c_void_p, POINTER(c_int), POINTER(c_uint64), c_void_p)
        self.boolean = d(scan, "TSCBoolean", c_int, c_void_p)
        self.negative = d(scan, "TSCNegative", c_int, c_void_p)
        self.number_text = d(scan, "TSCNumberText", c_void_p, POINTER(c_uint64), c_void_p)
        self.int64 = d(scan, "TSCInt64", c_int64, c_void_p)
        self.double = d(scan, "TSCDouble", c_double, c_void_p)
        self.open_writer = d(emit, "_TEMOpenDocument", c_void_p, c_int, SINK, c_void_p, c_size_t)
        self.close_writer = d(emit, "TEMCloseDocument", c_int, c_void_p)
        self.open_object = d(emit, "TEMOpenObject", c_int, c_char_p, c_void_p)
        self.close_object = d(emit, "TEMCloseObject", c_int, c_void_p)
        self.open_array = d(emit, "TEMOpenArray", c_int, c_char_p, c_void_p)
        self.close_array = d(emit, "TEMCloseArray", c_int, c_void_p)
        self.null = d(emit, "TEMNull", c_int, c_char_p, c_void_p)
        self.write_boolean = d(emit, "TEMBoolean", c_int, c_char_p, c_int, c_void_p)
        self.raw = d(emit, "TEMRawValue", c_int, c_char_p, c_char_p, c_int, c_void_p)
        self.string_n = d(emit, "TEMStringN", c_int, c_char_p, c_void_p, c_size_t, c_int, c_void_p)
        self.strprintf = d(self.str, "strprintf", c_uint64,
                           c_void_p, c_uint64, POINTER(c_uint64), c_char_p, c_int)


def piecewise_source(text, piece):
    """A reader source that hands out `text` at most `piece` bytes a call."""
    def deliver(buffer, room, offset, user_data):
        chunk = text[offset:offset + min(room, piece)]
        ctypes.memmove(buffer, chunk, len(chunk))
        return len(chunk)
    return SOURCE(deliver)


def collecting_sink(pieces):
    def take(data, length, user_data):
        pieces.append(ctypes.string_at(data, length))
        return length
    return SINK(take)


class Copier:
    """Walks the reader's document and writes each value as it comes."""

    def __init__(self, libs, reader, writer):
        self.libs, self.reader, self.writer = libs, reader, writer

    def copy(self, entry, key):
        libs, doc, out = self.libs, self.reader, self.writer
        kind = ctypes.string_at(entry, 1)
        if kind in (b"O", b"A"):
            (libs.open_object if kind == b"O" else libs.open_array)(key, out)
            while (child := libs.next(entry, 1024, doc)) is not None:
                name = ctypes.string_at(child)[1:] if kind == b"O" else None
                self.copy(child, name)
            (libs.close_object if kind == b"O" else libs.close_array)(out)
        elif kind == b"S":
            complete, length = c_int(0), c_uint64(0)
            while not complete.value:
                piece = libs.string(byref(complete), byref(length), doc)
                libs.string_n(key, piece, length.value, complete.value, out)
                key = None
        elif kind == b"N":
            sign = b"-" if libs.negative(doc) else b""
            length = c_uint64(0)
            text = libs.number_text(byref(length), doc)
            libs.raw(key, sign + ctypes.string_at(text, length.value), 1, out)
        elif kind in (b"T", b"F"):
            libs.write_boolean(key, libs.boolean(doc), out)
        else:
            self.libs.boolean(doc)
            libs.null(key, out)


class CtypesTest(unittest.TestCase):
    def test_versions(self):
        for query in (LIBS.TSCVersion, LIBS.TEMVersion, LIBS.tarnstr_version):
            self.assertEqual(query().decode(), VERSION)

    def test_document_read_and_written_again(self):
        text = DOCUMENT.encode()
        for piece, block_size, pretty in [(7, 0, 0), (1, 600, 1), (4096, 1 << 16, 0)]:
            with self.subTest(piece=piece, block_size=block_size, pretty=pretty):
                source = piecewise_source(text, piece)
                reader = LIBS.open_reader(source, None, None, block_size, 16)
                self.assertIsNotNone(reader)
                pieces = []
                sink = collecting_sink(pieces)
                writer = LIBS.open_writer(pretty, sink, None, 256)
                self.assertIsNotNone(writer)
                root = LIBS.next(None, 0, reader)
                Copier(LIBS, reader, writer).copy(root, None)
                self.assertIsNone(LIBS.next(None, 0, reader))
                balance = c_int32.from_address(reader).value
                self.assertEqual(LIBS.close_reader(reader), 1)
                self.assertEqual(LIBS.close_writer(writer), 1)
                self.assertEqual(balance, 0)
                written = b"".join(pieces)
                self.assertEqual(json.loads(written), json.loads(text))
                self.assertEqual(b"\n" in written, bool(pretty))

    def test_typed_accessors(self):
        text = b'[-9223372036854775807, 2.5e-3, true, "x"]'
        source = piecewise_source(text, 3)
        reader = LIBS.open_reader(source, None, None, 0, 8)
        root = LIBS.next(None, 0, reader)
        LIBS.next(root, 0, reader)
        self.assertEqual(LIBS.negative(reader), 1)
        self.assertEqual(LIBS.int64(reader), 9223372036854775807)
        LIBS.next(root, 0, reader)
        self.assertEqual(LIBS.double(reader), 2.5e-3)
        LIBS.next(root, 0, reader)
        self.assertEqual(LIBS.boolean(reader), 1)
        self.assertEqual(ctypes.string_at(LIBS.next(root, 0, reader)), b"S")
        self.assertEqual(ctypes.string_at(LIBS.string(None, None, reader)), b"x")
        self.assertIsNone(LIBS.next(root, 0, reader))
        self.assertEqual(LIBS.close_reader(reader), 1)

    def test_null_handles_give_failure_values(self):
        self.assertIsNone(LIBS.open_reader(SOURCE(), None, None, 0, 8))
        self.assertEqual(LIBS.close_reader(None), 0)
        self.assertIsNone(LIBS.next(None, 0, None))
        self.assertEqual(LIBS.close_writer(None), 0)
        self.assertEqual(LIBS.open_object(None, None), 0)

    def test_bounded_formatting(self):
        buffer = ctypes.create_string_buffer(8)
        length = c_uint64(0)
        self.assertEqual(LIBS.strprintf(buffer, 8, byref(length), b"%d", 1234), 4)
        self.assertEqual(buffer.value, b"1234")
        self.assertEqual(LIBS.strprintf(buffer, 8, byref(length), b"%d", 123456789), 0)
        self.assertEqual((buffer.value, length.value), (b"", 9))


if __name__ == "__main__":
    if len(sys.argv) < 5:
        sys.exit(__doc__)
    LIBS = Libraries(*sys.argv[1:4])
    VERSION = sys.argv[4]
    unittest.main(argv=sys.argv[:1] + sys.argv[5:])
