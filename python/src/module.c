/* The tarn module: its functions, and check(). */
#include "tarnpy.h"

#include <inttypes.h>
#include <stdio.h>

/* ---- Functions ---------------------------------------------------------- */

static PyObject *iterator_call(int mode, PyObject *args, PyObject *kwargs)
{
    static char *with_prefix[] = {"source", "prefix", "use_float", "multiple_values", "lenient",
                                  NULL};
    static char *without_prefix[] = {"source", "use_float", "multiple_values", "lenient", NULL};
    PyObject *source, *prefix = NULL;
    int use_float = 0, multiple_values = 0, lenient = 0;
    int parsed = mode == TARN_PARSE
        ? PyArg_ParseTupleAndKeywords(args, kwargs, "O|$ppp:parse", without_prefix, &source,
                                      &use_float, &multiple_values, &lenient)
        : PyArg_ParseTupleAndKeywords(args, kwargs,
                                      mode == TARN_ITEMS ? "OU|$ppp:items" : "OU|$ppp:kvitems",
                                      with_prefix, &source, &prefix, &use_float,
                                      &multiple_values, &lenient);
    if (!parsed)
        return NULL;
    return tarn_iterator_new(mode, source, prefix, use_float, multiple_values, lenient);
}

static PyObject *tarn_items(PyObject *self, PyObject *args, PyObject *kwargs)
{
    (void)self;
    return iterator_call(TARN_ITEMS, args, kwargs);
}

static PyObject *tarn_kvitems(PyObject *self, PyObject *args, PyObject *kwargs)
{
    (void)self;
    return iterator_call(TARN_KVITEMS, args, kwargs);
}

static PyObject *tarn_parse(PyObject *self, PyObject *args, PyObject *kwargs)
{
    (void)self;
    return iterator_call(TARN_PARSE, args, kwargs);
}

static PyObject *tarn_check(PyObject *self, PyObject *args, PyObject *kwargs)
{
    (void)self;
    static char *names[] = {"source", "multiple_values", NULL};
    PyObject *object;
    int multiple_values = 0;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O|$p:check", names, &object,
                                     &multiple_values))
        return NULL;
    Source source;
    if (tarn_source_init(&source, object, 1, multiple_values ? TSC_CHECK_LINES : 0, 0,
                         TARN_PY_CHECK_READ_SIZE) == 0)
        tarn_source_finish(&source);
    tarn_source_release(&source);
    if (PyErr_Occurred())
        return NULL;
    Py_RETURN_NONE;
}

/* ---- Documentation ------------------------------------------------------ */

#define ARGUMENTS_DOC \
    "source: a binary file object (anything with read(n)), a text file (read\n" \
    "returns str, taken as UTF-8), bytes, bytearray, memoryview or str. A file\n" \
    "is read in blocks, never whole; a UTF-8 byte-order mark at the start of\n" \
    "bytes is dropped, as json.loads does.\n\n" \
    "use_float: numbers that are not integers as float instead of\n" \
    "decimal.Decimal (integers are int of any size either way).\n" \
    "multiple_values: several top-level values separated by white space\n" \
    "(JSON Lines among them), each at the prefix \"\".\n" \
    "lenient: read as tarn's C reader does, without checking: stray commas,\n" \
    "comments and any closing bracket are taken; an error then has no position.\n\n" \
    "Values are as json.load gives them: dict (members in order, the last of\n" \
    "duplicate names wins), list, str, int, Decimal (or float), True, False,\n" \
    "None. The text is checked as it is read: the first error raises JSONError\n" \
    "(IncompleteJSONError when the text ends too soon); values handed out\n" \
    "before it stay handed out. A lone surrogate escape or a \\u0000 in a\n" \
    "member name, which tarn cannot hand out as json.load does, raises\n" \
    "JSONError there. Nesting is bounded at 4096 levels.\n\n" \
    "The iterator reads as it goes; close() or dropping it releases the\n" \
    "document without reading the rest. An exception raised by source.read\n" \
    "(KeyboardInterrupt included) propagates unchanged."

PyDoc_STRVAR(items_doc,
"items(source, prefix, *, use_float=False, multiple_values=False, lenient=False)\n--\n\n"
"Iterates over the values at `prefix`, one Python object at a time.\n\n"
"prefix, as ijson's: \"\" for the top-level value, \"item\" for the elements\n"
"of a top-level array, member names and \"item\" joined by dots, e.g.\n"
"\"statuses.item.user\". What lies outside the prefix is passed over\n"
"without building anything.\n\n" ARGUMENTS_DOC "\n\n"
">>> list(tarn.items(b'{\"a\": [1, {\"b\": null}]}', 'a.item'))\n"
"[1, {'b': None}]");

PyDoc_STRVAR(kvitems_doc,
"kvitems(source, prefix, *, use_float=False, multiple_values=False, lenient=False)\n--\n\n"
"Iterates over (name, value) pairs of the members of the objects at\n"
"`prefix` (values at the prefix that are no objects give none).\n\n" ARGUMENTS_DOC "\n\n"
">>> list(tarn.kvitems(b'{\"a\": {\"x\": 1, \"y\": [2]}}', 'a'))\n"
"[('x', 1), ('y', [2])]");

PyDoc_STRVAR(parse_doc,
"parse(source, *, use_float=False, multiple_values=False, lenient=False)\n--\n\n"
"Iterates over (prefix, event, value) triples, as ijson.parse: the events\n"
"are start_map, map_key (value: the name), end_map, start_array,\n"
"end_array (value None), and string, number, boolean, null with their\n"
"values. A member's prefix is its object's prefix and its name joined by a\n"
"dot; an array element's ends in \"item\".\n\n" ARGUMENTS_DOC "\n\n"
">>> list(tarn.parse(b'{\"a\": [true]}'))\n"
"[('', 'start_map', None), ('', 'map_key', 'a'), ('a', 'start_array', None), "
"('a.item', 'boolean', True), ('a', 'end_array', None), ('', 'end_map', None)]");

PyDoc_STRVAR(check_doc,
"check(source, *, multiple_values=False)\n--\n\n"
"Returns None when the source is strict JSON (RFC 8259): one value, or with\n"
"multiple_values=True a sequence of values separated by white space (empty\n"
"text included). Otherwise raises JSONError at the first error\n"
"(IncompleteJSONError when the text ends too soon). Builds nothing; a file\n"
"is read in blocks. Lone surrogate escapes are valid JSON and pass.\n\n"
"source: as for items().\n\n"
">>> tarn.check(b'[1, 2]')\n"
">>> tarn.check(b'[1, 2')\n"
"Traceback (most recent call last):\n"
"  ...\n"
"tarn.IncompleteJSONError: unexpected end of text at line 1, column 6 (offset 5)");

PyDoc_STRVAR(module_doc,
"Streaming JSON in constant memory, over tarn's C reader.\n\n"
"The interface follows ijson's: items, kvitems and parse iterate over a\n"
"source without holding it; check tells whether it is strict JSON. Each\n"
"iterator owns one 64 KiB block for the reader, up to four 256 KiB blocks\n"
"of input (a long text is checked on a second thread, a few blocks ahead),\n"
"and the objects of the item it hands out, whatever the size of the\n"
"document.\n\n"
"    import tarn\n"
"    with open('statuses.json', 'rb') as f:\n"
"        for name in tarn.items(f, 'item.user.screen_name'):\n"
"            print(name)");

static PyMethodDef tarn_methods[] = {
    {"items", (PyCFunction)(void (*)(void))tarn_items, METH_VARARGS | METH_KEYWORDS, items_doc},
    {"kvitems", (PyCFunction)(void (*)(void))tarn_kvitems, METH_VARARGS | METH_KEYWORDS,
     kvitems_doc},
    {"parse", (PyCFunction)(void (*)(void))tarn_parse, METH_VARARGS | METH_KEYWORDS, parse_doc},
    {"check", (PyCFunction)(void (*)(void))tarn_check, METH_VARARGS | METH_KEYWORDS, check_doc},
    {NULL, NULL, 0, NULL}};

static struct PyModuleDef tarn_module = {
    PyModuleDef_HEAD_INIT, .m_name = "tarn", .m_doc = module_doc, .m_size = -1,
    .m_methods = tarn_methods};

PyMODINIT_FUNC PyInit_tarn(void)
{
    if (PyType_Ready(&tarn_IteratorType) < 0)
        return NULL;
    if (tarn_errors_init() < 0)
        return NULL;
    PyObject *module = PyModule_Create(&tarn_module);
    if (!module)
        return NULL;
    if (PyModule_AddObjectRef(module, "JSONError", tarn_JSONError) < 0 ||
        PyModule_AddObjectRef(module, "IncompleteJSONError", tarn_IncompleteJSONError) < 0 ||
        PyModule_AddStringConstant(module, "__version__", TARN_PY_VERSION) < 0 ||
        PyModule_AddStringConstant(module, "reader_version", TSCVersion()) < 0) {
        Py_DECREF(module);
        return NULL;
    }
    return module;
}
