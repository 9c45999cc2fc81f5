/* The iterators: items, kvitems and parse over one reader document.
 *
 * items and kvitems walk only towards their prefix. Every container the
 * walk enters has a path that spells the start of the prefix, so the path
 * is never built: a frame keeps how many bytes of the prefix its path
 * covers, and a child is compared with the next part of the prefix (its
 * member name, or "item" for an array element). A child that cannot lead
 * to the prefix is left to the reader, which passes over it building
 * nothing. At the prefix the value is built whole, iteratively (an explicit
 * stack, so that deep nesting costs no C stack).
 *
 * parse reports every value, as ijson's events. Prefix strings are shared:
 * an array's frame keeps its elements' prefix, an object's a dict from
 * member name to prefix; a frame slot keeps both for the next container at
 * its depth with the same prefix (the same object, as the caches make it),
 * so the records of a long array reuse one set of prefixes.
 *
 * After every value the walk asks whether it may have been cut: in strict
 * mode by the first error (the reader's input ends there), in lenient mode
 * by the end of the input. The reader's own limits (a member name or a
 * number longer than its window, nesting beyond its bound) end its
 * document with `depth` left raised, which a container's end shows. */
#include "tarnpy.h"

#include <string.h>

/* Member names as str objects, kept for names that repeat: short ASCII
 * names in a small table indexed by a hash of their bytes. */
#define KEY_SLOTS 512u
#define KEY_MAX_LENGTH 32u

typedef struct KeySlot {
    PyObject *key;      /* an ASCII str, or NULL */
    uint32_t  hash;
    uint32_t  length;
} KeySlot;

/* A container open in the reader: what the walk and the builder share. */
typedef struct Open {
    const char *entry;      /* its entry from TSCNext, valid while it is open */
    int32_t     depth;      /* the reader's depth with this container open */
    int32_t     irregular;  /* balance less depth when it opened */
} Open;

/* An open container of the walk. */
typedef struct Frame {
    Open        open;
    uint32_t    matched;    /* items/kvitems: bytes of the prefix its path spells */
    uint8_t     object;     /* 'O' (else 'A') */
    uint8_t     root;       /* a top-level value: its children's paths have no "." */
    uint8_t     pairs;      /* kvitems: the object at the prefix, its members reported */
    /* parse, kept by the slot for the next container with the same prefix: */
    PyObject   *prefix;         /* its prefix */
    PyObject   *item_prefix;    /* an array's elements' prefix, or NULL */
    PyObject   *member_prefix;  /* dict: member name -> the member's prefix, or NULL */
} Frame;

/* A container being built. */
typedef struct Build {
    Open        open;
    PyObject   *container;  /* held by its parent (the root by the builder) */
} Build;

typedef struct Iterator {
    PyObject_HEAD
    int          mode;
    uint8_t      use_float, multiple, lenient;
    uint8_t      finished;   /* ended, failed or closed: only StopIteration now */
    uint8_t      running;    /* inside next(): a read() that calls next() is refused */
    Source       source;
    void        *block;      /* the reader's block */
    TSCDocument *doc;        /* NULL until the first next() */
    char        *target;     /* the prefix as UTF-8, NUL-terminated */
    size_t       target_length;
    Frame       *frames;
    size_t       frame_count, frame_slots, frame_room;  /* open, ever used, allocated */
    Build       *builds;
    size_t       build_room;
    uint64_t     roots;      /* top-level values met */
    PyObject    *queue[3];   /* parse: events to hand out, oldest first */
    int          queue_head, queue_count;
    char        *text;       /* a string's pieces joined */
    size_t       text_room;
    KeySlot     *keys;       /* KEY_SLOTS slots */
    PyObject    *member_caches;  /* parse: prefix -> dict of its members' prefixes */
    PyObject    *item_caches;    /* parse: prefix -> its elements' prefix */
    size_t       prefixes_kept;
} Iterator;

/* Event names, and the prefix of top-level values. */
static PyObject *ev_start_map, *ev_map_key, *ev_end_map, *ev_start_array, *ev_end_array,
                *ev_string, *ev_number, *ev_boolean, *ev_null, *empty_prefix, *dot_item,
                *item_text;

static int events_ready(void)
{
    if (ev_start_map)
        return 0;
    struct { PyObject **slot; const char *text; } names[] = {
        {&ev_start_map, "start_map"}, {&ev_map_key, "map_key"}, {&ev_end_map, "end_map"},
        {&ev_start_array, "start_array"}, {&ev_end_array, "end_array"},
        {&ev_string, "string"}, {&ev_number, "number"}, {&ev_boolean, "boolean"},
        {&ev_null, "null"}, {&empty_prefix, ""}, {&dot_item, ".item"},
        {&item_text, "item"}};
    for (size_t i = 0; i < sizeof names / sizeof names[0]; i++) {
        *names[i].slot = PyUnicode_InternFromString(names[i].text);
        if (!*names[i].slot)
            return -1;
    }
    return 0;
}

/* ---- Errors ------------------------------------------------------------- */

static const uint64_t unknown = UINT64_MAX;

/* The value just read may end at the error or at the end of the input. */
static int value_sound(Iterator *it)
{
    Source *s = &it->source;
    if (s->failed)
        return -1;
    if (s->error && s->exhausted) {
        tarn_source_raise(s);
        return -1;
    }
    return 0;
}

/* The reader stopped where the text is not yet over: the error there, or
 * one of its limits. */
static int reader_stopped(Iterator *it, const char *limit)
{
    Source *s = &it->source;
    if (s->failed)
        return -1;
    if (s->error) {
        tarn_source_raise(s);
        return -1;
    }
    tarn_raise(0, limit, unknown, unknown, unknown);
    return -1;
}

static const char limits[] =
    "the text goes beyond tarn's limits (a member name longer than its window, or nesting "
    "deeper than 4096 levels)";

static void open_at(const Iterator *it, Open *o, const char *entry)
{
    o->entry = entry;
    o->depth = it->doc->depth;
    o->irregular = it->doc->balance - it->doc->depth;
}

/* A container has ended (TSCNext returned NULL for it). */
static int container_end(Iterator *it, const Open *o)
{
    if (value_sound(it) < 0)
        return -1;
    if (it->doc->depth >= o->depth)
        return reader_stopped(it, limits);
    if (it->lenient && it->source.exhausted &&
        it->doc->balance - it->doc->depth > o->irregular) {
        tarn_raise(1, "the text ends inside a container", unknown, unknown, unknown);
        return -1;
    }
    return 0;
}

/* The next child of `o` (NULL: the next top-level value). Returns 1 with
 * *child; 0 when `o` has ended whole (or, for NULL, the document has, which
 * the caller ends); -1 with an exception. */
static int next_child(Iterator *it, const Open *o, uint64_t limit, const char **child)
{
    *child = TSCNext(o ? o->entry : NULL, limit, it->doc);
    if (it->source.failed)
        return -1;
    if (*child)
        return 1;
    return o && container_end(it, o) < 0 ? -1 : 0;
}

/* Another top-level value. */
static int root_value(Iterator *it)
{
    it->roots += 1;
    if (it->roots > 1 && !it->multiple) {
        /* strict mode stops the input before it; the lenient reader reads on */
        tarn_raise(0, "unexpected text after the value (multiple_values=True reads more than one)",
                   unknown, unknown, unknown);
        return -1;
    }
    return 0;
}

/* The reader has finished the document: the end of the iteration, once
 * the rest of the text is checked. Returns NULL, with an exception or not. */
static PyObject *document_end(Iterator *it)
{
    Source *s = &it->source;
    if (s->failed)
        return NULL;
    if (it->doc->depth != 0) {
        reader_stopped(it, limits);
        return NULL;
    }
    if (s->strict) {
        tarn_source_finish(s);
        return NULL;
    }
    if (it->doc->balance > 0)
        tarn_raise(1, "the text ends inside a value", unknown, unknown, unknown);
    else if (it->doc->balance < 0)
        tarn_raise(0, "unexpected text after the values", unknown, unknown, unknown);
    else if (it->roots == 0 && !it->multiple)
        tarn_raise(1, "the text holds no value", unknown, unknown, unknown);
    return NULL;
}

/* ---- Scalars ------------------------------------------------------------ */

static uint32_t name_hash(const char *name, size_t length)
{
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < length; i++)
        h = (h ^ (unsigned char)name[i]) * 16777619u;
    return h;
}

static PyObject *decode(Iterator *it, const char *text, size_t length)
{
    return PyUnicode_DecodeUTF8(text, (Py_ssize_t)length, it->lenient ? "surrogateescape" : NULL);
}

/* The str of a member name (a new reference). */
static const char cut_name[] =
    "member name that tarn's window cannot hold whole, or one with \\u0000";

/* A member's name as a str; the name must be the whole one the text holds
 * (the reader cuts a name to its window's room and at an escaped NUL). */
static PyObject *key_object(Iterator *it, const char *name)
{
    if (TSCNameCut(it->doc)) {
        reader_stopped(it, cut_name);
        return NULL;
    }
    size_t length = strlen(name);
    KeySlot *slot = NULL;
    uint32_t hash = 0;
    if (length <= KEY_MAX_LENGTH) {
        hash = name_hash(name, length);
        slot = &it->keys[hash & (KEY_SLOTS - 1)];
        if (slot->key && slot->hash == hash && slot->length == length &&
            memcmp(PyUnicode_DATA(slot->key), name, length) == 0) {
            Py_INCREF(slot->key);
            return slot->key;
        }
    }
    PyObject *key = decode(it, name, length);
    if (key && slot && PyUnicode_IS_ASCII(key)) {
        Py_INCREF(key);
        Py_XSETREF(slot->key, key);
        slot->hash = hash;
        slot->length = (uint32_t)length;
    }
    return key;
}

static int text_room(Iterator *it, size_t wanted)
{
    if (wanted <= it->text_room)
        return 0;
    size_t room = it->text_room ? it->text_room : 4096;
    while (room < wanted)
        room *= 2;
    char *text = PyMem_RawRealloc(it->text, room);
    if (!text) {
        PyErr_NoMemory();
        return -1;
    }
    it->text = text;
    it->text_room = room;
    return 0;
}

/* The string on top, its pieces joined. */
static PyObject *string_value(Iterator *it)
{
    int complete = 0;
    uint64_t length = 0;
    char *piece = TSCStringEx(&complete, &length, it->doc);
    if (it->source.failed)
        return NULL;
    if (!piece) {
        reader_stopped(it, "string that tarn's window cannot hold");
        return NULL;
    }
    if (complete) {
        if (value_sound(it) < 0)
            return NULL;
        return decode(it, piece, length);
    }
    size_t used = 0;
    for (;;) {
        if (text_room(it, used + length) < 0)
            return NULL;
        memcpy(it->text + used, piece, length);
        used += length;
        if (complete)
            break;
        piece = TSCStringEx(&complete, &length, it->doc);
        if (it->source.failed)
            return NULL;
        if (!piece) {
            reader_stopped(it, "string that tarn's window cannot hold");
            return NULL;
        }
    }
    if (value_sound(it) < 0)
        return NULL;
    PyObject *value = decode(it, it->text, used);
    if (it->text_room > (1u << 20)) {
        /* one long string should not keep its room for the rest of the walk */
        PyMem_RawFree(it->text);
        it->text = NULL;
        it->text_room = 0;
    }
    return value;
}

/* int's conversion of long digit strings is bounded (640 digits at least);
 * beyond that, the digits go through Decimal, which has no bound. */
#define INT_TEXT_MAX 640u

static PyObject *number_object(Iterator *it, const char *text, size_t length, int negative)
{
    /* The shape of a JSON number, the integer's value while it fits. */
    size_t i = 0;
    uint64_t value = 0;
    while (i < length && text[i] >= '0' && text[i] <= '9') {
        value = value * 10 + (uint64_t)(text[i] - '0');
        i += 1;
    }
    int integer = i == length;
    int shaped = i > 0;
    if (shaped && !integer) {
        if (text[i] == '.') {
            size_t start = ++i;
            while (i < length && text[i] >= '0' && text[i] <= '9')
                i += 1;
            shaped = i > start;
        }
        if (shaped && i < length && (text[i] == 'e' || text[i] == 'E')) {
            i += 1;
            if (i < length && (text[i] == '+' || text[i] == '-'))
                i += 1;
            size_t start = i;
            while (i < length && text[i] >= '0' && text[i] <= '9')
                i += 1;
            shaped = i > start;
        }
        shaped = shaped && i == length;
    }
    if (!shaped) {
        /* only the lenient reader hands out such text */
        PyObject *shown = PyUnicode_DecodeUTF8(text, (Py_ssize_t)(length < 40 ? length : 40),
                                               "replace");
        if (shown) {
            PyObject *reason = PyUnicode_FromFormat("invalid number %R", shown);
            Py_DECREF(shown);
            if (reason) {
                tarn_raise(0, PyUnicode_AsUTF8(reason), unknown, unknown, unknown);
                Py_DECREF(reason);
            }
        }
        return NULL;
    }
    if (integer && length <= 18)
        return PyLong_FromLongLong(negative ? -(long long)value : (long long)value);

    char local[64];
    char *signed_text = length + 2 <= sizeof local ? local : PyMem_RawMalloc(length + 2);
    if (!signed_text)
        return PyErr_NoMemory();
    signed_text[0] = '-';
    memcpy(signed_text + 1, text, length);
    signed_text[length + 1] = '\0';
    const char *number = negative ? signed_text : signed_text + 1;
    size_t number_length = length + (negative ? 1 : 0);
    PyObject *result = NULL;
    if (integer && length <= INT_TEXT_MAX) {
        result = PyLong_FromString(number, NULL, 10);
    } else if (it->use_float && !integer) {
        double d = PyOS_string_to_double(number, NULL, NULL);
        if (!(d == -1.0 && PyErr_Occurred()))
            result = PyFloat_FromDouble(d);
    } else {
        PyObject *string = PyUnicode_FromStringAndSize(number, (Py_ssize_t)number_length);
        if (string) {
            result = PyObject_CallOneArg(tarn_Decimal, string);
            Py_DECREF(string);
        }
        if (result && integer)
            Py_SETREF(result, PyNumber_Long(result));
    }
    if (signed_text != local)
        PyMem_RawFree(signed_text);
    return result;
}

static PyObject *number_value(Iterator *it)
{
    int negative = TSCNegative(it->doc);
    uint64_t length = 0;
    const char *text = TSCNumberText(&length, it->doc);
    if (it->source.failed)
        return NULL;
    if (!text) {
        reader_stopped(it, it->lenient ? "invalid number, or one longer than tarn's window"
                                       : "number longer than tarn's window");
        return NULL;
    }
    if (value_sound(it) < 0)
        return NULL;
    return number_object(it, text, length, negative);
}

/* The scalar on top, read and popped (a new reference). */
static PyObject *scalar_value(Iterator *it, char type)
{
    switch (type) {
    case 'S':
        return string_value(it);
    case 'N':
        return number_value(it);
    case 'T':
    case 'F':
    case '0':
        TSCBoolean(it->doc);
        if (value_sound(it) < 0)
            return NULL;
        return type == 'T' ? Py_NewRef(Py_True) : type == 'F' ? Py_NewRef(Py_False)
                                                              : Py_NewRef(Py_None);
    default:
        reader_stopped(it, "unexpected text where a value belongs");
        return NULL;
    }
}

/* ---- Building whole values ---------------------------------------------- */

static PyObject *new_container(char type)
{
    return type == 'O' ? PyDict_New() : PyList_New(0);
}

static int build_push(Iterator *it, size_t index, const char *entry, PyObject *container)
{
    if (index >= it->build_room) {
        size_t room = it->build_room ? it->build_room * 2 : 64;
        Build *builds = PyMem_RawRealloc(it->builds, room * sizeof *builds);
        if (!builds) {
            PyErr_NoMemory();
            return -1;
        }
        it->builds = builds;
        it->build_room = room;
    }
    Build *b = &it->builds[index];
    open_at(it, &b->open, entry);
    b->container = container;
    return 0;
}

/* The container just returned by TSCNext, read whole. */
static PyObject *container_value(Iterator *it, const char *entry)
{
    PyObject *root = new_container(*entry);
    if (!root || build_push(it, 0, entry, root) < 0) {
        Py_XDECREF(root);
        return NULL;
    }
    size_t top = 0;
    for (;;) {
        Build *b = &it->builds[top];
        const char *child;
        int got = next_child(it, &b->open, UINT64_MAX, &child);
        if (got < 0)
            goto fail;
        if (got == 0) {
            if (top == 0)
                return root;
            top -= 1;
            continue;
        }
        PyObject *key = NULL;
        if (PyDict_CheckExact(b->container) && !(key = key_object(it, child + 1)))
            goto fail;
        int nested = *child == 'O' || *child == 'A';
        PyObject *value = nested ? new_container(*child) : scalar_value(it, *child);
        int added = -1;
        if (value)
            added = key ? PyDict_SetItem(b->container, key, value)
                        : PyList_Append(b->container, value);
        Py_XDECREF(key);
        if (added < 0) {
            Py_XDECREF(value);
            goto fail;
        }
        Py_DECREF(value);   /* the container holds it */
        if (nested) {
            if (build_push(it, top + 1, child, value) < 0)
                goto fail;
            top += 1;
        }
    }
fail:
    Py_DECREF(root);
    return NULL;
}

static PyObject *value_of(Iterator *it, const char *entry)
{
    if (*entry == 'O' || *entry == 'A')
        return container_value(it, entry);
    return scalar_value(it, *entry);
}

/* ---- The walk ----------------------------------------------------------- */

/* Opens frame slot frame_count for the container `entry`. */
static Frame *frame_push(Iterator *it, const char *entry, int root)
{
    if (it->frame_count == it->frame_room) {
        size_t room = it->frame_room ? it->frame_room * 2 : 32;
        Frame *frames = PyMem_RawRealloc(it->frames, room * sizeof *frames);
        if (!frames) {
            PyErr_NoMemory();
            return NULL;
        }
        it->frames = frames;
        it->frame_room = room;
    }
    Frame *f = &it->frames[it->frame_count];
    if (it->frame_count == it->frame_slots) {
        memset(f, 0, sizeof *f);
        it->frame_slots += 1;
    }
    it->frame_count += 1;
    open_at(it, &f->open, entry);
    f->matched = 0;
    f->object = *entry == 'O';
    f->root = (uint8_t)root;
    f->pairs = 0;
    return f;
}

enum { MATCH_NONE, MATCH_EXACT, MATCH_INSIDE };

/* How the child of `f` (or a top-level value) stands to the prefix; the
 * bytes of the prefix its path spells go to *matched. */
static int relation(const Iterator *it, const Frame *f, const char *child, uint32_t *matched)
{
    if (!f) {
        *matched = 0;
        return it->target_length == 0 ? MATCH_EXACT : MATCH_INSIDE;
    }
    size_t start = f->matched + (f->root ? 0 : 1);
    const char *part = f->object ? child + 1 : "item";
    if (start > it->target_length)
        return MATCH_NONE;
    /* most names differ from the prefix's part at their first byte */
    const char *want = it->target + start;
    size_t room = it->target_length - start, length = 0;
    while (part[length] && length < room && part[length] == want[length])
        length += 1;
    if (part[length])
        return MATCH_NONE;
    *matched = (uint32_t)(start + length);
    if (start + length == it->target_length)
        return MATCH_EXACT;
    return it->target[start + length] == '.' ? MATCH_INSIDE : MATCH_NONE;
}

/* The bytes of a member name the walk needs from the reader: whole for
 * pairs, else one more than the rest of the prefix, enough to tell whether
 * the name is its next part (the reader keeps no more, however long). */
static uint64_t name_limit(const Iterator *it, const Frame *f)
{
    if (!f || f->pairs || !f->object)
        return UINT64_MAX;
    size_t start = f->matched + (f->root ? 0 : 1);
    return start > it->target_length ? 1 : it->target_length - start + 1;
}

static PyObject *next_item(Iterator *it)
{
    for (;;) {
        Frame *f = it->frame_count ? &it->frames[it->frame_count - 1] : NULL;
        const char *child;
        int got = next_child(it, f ? &f->open : NULL, name_limit(it, f), &child);
        if (got < 0)
            return NULL;
        if (got == 0) {
            if (!f)
                return document_end(it);
            it->frame_count -= 1;
            continue;
        }
        if (!f && root_value(it) < 0)
            return NULL;
        if (f && f->pairs) {
            PyObject *key = key_object(it, child + 1);
            if (!key)
                return NULL;
            PyObject *value = value_of(it, child);
            if (!value) {
                Py_DECREF(key);
                return NULL;
            }
            PyObject *pair = PyTuple_Pack(2, key, value);
            Py_DECREF(key);
            Py_DECREF(value);
            return pair;
        }
        uint32_t matched;
        int match = relation(it, f, child, &matched);
        /* a name cut short of the limit is not the name the text holds */
        if (match != MATCH_NONE && f && f->object && TSCNameCut(it->doc) &&
            strlen(child + 1) < name_limit(it, f)) {
            reader_stopped(it, cut_name);
            return NULL;
        }
        int nested = *child == 'O' || *child == 'A';
        if (match == MATCH_EXACT) {
            if (it->mode == TARN_ITEMS)
                return value_of(it, child);
            if (*child == 'O') {
                Frame *inner = frame_push(it, child, f == NULL);
                if (!inner)
                    return NULL;
                inner->pairs = 1;
            }
        } else if (match == MATCH_INSIDE && nested) {
            Frame *inner = frame_push(it, child, f == NULL);
            if (!inner)
                return NULL;
            inner->matched = matched;
        }
        /* anything else is passed over by the next TSCNext */
    }
}

/* ---- parse -------------------------------------------------------------- */

static int queue_event(Iterator *it, PyObject *prefix, PyObject *event, PyObject *value)
{
    PyObject *triple = PyTuple_Pack(3, prefix, event, value);
    if (!triple)
        return -1;
    it->queue[(it->queue_head + it->queue_count) % 3] = triple;
    it->queue_count += 1;
    return 0;
}

static PyObject *queue_take(Iterator *it)
{
    PyObject *triple = it->queue[it->queue_head];
    it->queue[it->queue_head] = NULL;
    it->queue_head = (it->queue_head + 1) % 3;
    it->queue_count -= 1;
    return triple;
}

static void queue_clear(Iterator *it)
{
    while (it->queue_count)
        Py_DECREF(queue_take(it));
}

/* Prefix strings kept in all, beyond which the caches start over: a
 * document whose names never repeat keeps no more than this. */
#define PREFIXES_KEPT 16384

static void count_kept(Iterator *it)
{
    if (++it->prefixes_kept < PREFIXES_KEPT)
        return;
    it->prefixes_kept = 0;
    PyDict_Clear(it->member_caches);
    PyDict_Clear(it->item_caches);
    for (size_t i = 0; i < it->frame_count; i++)
        if (it->frames[i].member_prefix)
            PyDict_Clear(it->frames[i].member_prefix);
}

/* The prefix of a member named `key` of object frame `f` (a new reference). */
static PyObject *member_prefix(Iterator *it, Frame *f, PyObject *key)
{
    if (f->root)
        return Py_NewRef(key);   /* a top-level object's members: the name alone */
    PyObject *prefix = PyDict_GetItemWithError(f->member_prefix, key);
    if (prefix)
        return Py_NewRef(prefix);
    if (PyErr_Occurred())
        return NULL;
    prefix = PyUnicode_FromFormat("%U.%U", f->prefix, key);
    if (!prefix)
        return NULL;
    if (PyDict_SetItem(f->member_prefix, key, prefix) < 0) {
        Py_DECREF(prefix);
        return NULL;
    }
    count_kept(it);
    return prefix;
}

/* What containers with `prefix` share (a new reference): with `suffix`,
 * the prefix of their elements; else the dict of their members' prefixes. */
static PyObject *cached(Iterator *it, PyObject *cache, PyObject *prefix, PyObject *suffix)
{
    PyObject *value = PyDict_GetItemWithError(cache, prefix);
    if (value)
        return Py_NewRef(value);
    if (PyErr_Occurred())
        return NULL;
    value = !suffix ? PyDict_New()
                    : suffix == item_text ? Py_NewRef(item_text) : PyUnicode_Concat(prefix, suffix);
    if (value && PyDict_SetItem(cache, prefix, value) < 0)
        Py_CLEAR(value);
    if (value)
        count_kept(it);
    return value;
}

/* Opens a parse frame with `prefix`, keeping the slot's caches when the
 * container before it at this depth had the same prefix, else taking them
 * from the iterator's caches by prefix. */
static Frame *parse_frame(Iterator *it, const char *entry, int root, PyObject *prefix)
{
    Frame *f = frame_push(it, entry, root);
    if (!f)
        return NULL;
    if (f->prefix != prefix) {
        Py_INCREF(prefix);
        Py_XSETREF(f->prefix, prefix);
        Py_CLEAR(f->item_prefix);
        Py_CLEAR(f->member_prefix);
    }
    if (f->object && !root && !f->member_prefix)
        f->member_prefix = cached(it, it->member_caches, prefix, NULL);
    else if (!f->object && !f->item_prefix)
        f->item_prefix = cached(it, it->item_caches, prefix, root ? item_text : dot_item);
    if ((f->object && !root && !f->member_prefix) || (!f->object && !f->item_prefix)) {
        it->frame_count -= 1;
        return NULL;
    }
    return f;
}

static PyObject *scalar_event(char type)
{
    switch (type) {
    case 'S': return ev_string;
    case 'N': return ev_number;
    case 'T':
    case 'F': return ev_boolean;
    default:  return ev_null;
    }
}

/* One step of the walk: queues the events of the next child, or of a
 * container's end. Returns 1, 0 at the end of the document, -1. */
static int parse_step(Iterator *it)
{
    Frame *f = it->frame_count ? &it->frames[it->frame_count - 1] : NULL;
    const char *child;
    int got = next_child(it, f ? &f->open : NULL, UINT64_MAX, &child);
    if (got < 0)
        return -1;
    if (got == 0) {
        if (!f) {
            document_end(it);
            return PyErr_Occurred() ? -1 : 0;
        }
        it->frame_count -= 1;
        return queue_event(it, f->prefix, f->object ? ev_end_map : ev_end_array, Py_None) < 0
            ? -1 : 1;
    }
    if (!f && root_value(it) < 0)
        return -1;
    PyObject *prefix;   /* the child's prefix, held for this step */
    if (!f) {
        prefix = Py_NewRef(empty_prefix);
    } else if (!f->object) {
        prefix = Py_NewRef(f->item_prefix);
    } else {
        PyObject *key = key_object(it, child + 1);
        if (!key)
            return -1;
        prefix = queue_event(it, f->prefix, ev_map_key, key) < 0 ? NULL
                                                                : member_prefix(it, f, key);
        Py_DECREF(key);
        if (!prefix)
            return -1;
    }
    int stepped = -1;
    if (*child == 'O' || *child == 'A') {
        if (queue_event(it, prefix, *child == 'O' ? ev_start_map : ev_start_array, Py_None) == 0 &&
            parse_frame(it, child, f == NULL, prefix))
            stepped = 1;
    } else {
        PyObject *value = scalar_value(it, *child);
        if (value && queue_event(it, prefix, scalar_event(*child), value) == 0)
            stepped = 1;
        Py_XDECREF(value);
    }
    Py_DECREF(prefix);
    return stepped;
}

static PyObject *next_event(Iterator *it)
{
    if (it->queue_count)
        return queue_take(it);
    int stepped = parse_step(it);
    if (stepped <= 0) {
        queue_clear(it);
        return NULL;
    }
    return queue_take(it);
}

/* ---- The iterator object ------------------------------------------------ */

/* Closes the document and lets go of the source. */
static void iterator_release(Iterator *it)
{
    it->finished = 1;
    if (it->doc) {
        it->source.closing = 1;   /* closing reads the source to its end otherwise */
        TSCCloseDocument(it->doc);
        it->doc = NULL;
    }
    PyMem_RawFree(it->block);
    it->block = NULL;
    tarn_source_release(&it->source);
    queue_clear(it);
}

static int iterator_start(Iterator *it)
{
    it->block = PyMem_RawMalloc(TARN_PY_BLOCK_SIZE);
    if (!it->block) {
        PyErr_NoMemory();
        return -1;
    }
    it->doc = _TSCOpenDocument(tarn_source_callback, &it->source, it->block, TARN_PY_BLOCK_SIZE,
                               TARN_PY_RESERVE);
    if (it->source.failed)
        return -1;
    if (!it->doc) {
        PyErr_SetString(PyExc_SystemError, "tarn: the reader refused its block");
        return -1;
    }
    return 0;
}

static PyObject *iterator_next(Iterator *it)
{
    if (it->finished)
        return NULL;
    if (it->running) {
        PyErr_SetString(PyExc_ValueError, "tarn iterator already executing");
        return NULL;
    }
    it->running = 1;
    PyObject *result = NULL;
    if (it->doc || iterator_start(it) == 0)
        result = it->mode == TARN_PARSE ? next_event(it) : next_item(it);
    it->running = 0;
    if (!result)
        iterator_release(it);
    return result;
}

static PyObject *iterator_close(Iterator *it, PyObject *unused)
{
    (void)unused;
    if (it->running) {
        PyErr_SetString(PyExc_ValueError, "tarn iterator already executing");
        return NULL;
    }
    iterator_release(it);
    Py_RETURN_NONE;
}

static int iterator_traverse(Iterator *it, visitproc visit, void *arg)
{
    for (int i = 0; i < it->queue_count; i++)
        Py_VISIT(it->queue[(it->queue_head + i) % 3]);
    return tarn_source_traverse(&it->source, visit, arg);
}

static int iterator_clear(Iterator *it)
{
    if (!it->running)
        iterator_release(it);
    return 0;
}

static void iterator_dealloc(Iterator *it)
{
    PyObject_GC_UnTrack(it);
    iterator_release(it);
    for (size_t i = 0; i < it->frame_slots; i++) {
        Py_XDECREF(it->frames[i].prefix);
        Py_XDECREF(it->frames[i].item_prefix);
        Py_XDECREF(it->frames[i].member_prefix);
    }
    PyMem_RawFree(it->frames);
    PyMem_RawFree(it->builds);
    PyMem_RawFree(it->text);
    if (it->keys) {
        for (size_t i = 0; i < KEY_SLOTS; i++)
            Py_XDECREF(it->keys[i].key);
        PyMem_RawFree(it->keys);
    }
    PyMem_RawFree(it->target);
    Py_XDECREF(it->member_caches);
    Py_XDECREF(it->item_caches);
    PyObject_GC_Del(it);
}

static PyMethodDef iterator_methods[] = {
    {"close", (PyCFunction)iterator_close, METH_NOARGS,
     "close()\n--\n\nStops the iteration and releases the document and the source "
     "(nothing more is read). Later next() calls raise StopIteration."},
    {NULL, NULL, 0, NULL}};

PyTypeObject tarn_IteratorType = {
    PyVarObject_HEAD_INIT(NULL, 0)
    .tp_name = "tarn.Iterator",
    .tp_basicsize = sizeof(Iterator),
    .tp_dealloc = (destructor)iterator_dealloc,
    .tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC,
    .tp_doc = "An iterator over a JSON text, made by tarn.items, tarn.kvitems and tarn.parse.\n\n"
              "It reads the source as it goes, in constant memory; close() (or dropping\n"
              "it) releases the document without reading the rest.",
    .tp_traverse = (traverseproc)iterator_traverse,
    .tp_clear = (inquiry)iterator_clear,
    .tp_iter = PyObject_SelfIter,
    .tp_iternext = (iternextfunc)iterator_next,
    .tp_methods = iterator_methods,
};

PyObject *tarn_iterator_new(int mode, PyObject *source, PyObject *prefix, int use_float,
                            int multiple_values, int lenient)
{
    if (events_ready() < 0)
        return NULL;
    const char *target = "";
    Py_ssize_t target_length = 0;
    if (prefix) {
        if (!PyUnicode_Check(prefix)) {
            PyErr_Format(PyExc_TypeError, "prefix must be str, not %.200s",
                         Py_TYPE(prefix)->tp_name);
            return NULL;
        }
        target = PyUnicode_AsUTF8AndSize(prefix, &target_length);
        if (!target)
            return NULL;
    }
    Iterator *it = PyObject_GC_New(Iterator, &tarn_IteratorType);
    if (!it)
        return NULL;
    /* everything after the header starts zeroed, so dealloc works from here */
    memset((char *)it + sizeof(PyObject), 0, sizeof *it - sizeof(PyObject));
    it->mode = mode;
    it->use_float = (uint8_t)(use_float != 0);
    it->multiple = (uint8_t)(multiple_values != 0);
    it->lenient = (uint8_t)(lenient != 0);
    it->target = PyMem_RawMalloc((size_t)target_length + 1);
    it->keys = PyMem_RawCalloc(KEY_SLOTS, sizeof *it->keys);
    if (mode == TARN_PARSE) {
        it->member_caches = PyDict_New();
        it->item_caches = PyDict_New();
    }
    if (!it->target || !it->keys ||
        (mode == TARN_PARSE && (!it->member_caches || !it->item_caches))) {
        PyErr_NoMemory();
        Py_DECREF(it);
        return NULL;
    }
    memcpy(it->target, target, (size_t)target_length + 1);
    it->target_length = (size_t)target_length;
    uint32_t flags = multiple_values ? TSC_CHECK_LINES : 0;
    if (tarn_source_init(&it->source, source, !lenient, flags, 1, TARN_PY_READ_SIZE) < 0) {
        Py_DECREF(it);
        return NULL;
    }
    tarn_source_split_values(&it->source, multiple_values);
    PyObject_GC_Track(it);
    return (PyObject *)it;
}
