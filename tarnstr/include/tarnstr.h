/* tarnstr: allocation, bounded formatting, trimming, search and wildcard
 * matching shared by the tarn reader and writer.
 *
 * Every block returned by this library belongs to the caller and is
 * released with the C library's free(). No function keeps state.
 *
 * strndup() and asprintf() carry the C library's names and signatures.
 * In C++ with glibc the C library declares both with an exception
 * specification; include <string.h> and <stdio.h> (this header does so
 * itself) before any redeclaration of them. */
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

#if defined(__GNUC__)
#  define TARNSTR_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#  define TARNSTR_PRINTF(fmt, args)
#endif

#ifdef __cplusplus
extern "C" {
#endif

TARNSTR_API void *MemMallocEx(void *old_block, uint64_t size, uint64_t *size_out,
                              int32_t retry, int32_t zero);
TARNSTR_API char *strndup(const char *source, size_t length);

TARNSTR_API uint64_t vstrcatf(char *buffer, uint64_t size, uint64_t *length_out,
                              const char *format, va_list arguments)
    TARNSTR_PRINTF(4, 0);
TARNSTR_API uint64_t strprintf(char *buffer, uint64_t size, uint64_t *length_out,
                               const char *format, ...) TARNSTR_PRINTF(4, 5);
TARNSTR_API int asprintf(char **text_out, const char *format, ...) TARNSTR_PRINTF(2, 3);

TARNSTR_API char *_skipspace(const char *text, const char *stop_set);
TARNSTR_API char *chopspace(char *text);
TARNSTR_API char *strspace(const char *text);
TARNSTR_API char *strichr(const char *text, int32_t ch);
TARNSTR_API char *stristrn(const char *haystack, const char *needle, uint64_t count);

TARNSTR_API int32_t stripat(const char *subject, const char *pattern);
TARNSTR_API int32_t stripatn(const char *subject, const char *pattern, uint64_t pattern_length);

#ifdef __cplusplus
}
#endif

#endif /* TARN_TARNSTR_H */
