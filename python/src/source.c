/* A Python source as the reader's input.
 *
 * The source is taken a block at a time: a slice of a text in memory, or
 * what one read(n) (readinto, for a plain binary file) returns. In strict
 * mode each block is checked as it arrives, before the reader sees any of
 * it; at the first error the block is cut there and nothing after it is
 * delivered, so the reader's view ends at the error and everything it
 * built before lies wholly in front of it. The walk asks `exhausted` to
 * know whether a value it just finished may have been cut by that end.
 *
 * The checker also counts what is valid JSON but what the reader cannot
 * hand out as json.load does (a lone surrogate escape, which it drops; a
 * \u0000 in a member name, where its kept name ends). When a block raises
 * either count, it is checked again byte by byte from a copy of the
 * checker taken before it, to find the byte, and the input is cut there
 * as at an error.
 *
 * Where the text is cut at an error, the reader reads on past the last
 * value before it (over a ',' and white space, to the next token) and
 * would meet the end of its input even for a value that is whole. So
 * after the cut it is handed one 0xFF byte, never part of checked text:
 * a whole value stops before it, a string that was cut runs into it and
 * on to the end. Where the byte before the error could be part of a
 * number or a literal, that value might be cut too and no byte is added,
 * so the reader meets the end right there.
 *
 * The reader takes one top-level value after another when commas separate
 * them; for multiple values the white space between top-level values is
 * handed to it as commas, by a small scan that follows strings and
 * nesting over the bytes it is given (the checker sees the text as it is). */
#include "tarnpy.h"

#include <string.h>

static const char byte_order_mark[3] = {'\xEF', '\xBB', '\xBF'};
static const char after_error[1] = {'\xFF'};

int tarn_source_init(Source *s, PyObject *object, int strict, uint32_t check_flags,
                     int surrogates, size_t read_size)
{
    memset(s, 0, sizeof *s);
    s->read_size = read_size;
    s->strict = (uint8_t)(strict != 0);
    s->surrogates = (uint8_t)(strict && surrogates);
    if (PyUnicode_Check(object)) {
        Py_ssize_t length;
        const char *text = PyUnicode_AsUTF8AndSize(object, &length);
        if (!text)
            return -1;
        s->memory = text;
        s->memory_length = (uint64_t)length;
        s->bom_state = 1;   /* a str is text: a mark in it is a character, as json.loads says */
    } else if (PyObject_CheckBuffer(object)) {
        if (PyObject_GetBuffer(object, &s->view, PyBUF_SIMPLE) < 0)
            return -1;
        s->has_view = 1;
        s->memory = s->view.buf;
        s->memory_length = (uint64_t)s->view.len;
    } else {
        s->read = PyObject_GetAttrString(object, "read");
        if (!s->read) {
            PyErr_Format(PyExc_TypeError,
                         "source must be a file object, bytes-like or str, not %.200s",
                         Py_TYPE(object)->tp_name);
            return -1;
        }
        /* readinto saves a copy for the io module's own binary files
         * (others may implement it loosely); the buffer is a bytearray of
         * its own, so that even a file that kept it could do no harm. */
        if (Py_IS_TYPE(object, (PyTypeObject *)tarn_io_BufferedReader) ||
            Py_IS_TYPE(object, (PyTypeObject *)tarn_io_FileIO)) {
            s->buffer = PyByteArray_FromStringAndSize(NULL, (Py_ssize_t)read_size);
            s->readinto = s->buffer ? PyObject_GetAttrString(object, "readinto") : NULL;
            if (!s->readinto)
                return -1;
        }
    }
    Py_INCREF(object);
    s->object = object;
    if (strict && !TSCCheckInit(NULL, NULL, TARN_PY_MAX_DEPTH, check_flags, &s->check)) {
        PyErr_SetString(PyExc_SystemError, "tarn: the checker refused its settings");
        return -1;
    }
    return 0;
}

void tarn_source_release(Source *s)
{
    if (s->has_view)
        PyBuffer_Release(&s->view);
    s->has_view = 0;
    s->memory = NULL;
    Py_CLEAR(s->chunk);
    Py_CLEAR(s->readinto);
    Py_CLEAR(s->buffer);
    Py_CLEAR(s->read);
    Py_CLEAR(s->object);
    s->data = NULL;
    s->length = s->taken = 0;
}

int tarn_source_traverse(Source *s, visitproc visit, void *arg)
{
    Py_VISIT(s->object);
    Py_VISIT(s->read);
    Py_VISIT(s->readinto);
    Py_VISIT(s->chunk);
    Py_VISIT(s->buffer);
    return 0;
}

/* The next block as the source gives it: 1 with *data and *length, 0 at
 * its end, -1 with an exception. */
static int source_next(Source *s, const char **data, size_t *length)
{
    if (s->memory) {
        if (PyErr_CheckSignals() < 0)
            return -1;
        uint64_t left = s->memory_length - s->memory_taken;
        if (left == 0)
            return 0;
        size_t n = left < s->read_size ? (size_t)left : s->read_size;
        *data = s->memory + s->memory_taken;
        *length = n;
        s->memory_taken += n;
        return 1;
    }
    if (!s->read)
        return 0;
    if (s->readinto) {
        PyObject *result = PyObject_CallOneArg(s->readinto, s->buffer);
        if (!result)
            return -1;
        Py_ssize_t n = result == Py_None ? -1 : PyLong_AsSsize_t(result);
        Py_DECREF(result);
        if (n == -1 && PyErr_Occurred())
            return -1;
        if (n < 0 || n > PyByteArray_GET_SIZE(s->buffer)) {
            PyErr_SetString(PyExc_ValueError, "readinto() of the source returned no byte count "
                                              "(a non-blocking file?)");
            return -1;
        }
        *data = PyByteArray_AS_STRING(s->buffer);
        *length = (size_t)n;
        return n > 0;
    }
    PyObject *result = PyObject_CallFunction(s->read, "n", (Py_ssize_t)s->read_size);
    if (!result)
        return -1;
    const char *bytes;
    Py_ssize_t n;
    if (PyBytes_Check(result)) {
        bytes = PyBytes_AS_STRING(result);
        n = PyBytes_GET_SIZE(result);
    } else if (PyByteArray_Check(result)) {
        bytes = PyByteArray_AS_STRING(result);
        n = PyByteArray_GET_SIZE(result);
    } else if (PyUnicode_Check(result)) {
        /* A text file: its UTF-8, which the str keeps while we hold it. */
        bytes = PyUnicode_AsUTF8AndSize(result, &n);
        if (!bytes) {
            Py_DECREF(result);
            return -1;
        }
        if (s->bom_state == 0)
            s->bom_state = 1;
    } else if (PyObject_CheckBuffer(result)) {
        PyObject *copy = PyBytes_FromObject(result);
        Py_DECREF(result);
        if (!copy)
            return -1;
        result = copy;
        bytes = PyBytes_AS_STRING(result);
        n = PyBytes_GET_SIZE(result);
    } else {
        PyErr_Format(PyExc_TypeError, "read() of the source returned %.200s, not bytes or str",
                     Py_TYPE(result)->tp_name);
        Py_DECREF(result);
        return -1;
    }
    Py_XSETREF(s->chunk, result);
    *data = bytes;
    *length = (size_t)n;
    return n > 0;
}

/* Drops a UTF-8 byte-order mark at the start of a byte source, as
 * json.loads does for bytes, however the source cuts it. Returns the
 * bytes of the block left to deliver; when a start that looked like a mark
 * is none, its bytes go first and the block waits in `resume`. */
static void drop_mark(Source *s, const char **data, size_t *length)
{
    size_t i = 0;
    while (i < *length && s->bom_matched < 3 && (*data)[i] == byte_order_mark[s->bom_matched]) {
        i += 1;
        s->bom_matched += 1;
    }
    if (s->bom_matched == 3) {
        s->bom_state = 1;
        s->bom_length = 3;
        *data += i;
        *length -= i;
        return;
    }
    if (i == *length) {
        *data += i;   /* all of it may still be a mark: held back */
        *length = 0;
        return;
    }
    s->bom_state = 1;
    if (s->bom_matched > (int)i) {
        /* bytes of an earlier block were taken for a mark: they go first */
        s->resume = *data;
        s->resume_length = *length;
        *data = byte_order_mark;
        *length = (size_t)s->bom_matched - i;
    }
}

static void record_check_error(Source *s)
{
    s->error = 1;
    s->error_reason = s->check.message;
    s->error_offset = s->check.offset;
    s->error_line = s->check.line;
    s->error_column = s->check.column;
}

static int counts_grew(const TSCCheck *now, const TSCCheck *before)
{
    return now->lone_surrogates != before->lone_surrogates || now->name_nuls != before->name_nuls;
}

/* The start of the nearest \u escape of a surrogate (or of \u0000) that
 * ends at or before data[i], within the 12 bytes of a pair; else i. */
static size_t escape_before(const char *data, size_t i)
{
    if (i < 5)
        return i;
    for (size_t j = i - 5;; j--) {
        const char *e = data + j;   /* e[0..5] lie within data[0..i] */
        if (e[0] == '\\' && e[1] == 'u') {
            char third = (char)(e[3] | 0x20);
            int surrogate = (e[2] == 'd' || e[2] == 'D') &&
                            ((third >= '8' && third <= '9') || (third >= 'a' && third <= 'f'));
            int nul = e[2] == '0' && e[3] == '0' && e[4] == '0' && e[5] == '0';
            if (surrogate || nul)
                return j;
        }
        if (j == 0 || j + 12 == i)
            return i;
    }
}

/* Whether a number or a literal could end with this byte. */
static int may_end_in_scalar(unsigned char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           c == '.' || c == '-' || c == '+';
}

/* Checks a block before the reader sees it; cuts it at the first error. */
static void check_block(Source *s, const char *data, size_t *length)
{
    if (!s->strict || s->error)
        return;
    TSCCheck before;
    if (s->surrogates)
        before = s->check;
    int ok = TSCCheckFeed(data, *length, &s->check);
    if (s->surrogates && counts_grew(&s->check, &before)) {
        TSCCheck replay = before;
        for (size_t i = 0; i < *length; i++) {
            TSCCheckFeed(data + i, 1, &replay);
            if (!counts_grew(&replay, &before))
                continue;
            s->error = 1;
            s->error_reason = replay.lone_surrogates != before.lone_surrogates
                ? "lone surrogate escape (tarn cannot hand it out as json.load does)"
                : "\\u0000 in a member name (tarn cannot hand it out as json.load does)";
            /* the count rises at the byte that shows the escape lone; the
             * error is put at the escape itself when the block holds it */
            size_t at = escape_before(data, i);
            s->error_offset = s->fed + at;
            s->error_line = replay.lines + 1;
            s->error_column = s->fed + at - replay.line_start + 1;
            s->stopped = 1;
            s->sentinel = 1;   /* the error stands inside a string */
            s->fed += i;
            *length = i;
            return;
        }
    }
    if (!ok) {
        record_check_error(s);
        *length = (size_t)(s->check.offset - s->fed);
        s->stopped = 1;
        char before = *length ? data[*length - 1] : s->last_byte;
        s->sentinel = s->surrogates && !may_end_in_scalar((unsigned char)before);
    }
    if (*length)
        s->last_byte = data[*length - 1];
    s->fed += *length;
}

/* The source has ended: in strict mode the text must be complete. */
static void source_ended(Source *s)
{
    s->ended = 1;
    if (s->strict && !s->error && !TSCCheckEnd(&s->check)) {
        record_check_error(s);
        s->error = 2;   /* the text ends too soon */
    }
}

int tarn_source_fill(Source *s)
{
    for (;;) {
        if (s->closing)
            return 0;
        if (s->stopped && s->sentinel) {
            s->sentinel = 0;
            s->data = after_error;
            s->length = 1;
            s->taken = 0;
            return 1;
        }
        if (s->ended || s->stopped)
            return 0;
        const char *data;
        size_t length;
        if (s->resume) {
            data = s->resume;
            length = s->resume_length;
            s->resume = NULL;
        } else {
            int got = source_next(s, &data, &length);
            if (got < 0)
                return -1;
            if (got == 0) {
                if (s->bom_state == 0 && s->bom_matched > 0) {
                    /* the text is a cut mark: its bytes are the text */
                    data = byte_order_mark;
                    length = (size_t)s->bom_matched;
                    s->bom_state = 1;
                } else {
                    source_ended(s);
                    return 0;
                }
            } else if (s->bom_state == 0) {
                drop_mark(s, &data, &length);
            }
        }
        check_block(s, data, &length);
        s->data = data;
        s->length = length;
        s->taken = 0;
        if (length > 0)
            return 1;
    }
}

void tarn_source_split_values(Source *s, int split)
{
    s->split_values = (uint8_t)(split != 0);
}

/* White space outside every value becomes ','. */
static void split_values(Source *s, char *text, size_t length)
{
    uint32_t depth = s->split_depth;
    uint8_t in_string = s->split_string, escape = s->split_escape;
    for (size_t i = 0; i < length; i++) {
        char c = text[i];
        if (in_string) {
            if (escape)
                escape = 0;
            else if (c == '\\')
                escape = 1;
            else if (c == '"')
                in_string = 0;
        } else if (c == '"') {
            in_string = 1;
        } else if (c == '[' || c == '{') {
            depth += 1;
        } else if (c == ']' || c == '}') {
            depth -= depth > 0;
        } else if (depth == 0 && (c == ' ' || c == '\n' || c == '\r' || c == '\t')) {
            text[i] = ',';
        }
    }
    s->split_depth = depth;
    s->split_string = in_string;
    s->split_escape = escape;
}

int64_t tarn_source_callback(char *buffer, uint64_t room, int64_t offset, void *source)
{
    Source *s = source;
    (void)offset;
    if (s->closing || s->failed)
        return 0;
    while (s->taken == s->length) {
        int got = tarn_source_fill(s);
        if (got <= 0) {
            if (got < 0)
                s->failed = 1;
            s->exhausted = 1;
            return 0;
        }
    }
    size_t n = s->length - s->taken;
    if (n > room)
        n = (size_t)room;
    memcpy(buffer, s->data + s->taken, n);
    s->taken += n;
    if (s->split_values)
        split_values(s, buffer, n);
    return (int64_t)n;
}

void tarn_source_raise(const Source *s)
{
    /* Positions count the bytes of the source, a dropped mark included. */
    uint64_t column = s->error_column + (s->error_line == 1 ? s->bom_length : 0);
    tarn_raise(s->error == 2, s->error_reason, s->error_offset + s->bom_length, s->error_line,
               column);
}
