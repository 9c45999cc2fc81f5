/* tarnscan: a pull reader for JSON text that works inside one fixed block. */
#ifndef TARN_TARNSCAN_H
#define TARN_TARNSCAN_H

#include <stddef.h>
#include <stdint.h>

#if defined(__GNUC__)
#  define TARNSCAN_API __attribute__((visibility("default")))
#else
#  define TARNSCAN_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef int64_t (*TSCInputCallback)(char *buffer, uint64_t room,
                                    int64_t offset, void *user_data);

typedef struct TSCDocument {          /* 88 bytes on a 64-bit platform */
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
    int32_t          total;
    uint64_t         capacity;
} TSCDocument;

TARNSCAN_API TSCDocument *_TSCOpenDocument(TSCInputCallback callback, void *user_data,
                                           void *block, uint64_t block_size,
                                           uint32_t stack_reserve);
TARNSCAN_API int      TSCCloseDocument(TSCDocument *doc);
TARNSCAN_API int64_t  TSCFileCallback(char *buffer, uint64_t room, int64_t offset, void *file);
TARNSCAN_API int64_t  TSCMemCallback(char *buffer, uint64_t room, int64_t offset, void *text);

TARNSCAN_API char    *TSCStringEx(int *complete, uint64_t *length, TSCDocument *doc);

TARNSCAN_API int      TSCBoolean(TSCDocument *doc);
TARNSCAN_API double   TSCDouble(TSCDocument *doc);
TARNSCAN_API int32_t  TSCInt32(TSCDocument *doc);
TARNSCAN_API uint32_t TSCUInt32(TSCDocument *doc);
TARNSCAN_API int64_t  TSCInt64(TSCDocument *doc);
TARNSCAN_API uint64_t TSCUInt64(TSCDocument *doc);
TARNSCAN_API int      TSCIntOrDouble(TSCDocument *doc, uint64_t *int_value, double *double_value);
TARNSCAN_API int      TSCNegative(TSCDocument *doc);

TARNSCAN_API const char *TSCNext(const char *parent, uint64_t name_limit, TSCDocument *doc);

#ifdef __cplusplus
}
#endif

#endif /* TARN_TARNSCAN_H */
