/* tarnemit: a push writer for JSON text, buffered in one block.
 *
 * A caller opens a document over an output callback and writes JSON by a
 * sequence of calls: open an object, write its members, close it. The
 * writer adds the separators, and in pretty mode line breaks and TAB
 * indentation (or spaces, TEMSetIndent); it escapes strings, formats numbers and hands the text to
 * the callback. It checks no grammar: calling the operations in an order
 * that makes a valid document (a key exactly for object members, balanced
 * opens and closes, every string finished) is the caller's part.
 *
 *   TEMDocument *doc = _TEMOpenDocument(0, TEMFileCallback, stdout, 4096);
 *   TEMOpenObject(NULL, doc);
 *   TEMString("name", "probe", 1, doc);
 *   TEMInt32("count", 3, doc);
 *   TEMCloseObject(doc);
 *   TEMCloseDocument(doc);            writes {"name":"probe","count":3}
 *
 * Memory. A document is one heap block taken at open and released at
 * close; nothing is allocated in between. The block holds the writer's
 * state and, when block_size is above TEM_BLOCK_OVERHEAD (80), an output
 * buffer of block_size - TEM_BLOCK_OVERHEAD bytes.
 *
 * When the callback is called. Unbuffered (block_size TEM_BLOCK_OVERHEAD or
 * less), every piece of output is one callback call as it is produced: each
 * separator, line break and TAB, each quote, each run of unescaped string
 * text (also an empty one, so the callback must accept a length of 0), each
 * escape and each value. Buffered, a write that fits into the free room of the buffer
 * calls nothing; one that does not fit first hands the callback as many of
 * the oldest pending bytes as are needed to make room, and a write larger
 * than the whole buffer sends what does not fit straight from the caller's
 * data. The callback is called only inside writer calls, on the caller's
 * thread, and must not call the writer on the same document.
 *
 * Output that is not JSON. By default strings escape the byte 0x0B as
 * "\v" and a byte that begins no valid UTF-8 sequence as "\x" and two hex
 * digits; neither form is a JSON escape. Integers written with radix 8 or
 * 16 (TEMSetRadix) and doubles that are infinite or NaN ("inf", "-inf",
 * "nan", "-nan") are not JSON numbers. Everything else is RFC 8259 JSON in
 * UTF-8, provided the caller's strings are valid UTF-8. TEMSetStrict turns
 * on output that is always JSON, whatever bytes and values it is given.
 *
 * Threads. None inside; a document is used by one thread at a time, and
 * different documents are independent. No global state.
 *
 * The exported names are fixed by the library's ABI
 * (tests/abi/tarnemit.symbols), _TEMOpenDocument among them, however they
 * read. */
#ifndef TARN_TARNEMIT_H
#define TARN_TARNEMIT_H

#include <stddef.h>
#include <stdint.h>

#if defined(__GNUC__)
#  define TARNEMIT_API __attribute__((visibility("default")))
#else
#  define TARNEMIT_API
#endif

/* ---- Version ------------------------------------------------------------ */

/* The version of this header. A program may run against a newer build of
 * the library with the same major version (with the same minor version
 * while the major version is 0); TEMVersion() tells which one it runs with. */
#define TARNEMIT_VERSION_MAJOR 0
#define TARNEMIT_VERSION_MINOR 2
#define TARNEMIT_VERSION_PATCH 0
#define TARNEMIT_VERSION_STRING "0.2.0"

/* The bytes of a block that hold no output: a block of at most this many is
 * unbuffered, a larger one buffers block_size - TEM_BLOCK_OVERHEAD bytes. */
#define TEM_BLOCK_OVERHEAD 80u

#ifdef __cplusplus
extern "C" {
#endif

/* The version of the library loaded, as "MAJOR.MINOR.PATCH": a static
 * string, never null, not to be freed. */
TARNEMIT_API const char *TEMVersion(void);

/* The sink: called with bytes to write, their number, and the user data
 * given at open. Returns how many of them it took, 0 to length. Fewer than
 * offered is a partial write: a buffered document offers the rest again
 * later, an unbuffered one reports the shortfall to the operation. 0 is a
 * refusal; during a flush of a buffered document it ends the document for
 * good (see TEMCloseDocument). A negative result counts as 0, a result
 * above length as length. */
typedef int64_t (*TEMOutputCallback)(const char *data, size_t length, void *user_data);

/* The writer's handle. Its layout is private to the library. */
typedef struct TEMDocument TEMDocument;

/* Run by TEMCloseDocument, see TEMSetCloseHook. */
typedef void (*TEMCloseHook)(void *close_arg);

/* Opens a document that writes through `callback`, which receives
 * `user_data` as its last argument. `pretty` nonzero puts every value and
 * member on a line of its own, indented with one TAB per open container
 * (no spaces, not even after a colon); 0 writes no white space at all.
 * `block_size` is the whole block: 0 to TEM_BLOCK_OVERHEAD (80) gives an
 * unbuffered document, more a buffer of block_size - TEM_BLOCK_OVERHEAD
 * bytes. Integers are written in
 * decimal until TEMSetRadix says otherwise. Nothing is written at open.
 * Returns the handle, owned by the caller until TEMCloseDocument; null with
 * errno EINVAL when `callback` is null (nothing allocated), null with errno
 * ENOMEM when the block cannot be allocated. */
TARNEMIT_API TEMDocument *_TEMOpenDocument(int pretty, TEMOutputCallback callback,
                                           void *user_data, size_t block_size);

/* Hands every pending byte to the callback, repeating the call while it
 * takes part of them, until all are taken or it refuses (returns 0); then
 * runs the close hook, if one is set, and frees the block. The handle is
 * invalid afterwards. Writes no text of its own: open containers and an
 * open string stay unclosed. Returns 1 when the sink was still live at the
 * end; 0 when a buffered flush had been refused (the bytes pending then
 * are dropped; the hook still runs and the block is still freed) and for a
 * null handle. An unbuffered document is always live: its refusals show
 * only in the results of single operations. */
TARNEMIT_API int     TEMCloseDocument(TEMDocument *doc);

/* A ready-made TEMOutputCallback: pass it as `callback` with an open,
 * writable FILE stream as `user_data`. Writes with fwrite and returns the
 * number of bytes written; 0 without writing when `file` is null. It never
 * opens, flushes or closes the stream. */
TARNEMIT_API int64_t TEMFileCallback(const char *data, size_t length, void *file);

/* Selects the form of the integers written from now on: 8 octal ("0"
 * and the octal digits of the value taken as unsigned in its width: 8
 * gives 010, 0 gives 00), 16 hexadecimal ("0x" and exactly 8 or 16
 * lower-case digits: -1 as TEMInt32 gives 0xffffffff), any other value
 * decimal (the default). Neither form is JSON; tarnscan's integer
 * accessors read both. Doubles are not affected. Returns 1, or 0 for a
 * null handle; a dead document still takes the setting. */
TARNEMIT_API int TEMSetRadix(int32_t radix, TEMDocument *doc);

/* The layout of a pretty document (one opened with `pretty` nonzero), from
 * the next call on. `spaces` 1 to 8 selects the space layout:
 *
 *   {
 *     "name": "probe",
 *     "flags": [
 *       true
 *     ],
 *     "empty": {}
 *   }
 *
 * every value and member on a line of its own, indented by `spaces` spaces
 * per open container, a space after each colon, an empty container as "[]"
 * or "{}", and no line break before the document's first value (a second
 * top-level value starts after ",\n"). 0 restores the default TAB layout.
 * A compact document keeps its layout whatever is set. Returns 1; 0,
 * changing nothing, for a null handle or `spaces` outside 0..8; a dead
 * document still takes the setting. */
TARNEMIT_API int TEMSetIndent(int32_t spaces, TEMDocument *doc);

/* Sets the function that TEMCloseDocument calls with `close_arg` just
 * before it frees the block (after the final flush); null removes it.
 * Returns 1, or 0 for a null handle; a dead document still takes the hook,
 * and it runs at close all the same. */
TARNEMIT_API int TEMSetCloseHook(TEMCloseHook hook, void *close_arg, TEMDocument *doc);

/* Strict output: with `strict` nonzero, from the next call on
 * - strings and member names are always valid JSON and UTF-8: 0x0B is
 *   written as \u000b; each byte that does not begin a valid UTF-8
 *   character (RFC 3629: no overlong forms, no encoded surrogates, nothing
 *   above U+10FFFF) is written as U+FFFD (EF BF BD), counted by
 *   TEMReplacedBytes, and the byte after it is judged afresh;
 * - a character cut by the end of a string piece written with `finish` 0
 *   is held back (up to three bytes, kept in the document) and completed
 *   by the start of the next TEMString or TEMStringN piece; held bytes
 *   that the next piece does not complete, and those at the end of a
 *   finished string, are replaced like any other invalid byte; a
 *   TEMRawValue piece that continues the string replaces them before its
 *   own text (bytes still held when strict output is turned off are
 *   completed or replaced by the same rule);
 * - TEMDouble with an infinity or a NaN writes nothing and returns 0, the
 *   document unchanged (as TEMDoubleShortest always does);
 * - integers are written in decimal whatever TEMSetRadix chose.
 * TEMRawValue's text is still written as it is, and the order of calls is
 * still the caller's part: strict output is JSON when the calls are in a
 * valid order (one top-level value, keys exactly for object members,
 * balanced containers, strings finished). With `strict` 0 (the default) the writer writes as
 * described at each emitter. Returns 1, or 0 for a null handle; a dead
 * document still takes the setting. */
TARNEMIT_API int TEMSetStrict(int strict, TEMDocument *doc);

/* The number of bytes that strict output has written as U+FFFD since the
 * document was opened (member names included); 0 for a null handle. */
TARNEMIT_API uint64_t TEMReplacedBytes(TEMDocument *doc);

/* The emitters below share these rules.
 * - `key` is a NUL-terminated member name, escaped like a string value, or
 *   null for an array element or a top-level value.
 * - Each writes the separator first: "," unless the value is the first in
 *   its container, then in pretty mode "\n" and the indentation. Any number
 *   of top-level values may follow one another, separated by ",".
 * - The result is 1 when the value's own text was taken in full by the
 *   buffer or the callback, else 0; the separator and key writes do not
 *   count. A null handle or a dead document (a refused buffered flush)
 *   gives 0 with nothing written and nothing changed.
 * - The emitters other than TEMString, TEMStringN and TEMRawValue do not
 *   look at an unfinished string or raw value: finish it first, or their
 *   text lands inside it. */

/* Opens an object ("{") or an array ("["), as a member when `key` is not
 * null. In pretty mode the first container of the document starts without
 * a line break and every later one on a new line. */
TARNEMIT_API int TEMOpenObject(const char *key, TEMDocument *doc);
TARNEMIT_API int TEMOpenArray(const char *key, TEMDocument *doc);

/* Writes "}" or "]" (in pretty mode on a new line at the indentation of the
 * container's own level). The kind of the open container is not checked;
 * at depth 0 the bracket is still written. */
TARNEMIT_API int TEMCloseObject(TEMDocument *doc);
TARNEMIT_API int TEMCloseArray(TEMDocument *doc);

/* Writes null; after a key, ":null" goes out as one write. */
TARNEMIT_API int TEMNull(const char *key, TEMDocument *doc);

/* Writes true for a nonzero `value`, else false. Returns 1 whenever the
 * document was live on entry, whatever the callback took. */
TARNEMIT_API int TEMBoolean(const char *key, int value, TEMDocument *doc);

/* Write an integer in decimal ("-2147483648", "18446744073709551615"), or
 * in the octal or hexadecimal form chosen with TEMSetRadix. */
TARNEMIT_API int TEMInt32(const char *key, int32_t value, TEMDocument *doc);
TARNEMIT_API int TEMUInt32(const char *key, uint32_t value, TEMDocument *doc);
TARNEMIT_API int TEMInt64(const char *key, int64_t value, TEMDocument *doc);
TARNEMIT_API int TEMUInt64(const char *key, uint64_t value, TEMDocument *doc);

/* Writes a double as printf's "%e" does in the C locale: one digit, ".",
 * six digits, "e" and a signed exponent of at least two digits (0.5 gives
 * 5.000000e-01), so seven significant digits are kept. The point is "."
 * whatever locale the program has set. Infinities and NaNs give "inf",
 * "-inf", "nan" or "-nan", which are not JSON; under TEMSetStrict they are
 * refused as by TEMDoubleShortest. */
TARNEMIT_API int TEMDouble(const char *key, double value, TEMDocument *doc);

/* Writes a double as the shortest text that reads back (strtod) to the
 * very same value, always a JSON number: the fewest significant digits
 * that do so, in plain or exponent notation, whichever is shorter (0.1
 * gives 0.1, 1e300 gives 1e300, 123456.0 gives 123456, -0.0 gives -0,
 * 5e-324 gives 5e-324); never longer than printf's "%.17g". The point is
 * "." whatever the locale. An infinity or a NaN writes nothing (no
 * separator, no key) and returns 0, the document unchanged. */
TARNEMIT_API int TEMDoubleShortest(const char *key, double value, TEMDocument *doc);

/* Writes number text as the reader hands it out (TSCNumberText, with the
 * sign from TSCNegative): "-" when `negative` is nonzero, then `length`
 * bytes of `text` unchanged, after the separator, the layout of any other
 * value (in pretty mode its own indented line) and the key. The text is
 * not checked, also under TEMSetStrict: the caller vouches that it is a
 * number. `text` is only read during the call. Returns 1 when
 * all of it was taken; 0 with nothing written when `text` is null or
 * `length` is 0. */
TARNEMIT_API int TEMNumberText(const char *key, int negative, const char *text, size_t length,
                               TEMDocument *doc);

/* Writes the NUL-terminated `text` unchanged, as a value the caller has
 * already formatted; no quotes and no escaping. With `finish` 0 the value
 * stays open, and the next TEMRawValue or TEMString piece continues it
 * directly (no separator, no key: a key given with it is ignored). In
 * pretty mode a new raw value starts on a new line without indentation.
 * Returns 1 when all of `text` was taken (an empty `text` writes nothing
 * and gives 1); 0 with nothing written when `text` is null. */
TARNEMIT_API int TEMRawValue(const char *key, const char *text, int finish, TEMDocument *doc);

/* Write a string value: `text` up to its NUL (a null `text` counts as the
 * empty string), or `length` bytes of `data`, NUL bytes included.
 * The bytes are taken as UTF-8. Valid multi-byte sequences (by their lead
 * and continuation bytes) and printable ASCII are copied, "/" and DEL
 * included; '"' and '\' get a backslash; 0x08 0x09 0x0A 0x0B 0x0C 0x0D give
 * \b \t \n \v \f \r; other bytes below 0x20 give \u00XX (lower-case hex);
 * a byte that begins no valid sequence gives \xXX. A lead byte C2 to F4
 * that is the very last byte of the data gives \u00XX (0xE2 gives \u00e2),
 * so that the output stays valid UTF-8. "\v" and "\xXX" are not JSON;
 * strict output (TEMSetStrict) writes all three forms otherwise.
 * With `finish` 0 the string stays open: the next TEMString, TEMStringN or
 * TEMRawValue piece continues it with no separator, key or quote (a key
 * given with it is ignored); the piece with `finish` nonzero writes the
 * closing quote. Split a string only between characters (or use strict
 * output, TEMSetStrict, which completes characters cut between pieces): by
 * default a sequence cut off at the end of a piece is copied as far as it
 * goes, and the bytes that continue it in the next piece are then written
 * as \xXX.
 * Returns 1 when the document was live and the piece's own text (quotes,
 * runs and escapes) was taken in full; 0 when a callback took less of it
 * (an unbuffered sink that took part of a write or refused it, or a
 * buffered document that failed), though the rest of the piece is still
 * offered; 0 with nothing written for a null handle, a dead document or a
 * null `data`. As for the other emitters, the separator and key writes do
 * not count. */
TARNEMIT_API int TEMString(const char *key, const char *text, int finish, TEMDocument *doc);
TARNEMIT_API int TEMStringN(const char *key, const char *data, size_t length, int finish,
                            TEMDocument *doc);

#ifdef __cplusplus
}
#endif

#endif /* TARN_TARNEMIT_H */
