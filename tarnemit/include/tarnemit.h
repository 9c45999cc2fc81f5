/* tarnemit: a push writer for JSON text, buffered in one block. */
#ifndef TARN_TARNEMIT_H
#define TARN_TARNEMIT_H

#include <stddef.h>
#include <stdint.h>

#if defined(__GNUC__)
#  define TARNEMIT_API __attribute__((visibility("default")))
#else
#  define TARNEMIT_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef int64_t (*TEMOutputCallback)(const char *data, size_t length, void *user_data);
typedef struct TEMDocument TEMDocument;
typedef void (*TEMCloseHook)(void *close_arg);

TARNEMIT_API TEMDocument *_TEMOpenDocument(int pretty, TEMOutputCallback callback,
                                           void *user_data, size_t block_size);
TARNEMIT_API int     TEMCloseDocument(TEMDocument *doc);
TARNEMIT_API int64_t TEMFileCallback(const char *data, size_t length, void *file);

TARNEMIT_API int TEMSetRadix(int32_t radix, TEMDocument *doc);
TARNEMIT_API int TEMSetCloseHook(TEMCloseHook hook, void *close_arg, TEMDocument *doc);

TARNEMIT_API int TEMOpenObject(const char *key, TEMDocument *doc);
TARNEMIT_API int TEMCloseObject(TEMDocument *doc);
TARNEMIT_API int TEMOpenArray(const char *key, TEMDocument *doc);
TARNEMIT_API int TEMCloseArray(TEMDocument *doc);
TARNEMIT_API int TEMNull(const char *key, TEMDocument *doc);
TARNEMIT_API int TEMBoolean(const char *key, int value, TEMDocument *doc);
TARNEMIT_API int TEMInt32(const char *key, int32_t value, TEMDocument *doc);
TARNEMIT_API int TEMUInt32(const char *key, uint32_t value, TEMDocument *doc);
TARNEMIT_API int TEMInt64(const char *key, int64_t value, TEMDocument *doc);
TARNEMIT_API int TEMUInt64(const char *key, uint64_t value, TEMDocument *doc);
TARNEMIT_API int TEMDouble(const char *key, double value, TEMDocument *doc);
TARNEMIT_API int TEMRawValue(const char *key, const char *text, int finish, TEMDocument *doc);
TARNEMIT_API int TEMString(const char *key, const char *text, int finish, TEMDocument *doc);
TARNEMIT_API int TEMStringN(const char *key, const char *data, size_t length, int finish,
                            TEMDocument *doc);

#ifdef __cplusplus
}
#endif

#endif /* TARN_TARNEMIT_H */
