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

#include <pthread.h>
#include <signal.h>
#include <string.h>

static const char byte_order_mark[3] = {'\xEF', '\xBB', '\xBF'};
static const char after_error[1] = {'\xFF'};

static void pipeline_stop(Source *s);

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
    pipeline_stop(s);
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
    /* a signal may have landed on the checking worker, or between reads
     * that the kernel did not interrupt: its handler runs here */
    if (PyErr_CheckSignals() < 0)
        return -1;
    if (s->memory) {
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
        /* a bytearray or a view may be refilled or resized by the file
         * while its bytes wait in a slot: the block is a copy */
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

/* The checker's first error as the outcome of a block. */
static void checker_error(const Source *s, int kind, Outcome *o)
{
    o->error = kind;
    o->reason = s->check.message;
    o->offset = s->check.offset;
    o->line = s->check.line;
    o->column = s->check.column;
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

/* Checks a block before the reader sees it; cuts it at the first error.
 * Touches only the checker's side of `s` (check, fed, last_byte, cut), so
 * that it can run on the worker. */
static void check_block(Source *s, const char *data, size_t length, Outcome *o)
{
    memset(o, 0, sizeof *o);
    o->length = length;
    if (!s->strict || s->cut)
        return;
    TSCCheck before;
    if (s->surrogates)
        before = s->check;
    int ok = TSCCheckFeed(data, length, &s->check);
    if (s->surrogates && counts_grew(&s->check, &before)) {
        TSCCheck replay = before;
        for (size_t i = 0; i < length; i++) {
            TSCCheckFeed(data + i, 1, &replay);
            if (!counts_grew(&replay, &before))
                continue;
            o->error = 1;
            o->reason = replay.lone_surrogates != before.lone_surrogates
                ? "lone surrogate escape (tarn cannot hand it out as json.load does)"
                : "\\u0000 in a member name (tarn cannot hand it out as json.load does)";
            /* the count rises at the byte that shows the escape lone; the
             * error is put at the escape itself when the block holds it */
            size_t at = escape_before(data, i);
            o->offset = s->fed + at;
            o->line = replay.lines + 1;
            o->column = s->fed + at - replay.line_start + 1;
            o->sentinel = 1;   /* the error stands inside a string */
            o->length = at;
            s->cut = 1;
            s->fed += at;
            return;
        }
    }
    if (!ok) {
        checker_error(s, 1, o);
        o->length = (size_t)(s->check.offset - s->fed);
        char last = o->length ? data[o->length - 1] : s->last_byte;
        o->sentinel = s->surrogates && !may_end_in_scalar((unsigned char)last);
        s->cut = 1;
    }
    if (o->length)
        s->last_byte = data[o->length - 1];
    s->fed += o->length;
}

/* The source has ended: in strict mode the text must be complete. */
static void check_end(Source *s, Outcome *o)
{
    memset(o, 0, sizeof *o);
    if (s->strict && !s->cut && !TSCCheckEnd(&s->check))
        checker_error(s, 2, o);   /* the text ends too soon */
}

/* The reader's side takes a block and what checking it found (NULL data:
 * the source has ended). Returns 1 with the block in s->data (possibly
 * empty), 0 at the end. */
static int take_block(Source *s, const char *data, const Outcome *o)
{
    if (o->error && !s->error) {
        s->error = o->error;
        s->error_reason = o->reason;
        s->error_offset = o->offset;
        s->error_line = o->line;
        s->error_column = o->column;
        s->stopped = o->error == 1;
        s->sentinel = o->sentinel;
    }
    if (!data) {
        s->ended = 1;
        return 0;
    }
    s->data = data;
    s->length = o->length;
    s->taken = 0;
    return 1;
}

/* ---- The checking worker ----------------------------------------------- */

/* The worker checks the blocks the reading thread has taken from the
 * source, a few ahead of the reader, so that checking costs the reading
 * thread no time. Slots run in order through three counts, all under the
 * mutex: produced (filled from the source by the reading thread), checked
 * (by the worker), taken (handed to the reader); taken <= checked <=
 * produced <= taken + PIPE_SLOTS. The slot last taken stays the reader's
 * until its next fill. The worker alone touches the checker meanwhile. */
#define PIPE_SLOTS 4

typedef struct Slot {
    const char *data;
    size_t      length;
    int         end;          /* the source ended here */
    PyObject   *owner;        /* what the bytes lie in, for read() */
    PyObject   *buffer;       /* readinto's bytearray for this slot */
    Outcome     outcome;      /* the worker's */
} Slot;

struct Pipeline {
    pthread_t       thread;
    pthread_mutex_t mutex;
    pthread_cond_t  changed;
    Slot            slots[PIPE_SLOTS];
    size_t          produced, checked, taken;
    int             holding;      /* the reader holds slot taken - 1 */
    int             source_done;  /* the end slot is produced */
    int             stop;
    Source         *source;
};

/* `checked` read without the mutex, for the spin before a wait; the
 * worker stores it atomically (under the mutex too). */
static size_t pipeline_checked(Pipeline *p)
{
    return __atomic_load_n(&p->checked, __ATOMIC_ACQUIRE);
}

static inline void spin_pause(void)
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

static void *pipeline_work(void *data)
{
    Pipeline *p = data;
    pthread_mutex_lock(&p->mutex);
    for (;;) {
        while (!p->stop && p->checked == p->produced)
            pthread_cond_wait(&p->changed, &p->mutex);
        if (p->stop)
            break;
        Slot *slot = &p->slots[p->checked % PIPE_SLOTS];
        pthread_mutex_unlock(&p->mutex);
        if (slot->end)
            check_end(p->source, &slot->outcome);
        else
            check_block(p->source, slot->data, slot->length, &slot->outcome);
        pthread_mutex_lock(&p->mutex);
        __atomic_store_n(&p->checked, p->checked + 1, __ATOMIC_RELEASE);
        pthread_cond_broadcast(&p->changed);
    }
    pthread_mutex_unlock(&p->mutex);
    return NULL;
}

/* Starts the worker; 0 (staying with checking in line) when it cannot. */
static int pipeline_start(Source *s)
{
    Pipeline *p = PyMem_RawCalloc(1, sizeof *p);
    if (!p)
        return 0;
    p->source = s;
    if (pthread_mutex_init(&p->mutex, NULL) != 0) {
        PyMem_RawFree(p);
        return 0;
    }
    if (pthread_cond_init(&p->changed, NULL) != 0) {
        pthread_mutex_destroy(&p->mutex);
        PyMem_RawFree(p);
        return 0;
    }
    /* the worker blocks every signal, so that they reach the interpreter's
     * threads, whose reads they interrupt */
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &previous);
    int started = pthread_create(&p->thread, NULL, pipeline_work, p) == 0;
    pthread_sigmask(SIG_SETMASK, &previous, NULL);
    if (!started) {
        pthread_cond_destroy(&p->changed);
        pthread_mutex_destroy(&p->mutex);
        PyMem_RawFree(p);
        return 0;
    }
    s->pipeline = p;
    return 1;
}

static void pipeline_stop(Source *s)
{
    Pipeline *p = s->pipeline;
    if (!p)
        return;
    pthread_mutex_lock(&p->mutex);
    p->stop = 1;
    pthread_cond_broadcast(&p->changed);
    pthread_mutex_unlock(&p->mutex);
    Py_BEGIN_ALLOW_THREADS
    pthread_join(p->thread, NULL);
    Py_END_ALLOW_THREADS
    pthread_cond_destroy(&p->changed);
    pthread_mutex_destroy(&p->mutex);
    for (size_t i = 0; i < PIPE_SLOTS; i++) {
        Py_CLEAR(p->slots[i].owner);
        Py_CLEAR(p->slots[i].buffer);
    }
    PyMem_RawFree(p);
    s->pipeline = NULL;
}

/* The next block through the worker: as tarn_source_fill's step. Returns
 * 1 with a block in s->data (possibly empty), 0 at the end, -1. */
static int pipeline_fill(Source *s)
{
    Pipeline *p = s->pipeline;
    if (p->holding) {
        Py_CLEAR(p->slots[(p->taken - 1) % PIPE_SLOTS].owner);
        p->holding = 0;
    }
    while (!p->source_done && p->produced - p->taken < PIPE_SLOTS) {
        Slot *slot = &p->slots[p->produced % PIPE_SLOTS];
        /* each slot has a readinto buffer of its own */
        PyObject *shared = s->buffer;
        if (s->readinto) {
            if (!slot->buffer &&
                !(slot->buffer = PyByteArray_FromStringAndSize(NULL, (Py_ssize_t)s->read_size)))
                return -1;
            s->buffer = slot->buffer;
        }
        const char *data = NULL;
        size_t length = 0;
        int got = source_next(s, &data, &length);
        s->buffer = shared;
        if (got < 0)
            return -1;
        slot->data = data;
        slot->length = length;
        slot->end = got == 0;
        slot->owner = s->chunk;   /* read()'s result stays alive with the slot */
        s->chunk = NULL;
        p->source_done = slot->end;
        pthread_mutex_lock(&p->mutex);
        p->produced += 1;
        pthread_cond_broadcast(&p->changed);
        pthread_mutex_unlock(&p->mutex);
    }
    /* The worker is usually ahead; when it is not, it is about to be: a
     * short spin saves the sleep and the wake-up, which cost more than a
     * block's check. */
    for (int spin = 0; spin < 4096 && pipeline_checked(p) == p->taken; spin++)
        spin_pause();
    /* the acquiring load makes the slot's outcome visible; the mutex is
     * taken only to wait, and let go before the GIL is taken back */
    if (pipeline_checked(p) == p->taken) {
        Py_BEGIN_ALLOW_THREADS
        pthread_mutex_lock(&p->mutex);
        while (p->checked == p->taken)
            pthread_cond_wait(&p->changed, &p->mutex);
        pthread_mutex_unlock(&p->mutex);
        Py_END_ALLOW_THREADS
    }
    Slot *slot = &p->slots[p->taken % PIPE_SLOTS];
    p->taken += 1;
    p->holding = 1;
    return take_block(s, slot->end ? NULL : slot->data, &slot->outcome);
}

/* Blocks from here on go through the worker: a reader's checked source
 * that has shown itself long (a few full blocks), past its first bytes. */
static int pipeline_wanted(const Source *s)
{
    return s->strict && s->surrogates && !s->pipeline && !s->no_pipeline &&
           s->bom_state == 1 && !s->resume && s->blocks >= 2 &&
           s->length >= s->read_size / 2;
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
        if (pipeline_wanted(s) && !pipeline_start(s))
            s->no_pipeline = 1;
        if (s->pipeline) {
            int got = pipeline_fill(s);
            if (got <= 0)
                return got;
            if (s->length > 0)
                return 1;
            continue;
        }
        const char *data;
        size_t length;
        Outcome outcome;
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
                    check_end(s, &outcome);
                    return take_block(s, NULL, &outcome);
                }
            } else if (s->bom_state == 0) {
                drop_mark(s, &data, &length);
            }
        }
        check_block(s, data, length, &outcome);
        take_block(s, data, &outcome);
        s->blocks += 1;
        if (s->length > 0)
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

int tarn_source_finish(Source *s)
{
    for (;;) {
        int got = tarn_source_fill(s);
        if (got < 0)
            return -1;
        if (got == 0)
            break;
        s->taken = s->length;
    }
    if (!s->error)
        return 0;
    tarn_source_raise(s);
    return -1;
}

void tarn_source_raise(const Source *s)
{
    /* Positions count the bytes of the source, a dropped mark included. */
    uint64_t column = s->error_column + (s->error_line == 1 ? s->bom_length : 0);
    tarn_raise(s->error == 2, s->error_reason, s->error_offset + s->bom_length, s->error_line,
               column);
}
