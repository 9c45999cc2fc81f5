/* The tarn Python module: shared declarations of its four parts.
 *
 *   source.c  a Python source (file object, bytes-like, str) as the reader's
 *             input callback, checked on its way in (strict mode);
 *   walk.c    the iterators items, kvitems and parse over the reader;
 *   errors.c  the error types and tarn_raise;
 *   module.c  the module and check().
 *
 * Memory: an iterator owns one reader block (BLOCK_SIZE), the source's
 * blocks of input (one, or PIPE_SLOTS of READ_SIZE while a worker thread
 * checks them ahead of the reader), and the Python objects of the item it
 * is building. Everything it allocates comes from PyMem_Raw* or is a
 * Python object, so tracemalloc sees it. */
#ifndef TARN_PY_TARNPY_H
#define TARN_PY_TARNPY_H

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <stdint.h>
#include <tarnscan.h>

/* The reader's block: its record, the stack and the window. Nesting is
 * bounded by the checker's largest depth in both modes, so that strict and
 * lenient reading agree on what is too deep. */
#define TARN_PY_BLOCK_SIZE   (64u * 1024u)
#define TARN_PY_MAX_DEPTH    TSC_CHECK_MAX_DEPTH
#define TARN_PY_RESERVE      (TARN_PY_MAX_DEPTH + 2u)   /* the scalar inside counts a level */

/* Input is taken from the source in blocks of this size (read(n), or a
 * slice of an in-memory text), and checked a block at a time; check()
 * takes larger ones, having no reader to wait for. */
#define TARN_PY_READ_SIZE    (256u * 1024u)
#define TARN_PY_CHECK_READ_SIZE (1024u * 1024u)

/* ---- Errors (errors.c) -------------------------------------------------- */

extern PyObject *tarn_JSONError;
extern PyObject *tarn_IncompleteJSONError;
extern PyObject *tarn_Decimal;   /* decimal.Decimal */
extern PyObject *tarn_io_FileIO;
extern PyObject *tarn_io_BufferedReader;

/* Imports decimal.Decimal and the io types, and makes the error types:
 * once, at the module's start. Returns 0, or -1 with an exception. */
int tarn_errors_init(void);

/* Raises JSONError (or IncompleteJSONError when `incomplete`) with the
 * reason and position; a position of UINT64_MAX is unknown (None). */
void tarn_raise(int incomplete, const char *reason, uint64_t offset, uint64_t line,
                uint64_t column);

/* ---- Sources (source.c) ------------------------------------------------- */

/* What checking a block found. */
typedef struct Outcome {
    size_t      length;       /* bytes of the block to deliver (cut at an error) */
    int         error;        /* 0; 1 an error in the block; 2 the text ends too soon */
    uint8_t     sentinel;     /* deliver the byte after the cut */
    const char *reason;
    uint64_t    offset, line, column;
} Outcome;

typedef struct Pipeline Pipeline;

typedef struct Source {
    PyObject   *object;       /* the caller's source (a reference) */
    PyObject   *read;         /* its bound read method, or NULL for a text in memory */
    PyObject   *readinto;     /* readinto of a plain binary file, else NULL */
    Py_buffer   view;         /* a bytes-like source, while has_view */
    int         has_view;
    const char *memory;       /* a text in memory (view or str's UTF-8) */
    uint64_t    memory_length;
    uint64_t    memory_taken;
    PyObject   *chunk;        /* the object the current block lies in (read's result) */
    PyObject   *buffer;       /* bytearray that readinto fills */
    size_t      read_size;    /* bytes asked of each read */

    const char *data;         /* current block: data[taken, length) still to deliver */
    size_t      length;
    size_t      taken;
    const char *resume;       /* a block put aside while the bytes of a partial mark go first */
    size_t      resume_length;

    int         bom_state;    /* 0 deciding, 1 done; bom_matched bytes of EF BB BF seen */
    int         bom_matched;
    uint64_t    bom_length;   /* 3 when a byte-order mark was dropped */

    uint8_t     ended;        /* the source has delivered its last byte */
    uint8_t     stopped;      /* nothing past the first error is delivered */
    uint8_t     exhausted;    /* the reader has been told that the input ended */
    uint8_t     failed;       /* a Python exception is set (read raised, or a signal) */
    uint8_t     closing;      /* the document is being closed: deliver nothing more */

    /* Strict mode: every block is checked before the reader sees it. */
    uint8_t     strict;
    uint8_t     surrogates;   /* for a reader: also stop at what it cannot hand out */
    uint8_t     sentinel;     /* deliver one 0xFF byte after the text cut at an error */
    uint8_t     split_values; /* multiple values: white space between them reads as ',' */
    char        last_byte;    /* the checker's side: the last byte checked */
    uint32_t    split_depth;  /* the split's view: containers open, in a string, after '\' */
    uint8_t     split_string, split_escape;
    TSCCheck    check;        /* the checker's side: the worker's while it runs */
    uint64_t    fed;          /* bytes given to the checker */
    uint8_t     cut;          /* the checker's side has cut a block: the rest is not checked */
    uint8_t     no_pipeline;  /* the worker could not be started */
    Pipeline   *pipeline;     /* the checking worker, once the text is long */
    uint64_t    blocks;       /* blocks taken in line */
    int         error;        /* 0, or an error is recorded at error_offset */
    const char *error_reason;
    uint64_t    error_offset, error_line, error_column;
} Source;

/* Prepares `s` over `object`. Returns 0, or -1 with TypeError for a source
 * that is none of the kinds taken. `checking` asks for the checker (flags as
 * TSCCheckInit's); `surrogates` also stops at a lone surrogate escape or a
 * \u0000 in a member name. */
int  tarn_source_init(Source *s, PyObject *object, int strict, uint32_t check_flags,
                      int surrogates, size_t read_size);

/* With `split`, top-level values separated by white space reach the reader
 * separated by commas, which is how it reads one value after another. */
void tarn_source_split_values(Source *s, int split);
void tarn_source_release(Source *s);
int  tarn_source_traverse(Source *s, visitproc visit, void *arg);

/* Takes the next block of input into s->data (checked, in strict mode).
 * Returns 1 with a block, 0 at the end of the input (or at the first error),
 * -1 with a Python exception set. */
int  tarn_source_fill(Source *s);

/* The reader's input callback; user data is the Source. */
int64_t tarn_source_callback(char *buffer, uint64_t room, int64_t offset, void *source);

/* Checks the rest of the input, delivering nothing of it (strict mode).
 * Returns 0 when it is sound, -1 with an exception: read()'s, or the
 * recorded error. */
int  tarn_source_finish(Source *s);

/* Raises the recorded error (strict mode). */
void tarn_source_raise(const Source *s);

/* ---- Iterators (walk.c) ------------------------------------------------- */

extern PyTypeObject tarn_IteratorType;

enum { TARN_ITEMS, TARN_KVITEMS, TARN_PARSE };

PyObject *tarn_iterator_new(int mode, PyObject *source, PyObject *prefix, int use_float,
                            int multiple_values, int lenient);

#endif /* TARN_PY_TARNPY_H */
