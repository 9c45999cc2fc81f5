/* What every part of the module shares: its error types and tarn_raise,
 * and the types it takes from the standard library. */
#include "tarnpy.h"

PyObject *tarn_JSONError;
PyObject *tarn_IncompleteJSONError;
PyObject *tarn_Decimal;
PyObject *tarn_io_FileIO;
PyObject *tarn_io_BufferedReader;

static PyObject *position(uint64_t value)
{
    if (value == UINT64_MAX)
        Py_RETURN_NONE;
    return PyLong_FromUnsignedLongLong(value);
}

void tarn_raise(int incomplete, const char *reason, uint64_t offset, uint64_t line,
                uint64_t column)
{
    PyObject *kind = incomplete ? tarn_IncompleteJSONError : tarn_JSONError;
    PyObject *message = offset == UINT64_MAX
        ? PyUnicode_FromString(reason)
        : PyUnicode_FromFormat("%s at line %llu, column %llu (offset %llu)", reason,
                               (unsigned long long)line, (unsigned long long)column,
                               (unsigned long long)offset);
    if (!message)
        return;
    PyObject *error = PyObject_CallOneArg(kind, message);
    Py_DECREF(message);
    if (!error)
        return;
    struct { const char *name; PyObject *value; } fields[] = {
        {"offset", position(offset)}, {"line", position(line)}, {"column", position(column)},
        {"reason", PyUnicode_FromString(reason)}};
    int failed = 0;
    for (size_t i = 0; i < sizeof fields / sizeof fields[0]; i++) {
        if (!fields[i].value || PyObject_SetAttrString(error, fields[i].name, fields[i].value) < 0)
            failed = 1;
        Py_XDECREF(fields[i].value);
    }
    if (!failed)
        PyErr_SetObject(kind, error);
    Py_DECREF(error);
}

PyDoc_STRVAR(JSONError_doc,
"The source is not JSON as read (a ValueError).\n\n"
"Attributes: reason (str), and offset (bytes before the error, counted in the\n"
"UTF-8 text, from 0), line (from 1) and column (in bytes, from 1): None\n"
"where the position is not known (lenient reading, and tarn's own limits).");

PyDoc_STRVAR(IncompleteJSONError_doc,
"The source ends before its JSON text does (a JSONError).");

static PyObject *attribute_of(const char *module_name, const char *name)
{
    PyObject *module = PyImport_ImportModule(module_name);
    if (!module)
        return NULL;
    PyObject *value = PyObject_GetAttrString(module, name);
    Py_DECREF(module);
    return value;
}

/* Imports what the module takes from the standard library and makes its
 * error types, once. Returns 0, or -1 with an exception. */
int tarn_errors_init(void)
{
    if (!tarn_Decimal && !(tarn_Decimal = attribute_of("decimal", "Decimal")))
        return -1;
    if (!tarn_io_FileIO && !(tarn_io_FileIO = attribute_of("io", "FileIO")))
        return -1;
    if (!tarn_io_BufferedReader && !(tarn_io_BufferedReader = attribute_of("io", "BufferedReader")))
        return -1;
    if (!tarn_JSONError)
        tarn_JSONError = PyErr_NewExceptionWithDoc("tarn.JSONError", JSONError_doc,
                                                   PyExc_ValueError, NULL);
    if (tarn_JSONError && !tarn_IncompleteJSONError)
        tarn_IncompleteJSONError = PyErr_NewExceptionWithDoc(
            "tarn.IncompleteJSONError", IncompleteJSONError_doc, tarn_JSONError, NULL);
    return tarn_IncompleteJSONError ? 0 : -1;
}
