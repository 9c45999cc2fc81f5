/* tarnscan: a pull reader for JSON text that works inside one fixed block.
 *
 * A document is opened over an input callback and walked with TSCNext, which
 * returns the next member or element of a container the caller names; the
 * caller reads the values it wants with the typed accessors and lets the
 * reader pass over the rest. Everything lives in one block of a size fixed at
 * open: the TSCDocument record, a stack of the open containers with their
 * member names, and a sliding window over the input. Nothing is allocated
 * after open. Strings are decoded in place and handed out as pointers into
 * the window, in pieces when a string is longer than the window.
 *
 * The reader is lenient: any closing bracket closes any container, stray
 * commas are passed over, top-level values may follow one another separated
 * by commas, and "#" starts a comment to the end of the line where a value is
 * expected. It reports irregularities only through the record's `balance`:
 * once the root has ended (TSCNext(NULL, ...) returned NULL), 0 means the
 * text was whole and regular; above 0 it was cut short (input ended inside a
 * container, nesting beyond the stack reserve, or a window too small for a
 * string or a number; see TSCNext and the number accessors); -1 means text
 * followed the root values.
 *
 * Input is UTF-8 text, taken byte for byte (no check of UTF-8). A NUL byte in
 * the input ends it there; the rest is not read (TSCCloseDocument still
 * drains the source). However the source cuts the text into deliveries, a
 * document reads the same.
 *
 * A document is used by one thread at a time; the callback runs on the
 * calling thread, inside open, close and any reading call that needs input.
 * Every operation answers a NULL handle with its failure value.
 *
 * The exported names are fixed by the library's ABI
 * (tests/abi/tarnscan.symbols), _TSCOpenDocument among them, however they
 * read. */
#ifndef TARN_TARNSCAN_H
#define TARN_TARNSCAN_H

#include <stddef.h>
#include <stdint.h>

#if defined(__GNUC__)
#  define TARNSCAN_API __attribute__((visibility("default")))
#else
#  define TARNSCAN_API
#endif

/* ---- Version ------------------------------------------------------------ */

/* The version of this header. A program may run against a newer build of
 * the library with the same major version (with the same minor version
 * while the major version is 0); TSCVersion() tells which one it runs with. */
#define TARNSCAN_VERSION_MAJOR 0
#define TARNSCAN_VERSION_MINOR 2
#define TARNSCAN_VERSION_PATCH 0
#define TARNSCAN_VERSION_STRING "0.2.0"

/* ---- Sizes a caller may count on ---------------------------------------- */

#define TSC_RECORD_SIZE   88u    /* the TSCDocument record at the start of the block */
#define TSC_DEFAULT_BLOCK 3072u  /* the block open allocates for block_size 0 */
#define TSC_MIN_BLOCK     600u   /* smaller sizes open allocates are raised to this */
/* What open needs of a block besides the stack reserve: the record, the
 * root entry with its NUL and the "," stored before the first input byte. A
 * block of at most TSC_FIXED_BYTES + stack_reserve bytes leaves no window. */
#define TSC_FIXED_BYTES   91u
/* What a member name cut for want of room may keep less than the room when
 * an escape stands early in it: the bytes of an escape or surrogate pair
 * that did not fit (see TSCNext). */
#define TSC_NAME_ESCAPE_SLACK 11u

#ifdef __cplusplus
extern "C" {
#endif

/* The version of the library loaded, as "MAJOR.MINOR.PATCH": a static
 * string, never null, not to be freed. */
TARNSCAN_API const char *TSCVersion(void);

/* The source of text. Puts at most `room` bytes at `buffer` and returns how
 * many it put (1 to room); 0 ends the input, and so does a negative result.
 * `offset` is the number of bytes delivered so far to this document, as a
 * true 64-bit count; `user_data` is the pointer given at open. */
typedef int64_t (*TSCInputCallback)(char *buffer, uint64_t room,
                                    int64_t offset, void *user_data);

/* The record at the start of the block; the handle is its address. Callers
 * read `balance` (see above) and may read `depth` (containers and values open
 * above the root); every other field is the reader's. The layout is fixed:
 * TSC_RECORD_SIZE (88) bytes on a 64-bit platform. */
typedef struct TSCDocument {          /* TSC_RECORD_SIZE bytes on a 64-bit platform */
    int32_t          balance;
    uint32_t         stack_reserve;
    void            *user_data;
    int32_t          depth;
    uint32_t         owns_block;
    char            *top;
    char            *name_end;
    char            *cursor;
    char            *data_end;
    int32_t          negative;
    char             saved_char;
    TSCInputCallback callback;
    int32_t          total;           /* low half of the bytes delivered */
    uint64_t         capacity;
} TSCDocument;

/* A text in memory for TSCSpanCallback: `length` bytes at `data`, NUL bytes
 * included. The caller keeps it alive while the document is open. */
typedef struct TSCSpan {
    const char *data;
    uint64_t    length;
} TSCSpan;

/* ---- Documents --------------------------------------------------------- */

/* Opens a document over `callback`, which is called once here to fill the
 * window.
 *
 * block NULL: the reader allocates the block (from the C library's heap) of
 * `block_size` bytes; 0 means TSC_DEFAULT_BLOCK (3072) and smaller sizes
 * are raised to TSC_MIN_BLOCK (600).
 * block not NULL: that memory is used, `block_size` bytes long, aligned for
 * a pointer; it stays the caller's and must outlive the document.
 * stack_reserve: head room kept between the stack and the window, and the
 * bound on nesting: values nesting n levels deep (an object member counting
 * at its value's level, the inside of an empty container one level below
 * it) need at least n + 1. 8 to 64 suits most documents; member names kept
 * in the stack take window room too.
 *
 * Returns the handle (the block's address), or NULL when `callback` is NULL,
 * `stack_reserve` is 0, the block leaves no window (block_size at most
 * TSC_FIXED_BYTES + stack_reserve, 91 + stack_reserve) or cannot be
 * allocated. Nothing is allocated on failure. */
TARNSCAN_API TSCDocument *_TSCOpenDocument(TSCInputCallback callback, void *user_data,
                                           void *block, uint64_t block_size,
                                           uint32_t stack_reserve);

/* Reads the callback to the end of its input, dropping what it delivers,
 * and frees the block if open allocated it. Returns 1, or 0 for a NULL
 * handle. The handle and every pointer handed out are invalid afterwards. */
TARNSCAN_API int      TSCCloseDocument(TSCDocument *doc);

/* Ready-made source over a FILE stream open for reading (user_data: FILE *),
 * neither positioned nor closed by the reader. One UTF-8 byte-order mark at
 * the start of the stream is dropped (a second is text) whatever room the
 * first call offers, 1 byte included: the first bytes are read one by one,
 * and those of a start that is no mark which do not fit the room go back
 * with ungetc. From a first room of 2 up that is at most the one byte of
 * push-back the C standard promises; with a first room of 1 (a caller block
 * of TSC_FIXED_BYTES + 1 + stack_reserve bytes) a start of EF BB and another
 * byte gives two back, which glibc's streams take. Returns 0 for a NULL stream. */
TARNSCAN_API int64_t  TSCFileCallback(char *buffer, uint64_t room, int64_t offset, void *file);

/* Ready-made source over a NUL-terminated string (user_data: const char *).
 * It measures the string anew on every call, so reading a large text costs
 * time quadratic in its length: use TSCSpanCallback for anything beyond a few
 * kilobytes. Returns 0 for a NULL text or an offset at or past its end. */
TARNSCAN_API int64_t  TSCMemCallback(char *buffer, uint64_t room, int64_t offset, void *text);

/* Ready-made source over bytes in memory (user_data: const TSCSpan *), NUL
 * bytes included, in time proportional to what it delivers: the source to
 * use for large texts. Returns 0 for a NULL span or data, and for an offset
 * that is negative or at or past the end. */
TARNSCAN_API int64_t  TSCSpanCallback(char *buffer, uint64_t room, int64_t offset, void *span);

/* ---- Walking ----------------------------------------------------------- */

/* Returns the next direct child of `parent`: an entry returned earlier for
 * a container ("A" or "O") that is still open, or NULL for the top-level
 * values. The entry is a type character followed by the member name (empty
 * for array elements and top-level values) and a NUL:
 *   'A' array, 'O' object, 'S' string, 'N' number, 'T' true, 'F' false,
 *   '0' null.
 * Member names are decoded and kept cut to `name_limit` bytes (0 keeps
 * none), at a NUL decoded from an escape, and to what the window can always
 * hold at the name's place, so that what a name keeps never depends on how
 * the input arrives. That room is R = TSCNameRoom(parent, doc): the block
 * less the stack up to the parent's entry, the name's own entry and the
 * head room that the stack reserve keeps at the name's depth. A name whose
 * escaped text and closing quote fit in R bytes is kept whole (up to
 * `name_limit`); a longer one keeps at most R - 1 bytes, or, when an escape
 * begins e < R bytes into its text, max(e, R - TSC_NAME_ESCAPE_SLACK) - 1
 * bytes (never below 0). The rest of a cut name is passed over, its value
 * is read as usual and the walk goes on; TSCNameCut tells that the name was
 * cut. The bytes a kept name holds beyond the head room (stack_reserve - 1
 * - depth, with the depth the member's) come out of its value's room: after
 * a name kept to R - 1 bytes a string still comes in pieces, but a number
 * has stack_reserve - depth bytes with the byte after it, and a container
 * none (either ends the document), so a caller that wants long names and
 * containers or numbers after them keeps `name_limit` well below R. A name
 * ends the document (NULL, balance above 0) only where R is 0: kept names
 * below it fill the block.
 * Whatever is left of earlier values, and whole containers not entered, are
 * passed over; a call for an outer container passes over what is still open
 * inside it.
 *
 * The entry stays valid until it is popped: a scalar's when it is read or
 * passed over by the next TSCNext, a container's when TSCNext reaches its
 * end. Returns NULL when the parent has no further child, when the document
 * is finished, for a NULL handle, and for a `parent` that is no open
 * container of this document (then nothing changes). */
TARNSCAN_API const char *TSCNext(const char *parent, uint64_t name_limit, TSCDocument *doc);

/* 1 when the member name in the entry TSCNext returned last is not the whole
 * name its text holds: cut to `name_limit`, to the room the window can
 * always make for it (see TSCNext), or at a NUL decoded from an escape; else
 * 0 (also for a NULL handle, and after anything but an object member: an
 * array element, a top-level value, or NULL). Reading the member's value, or
 * passing over it with an accessor, keeps the answer; the next TSCNext
 * replaces it, unless its `parent` is no open container (that call changes
 * nothing). Changes nothing. */
TARNSCAN_API int TSCNameCut(TSCDocument *doc);

/* R, the room the window can always make for the name of the next member
 * of `parent` (an open container, as for TSCNext; NULL for the top level):
 * the bytes from the end of the head room that the stack reserve keeps
 * above that name's entry, at the parent's child position, to the block's
 * last byte. Exactly: (char *)doc + TSC_RECORD_SIZE + capacity
 * - (child + 2) - H, where child = parent + strlen(parent) + 1 and
 * H = stack_reserve - 2 - (the parent's depth), 0 when below. TSCNext's rule for kept names goes by it.
 * Returns 0 for a NULL handle, a finished document, a `parent` that is no
 * open container of this document, or no room. Changes nothing. */
TARNSCAN_API uint64_t TSCNameRoom(const char *parent, TSCDocument *doc);

/* ---- Values: each reads the entry TSCNext just returned and pops it ------
 *
 * An accessor called on an entry of another type returns its failure value
 * and passes over that value whole, as TSCNext passes over a value left
 * unread (a container with everything in it, or what is left of it), so the
 * walk goes on after it. TSCStringEx alone leaves another type on top. With
 * no value on top (right after open, or once the root's values have ended)
 * an accessor finishes the document. */

/* Hands out the next piece of the string on top: a pointer into the window,
 * its length through `length` and, through `complete`, 1 for the last piece
 * (the string's entry is then popped) or 0 when more follow. Escapes are
 * decoded; the piece may hold NUL bytes decoded from escapes (counted in the
 * length) and is always followed by a NUL. It is valid until the next call
 * on the document; call again until `complete` is 1. Either pointer may be
 * NULL. With no string on top (or a NULL handle, or a finished document),
 * and when the block is too small to ever hold more of the string (the
 * document then ends with balance above 0): returns NULL, stores 1 through
 * `complete` and leaves `length` alone. */
TARNSCAN_API char    *TSCStringEx(int *complete, uint64_t *length, TSCDocument *doc);

/* Reads true (1), false (0) or null (0); any run of letters and digits is
 * taken as the literal. Another type on top: 0, that value passed over. */
TARNSCAN_API int      TSCBoolean(TSCDocument *doc);

/* The number accessors return the magnitude (the minus sign is TSCNegative's)
 * converted as strtod does, or as strtol/strtoul (32-bit results) and
 * strtoll/strtoull do with base 0: 0x1F is 31, 010 is 8 for the integer
 * accessors. The decimal point is "." whatever the locale; out-of-range
 * values saturate. The whole number text (what strtod takes) is consumed
 * whatever the conversion takes: TSCInt32 on 2.5 gives 2 and on 1e5 gives
 * 1, and the walk goes on after the number. Bytes that no conversion takes
 * (1x) stay in the input. Another type on top: 0, that value passed over.
 * A number longer than the room the window can always make for it at its
 * place in the stack (the block less the stack, its kept names and the
 * stack reserve; with the byte after the number) is no value, however the
 * input arrives: 0, and the document ends with balance above 0. */
TARNSCAN_API double   TSCDouble(TSCDocument *doc);
TARNSCAN_API int32_t  TSCInt32(TSCDocument *doc);
TARNSCAN_API uint32_t TSCUInt32(TSCDocument *doc);
TARNSCAN_API int64_t  TSCInt64(TSCDocument *doc);
TARNSCAN_API uint64_t TSCUInt64(TSCDocument *doc);

/* Reads an unsigned 32-bit integer, or a double when the digits are followed
 * by "." (so 2.5 and 1.5e3 are floating, 1e5 reads as the integer 1, its
 * whole text consumed as for the integer accessors). Stores
 * both readings through the pointers that are not NULL: the double truncated
 * toward zero for a floating reading (2^63 when out of range, infinite or
 * NaN), the integer as a double for an integer reading. Returns 1 for a
 * floating reading, 0 for an integer one; on failure (another type on top,
 * passed over) 0 with 0 and 0.0 stored. The handle comes first here. */
TARNSCAN_API int      TSCIntOrDouble(TSCDocument *doc, uint64_t *int_value, double *double_value);

/* 1 when the value TSCNext returned last began with "-", else 0 (also for a
 * NULL handle). Valid until the next TSCNext; changes nothing. */
TARNSCAN_API int      TSCNegative(TSCDocument *doc);

/* The text of the number on top exactly as written, without the minus sign
 * that TSCNegative reports: the bytes TSCDouble's conversion takes. Returns a
 * pointer into the window, not NUL-terminated, with its length through
 * `length` (may be NULL); valid until the next call on the document. The
 * number is consumed and its entry popped as TSCDouble does (a number too
 * long for the window's room ends the document, as there). Returns NULL,
 * with 0 through `length`, for a NULL handle, for another type on top (that
 * value is passed over) and when no number text stands there. */
TARNSCAN_API const char *TSCNumberText(uint64_t *length, TSCDocument *doc);

/* ---- Checking: strict JSON on the way in -------------------------------- */

/* A checker tells whether text is strict JSON (RFC 8259) and names its first
 * error. It wraps any TSCInputCallback: pass TSCCheckCallback as the
 * document's callback and the TSCCheck as its user data, and the reader reads
 * through it exactly as through the wrapped source (the same buffer, room and
 * offset are handed down) while every byte is checked on its way. Or feed it
 * bytes with TSCCheckFeed and TSCCheckEnd, without a reader. The result is the
 * same however the text is cut into pieces.
 *
 * Checked: the grammar; numbers (no leading zeros, "+", bare "." or
 * exponent); escapes (\" \\ \/ \b \f \n \r \t \uXXXX); control bytes
 * 0x00-0x1F unescaped in strings; UTF-8 in strings (no overlong forms, no
 * encoded surrogates, nothing above U+10FFFF, no cut sequences); a NUL byte
 * anywhere (the reader ends its input there); nesting deeper than the bound;
 * exactly one value, or with TSC_CHECK_LINES a sequence of values each
 * separated from the next by white space (JSON Lines; empty text is valid).
 * Numbers of any size are valid, and so are \u escapes of lone surrogates,
 * counted in `lone_surrogates`. A byte-order mark is not JSON and is
 * reported (TSCFileCallback drops one before the checker sees it).
 *
 * The error's position is that of the first byte at which the text stops
 * being the start of any valid text (the text's length when it ends too
 * soon): `offset` from 0, `line` from 1 counting line feeds, `column` from 1
 * in bytes. The struct holds all state (fixed size, nothing allocated); it
 * belongs to the caller, who reads the result fields and leaves the rest
 * alone. One checker serves one text on one thread; TSCCheckInit starts over. */

/* A sequence of values separated by white space (JSON Lines), not one value. */
#define TSC_CHECK_LINES 1u
/* TSCCheckCallback ends the input at the first error (delivers the bytes
 * before it). */
#define TSC_CHECK_STOP  2u
#define TSC_CHECK_MAX_DEPTH 4096u   /* largest max_depth accepted */
#define TSC_CHECK_DEFAULT_DEPTH 1024u /* the bound when max_depth is 0 */

/* Error codes; TSCCheckMessage gives each its constant text. */
enum {
    TSC_CHECK_OK = 0,
    TSC_CHECK_EEND,          /* "unexpected end of text" */
    TSC_CHECK_EVALUE,        /* "expected a value" */
    TSC_CHECK_ETRAILING,     /* "unexpected text after the value" */
    TSC_CHECK_ESPACE,        /* "expected white space between values" */
    TSC_CHECK_EARRAY,        /* "expected ',' or ']' after array element" */
    TSC_CHECK_EOBJECT,       /* "expected ',' or '}' after object member" */
    TSC_CHECK_ENAME,         /* "expected member name in double quotes" */
    TSC_CHECK_ECOLON,        /* "expected ':' after member name" */
    TSC_CHECK_ELITERAL,      /* "invalid literal (true, false or null)" */
    TSC_CHECK_EMINUS,        /* "expected a digit after '-'" */
    TSC_CHECK_EZERO,         /* "leading zero in number" */
    TSC_CHECK_EFRACTION,     /* "expected a digit after '.'" */
    TSC_CHECK_EEXPONENT,     /* "expected a digit in the exponent" */
    TSC_CHECK_ESTRING,       /* "unterminated string" */
    TSC_CHECK_EESCAPE,       /* "invalid escape in string" */
    TSC_CHECK_EHEX,          /* "expected four hex digits after \\u" */
    TSC_CHECK_ECONTROL,      /* "unescaped control character in string" */
    TSC_CHECK_ENUL,          /* "NUL byte in the text" */
    TSC_CHECK_EUTF8,         /* "invalid UTF-8 byte" */
    TSC_CHECK_EOVERLONG,     /* "overlong UTF-8 form" */
    TSC_CHECK_ESURROGATE,    /* "UTF-8 encoded surrogate" */
    TSC_CHECK_ERANGE,        /* "UTF-8 value above U+10FFFF" */
    TSC_CHECK_ETRUNCATED,    /* "truncated UTF-8 sequence" */
    TSC_CHECK_EDEPTH,        /* "nesting deeper than the bound" */
    TSC_CHECK_EBOM           /* "byte-order mark before the text" */
};

typedef struct TSCCheck {
    /* Results, read by the caller (valid after any call): */
    int32_t     error;     /* 0 while the text is valid so far; else the first error's code */
    uint32_t    flags;     /* as given to TSCCheckInit */
    uint64_t    offset;    /* byte offset of the first error (0-based) */
    uint64_t    line;      /* its line, 1-based */
    uint64_t    column;    /* its column in bytes, 1-based */
    /* The constant text of the first error ("" when none), such as
     * "expected ':' after member name". */
    const char *message;
    /* \uD800-\uDFFF escapes not part of a valid pair: valid, but the reader
     * drops them. */
    uint64_t    lone_surrogates;
    /* \u0000 escapes inside member names: valid, but the reader's kept
     * names end there. */
    uint64_t    name_nuls;
    /* The checker's own state: */
    TSCInputCallback source;     /* the wrapped source, or NULL */
    void       *source_data;
    uint64_t    source_offset;   /* bytes the wrapped source has delivered */
    uint64_t    position;        /* bytes checked so far */
    uint64_t    line_start;      /* offset of the current line's first byte */
    uint64_t    lines;           /* line feeds passed */
    uint32_t    max_depth;
    uint32_t    depth;           /* containers open */
    uint32_t    escape;          /* code unit of the \u escape being read */
    uint8_t     state;
    uint8_t     in_name;         /* the string being read is a member name */
    uint8_t     high_pending;    /* a high surrogate escape waits for its partner */
    uint8_t     finished;        /* the text has ended (TSCCheckEnd, the source ended or cut) */
    uint8_t     path;            /* scanning routines in use */
    uint8_t     reserved[7];
    uint8_t     kinds[TSC_CHECK_MAX_DEPTH / 8]; /* one bit per open level: 1 object, 0 array */
} TSCCheck;

/* Prepares `check` to check one text, read from `source` with `source_data`
 * (source may be NULL when only TSCCheckFeed is used). `max_depth`: how many
 * containers may be open at once (1 allows [1] but not [[1]]); 0 means
 * TSC_CHECK_DEFAULT_DEPTH. `flags`: TSC_CHECK_LINES, TSC_CHECK_STOP.
 * Returns 1; 0, changing nothing, for a NULL `check`, a max_depth above
 * TSC_CHECK_MAX_DEPTH or an unknown flag. */
TARNSCAN_API int TSCCheckInit(TSCInputCallback source, void *source_data, uint32_t max_depth,
                              uint32_t flags, TSCCheck *check);

/* A TSCInputCallback whose user data is a TSCCheck prepared with a source:
 * calls the source with the same buffer, room and offset, checks the bytes
 * it delivered and returns its result. When the source ends (0 or below,
 * passed on as it is) the text is checked to be complete. With
 * TSC_CHECK_STOP, the call that meets the first error delivers only the
 * bytes before it (or ends the input when there are none), and every later
 * call returns 0 without calling the source. Returns -1 for a NULL check or
 * one without a source. */
TARNSCAN_API int64_t TSCCheckCallback(char *buffer, uint64_t room, int64_t offset, void *check);

/* Checks `length` more bytes at `data`. Returns 1 while the text is valid so
 * far, 0 once an error is recorded; also 0, checking nothing, for a NULL
 * check, NULL data with a length, or a text already ended. */
TARNSCAN_API int TSCCheckFeed(const char *data, uint64_t length, TSCCheck *check);

/* Ends the text: an unfinished value or no value at all (without
 * TSC_CHECK_LINES) is an error at the text's length. Returns 1 when the
 * whole text is valid, else 0 (also for a NULL check). Calling it again
 * repeats the answer. */
TARNSCAN_API int TSCCheckEnd(TSCCheck *check);

/* The constant message of an error code: "" for 0, "unknown error" for a
 * code that is none of the above. Never NULL; never to be freed. */
TARNSCAN_API const char *TSCCheckMessage(int32_t code);

#ifdef __cplusplus
}
#endif

#endif /* TARN_TARNSCAN_H */
