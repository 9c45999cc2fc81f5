/* tarnstr: allocation, bounded formatting, trimming, search and wildcard
 * matching shared by the tarn reader and writer.
 *
 * Every block returned by this library belongs to the caller and is
 * released with the C library's free(). No function keeps state.
 *
 * The exported names (MemMallocEx, _skipspace and the rest) are fixed by
 * the library's ABI (tests/abi/tarnstr.symbols), however they read.
 *
 * strndup() and asprintf() carry the C library's names and signatures.
 * In C++ with glibc the C library declares both noexcept; include
 * <string.h> and <stdio.h> (this header does so itself) before any
 * redeclaration of them. Being exported under those names, the library's
 * two definitions take the C library's place in every program that loads
 * it; they behave as the C library's do, and also answer a null argument
 * with their failure value. */
#ifndef TARN_TARNSTR_H
#define TARN_TARNSTR_H

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#if defined(__GNUC__)
#  define TARNSTR_API __attribute__((visibility("default")))
#else
#  define TARNSTR_API
#endif

/* ---- Version ------------------------------------------------------------ */

/* The version of this header. A program may run against a newer build of
 * the library with the same major version (with the same minor version
 * while the major version is 0); tarnstr_version() tells which one it runs
 * with. */
#define TARNSTR_VERSION_MAJOR 0
#define TARNSTR_VERSION_MINOR 2
#define TARNSTR_VERSION_PATCH 0
#define TARNSTR_VERSION_STRING "0.2.0"

#if defined(__GNUC__)
#  define TARNSTR_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#  define TARNSTR_PRINTF(fmt, args)
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The version of the library loaded, as "MAJOR.MINOR.PATCH": a static
 * string, never null, not to be freed. */
TARNSTR_API const char *tarnstr_version(void);

/* ---- Memory ------------------------------------------------------------ */

/* Allocates a block, or resizes old_block, on the C library's heap.
 *
 * old_block null: a new block of `size` bytes (malloc()); with `zero`
 * non-zero every byte is set to 0. old_block non-null: the block is resized
 * (realloc()) and never cleared, whatever `zero` says; after success only
 * the returned pointer is valid.
 *
 * With `retry` non-zero a refused request is repeated at once, unchanged,
 * up to 100 attempts in all; with `retry` 0 it is made once. On success
 * `size` is stored through `size_out` (when non-null) and the block is
 * returned; the caller owns it and releases it with free().
 *
 * The reader and the writer call it with retry 1 for their blocks.
 *
 * Returns null when the heap refuses (after the last attempt), and at once
 * for a size above PTRDIFF_MAX, which no heap grants. A refused request
 * leaves *size_out and old_block (still the caller's) unchanged.
 * Resizing to 0 bytes releases old_block and returns null; a new block of
 * 0 bytes is whatever malloc(0) gives. */
TARNSTR_API void *MemMallocEx(void *old_block, uint64_t size, uint64_t *size_out,
                              int32_t retry, int32_t zero);

/* Copies the first min(strlen(source), length) bytes of `source` into a
 * new block of exactly length + 1 bytes, NUL from the end of the copied
 * text to the last byte (strncpy() style). The caller owns the block and
 * releases it with free(). Returns null for a null `source` (nothing is
 * allocated), for length == SIZE_MAX, and when the heap refuses. */
TARNSTR_API char *strndup(const char *source, size_t length);

/* ---- Formatting -------------------------------------------------------- */

/* Appends printf-style text to the string held in buffer[0, size), all or
 * nothing, never writing outside the buffer.
 *
 * The string ends at the first NUL among the `size` bytes (the append
 * position P). When the formatted text of length L fits with its NUL
 * (L < size - P) it is appended and L is returned. Otherwise 0 is
 * returned and the string is left as it was (the bytes behind its NUL may
 * hold part of the text). A buffer with no NUL among its `size` bytes is
 * taken as full: a NUL is stored in its last byte (P = size - 1) and
 * nothing is appended.
 *
 * `length_out` (when non-null) receives P + L: the new length, or the
 * length the string would have had, so *length_out + 1 is the size needed.
 * A null `buffer` or a `size` of 0 only measures: nothing is written to
 * the buffer, 0 is returned and *length_out receives L.
 *
 * A formatting error reported by the C library returns 0, keeps the string
 * as it was and stores P - 1, in unsigned arithmetic (all ones when the
 * buffer is null, of size 0 or without a NUL; such a buffer is then left
 * untouched). A null
 * `format` returns 0 and writes nothing at all. `arguments` is consumed as
 * by vsnprintf(). */
TARNSTR_API uint64_t vstrcatf(char *buffer, uint64_t size, uint64_t *length_out,
                              const char *format, va_list arguments)
    TARNSTR_PRINTF(4, 0);

/* Empties the buffer (stores a NUL in its first byte when `buffer` is
 * non-null and `size` is not 0), then appends as vstrcatf() does: returns
 * L when the text fits in `size` bytes with its NUL, and otherwise 0 with
 * the buffer holding the empty string. *length_out receives L. A null
 * `format` returns 0 (the buffer is still emptied). */
TARNSTR_API uint64_t strprintf(char *buffer, uint64_t size, uint64_t *length_out,
                               const char *format, ...) TARNSTR_PRINTF(4, 5);

/* Formats into a new block of exactly the size needed and stores it
 * through `text_out`; returns the length of the text (without its NUL).
 * The caller owns the block and releases it with free().
 *
 * Returns -1 after a formatting error, a refused allocation, a null
 * `format` or a null `text_out`; *text_out then holds null (when
 * `text_out` is non-null) and nothing is left allocated. */
TARNSTR_API int asprintf(char **text_out, const char *format, ...) TARNSTR_PRINTF(2, 3);

/* ---- White space and search -------------------------------------------- */

/* White space is isspace() and case folding toupper(), in the current
 * locale. Results point into the text given; none is to be freed. */

/* Skips leading white space, stopping early at any white-space byte listed
 * in `stop_set` (null or empty: no stop set). Returns the first byte not
 * skipped, possibly the terminating NUL; null for a null `text`. */
TARNSTR_API char *_skipspace(const char *text, const char *stop_set);

/* Trims `text` in place: trailing white space is cut off by storing a NUL,
 * and the result skips leading white space up to the first line break
 * (CR or LF), which is kept. The buffer keeps its start; the trimmed
 * string is the one at the result. A text of white space only becomes the
 * empty string and the result is `text`. Null for a null `text`. */
TARNSTR_API char *chopspace(char *text);

/* Returns the first white-space byte of `text`, or null when there is none
 * or `text` is null. */
TARNSTR_API char *strspace(const char *text);

/* Returns the first byte of `text` equal to the low byte of `ch` ignoring
 * case, or null when there is none, when that byte is NUL, or when `text`
 * is null. */
TARNSTR_API char *strichr(const char *text, int32_t ch);

/* Returns the first place in `haystack` where `needle` occurs ignoring
 * case, comparing at most `count` bytes: count 0 finds the needle's first
 * byte; a count beyond the needle's length makes its NUL take part, so the
 * needle is found only where it ends the haystack. Returns null when there
 * is no such place, or when either argument is null or empty. Linear time
 * in the length of both texts. */
TARNSTR_API char *stristrn(const char *haystack, const char *needle, uint64_t count);

/* ---- Wildcards --------------------------------------------------------- */

/* Matches the whole `subject` against `pattern`, ignoring case: "*" is any
 * run of bytes, "?" exactly one byte, a run of white space matches a run
 * of white space of any kinds and length, and every other byte matches
 * itself. After a "*", the literal text up to the next "*" or "?" is
 * compared byte for byte, white space included. "*?" matches exactly one
 * byte, as "?" does. There is no escape character.
 *
 * A pattern with 15 or more stars that are followed by literal text never
 * matches (the matching nests too deep). Returns 0 for a match and -1 for
 * no match, a null `subject` or a null `pattern`. Nothing is allocated;
 * time is at most proportional to the product of the two lengths. */
TARNSTR_API int32_t stripat(const char *subject, const char *pattern);

/* As stripat(), with the pattern ending after `pattern_length` bytes or at
 * its first NUL, whichever comes first; no byte beyond is read. */
TARNSTR_API int32_t stripatn(const char *subject, const char *pattern, uint64_t pattern_length);

#ifdef __cplusplus
}
#endif

#endif /* TARN_TARNSTR_H */
