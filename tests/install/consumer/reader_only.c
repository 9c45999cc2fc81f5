/* Links only the reader: the program keeps the C library's strndup(), which
   tarnstr (a dependency of the reader) also defines. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <tarnscan.h>

int main(void)
{
    /* Called through a pointer, so that the compiler cannot fold the call. */
    char *(*volatile copy)(const char *, size_t) = strndup;
    static const char text[] = "{\"name\": \"tarn\"}";
    char *kept = copy("abc", SIZE_MAX);   /* tarnstr's would return NULL */
    Dl_info origin;
    TSCDocument *doc;
    const char *member;
    int complete = 0;
    uint64_t length = 0;

    if (kept == NULL || strcmp(kept, "abc") != 0)
        return 1;
    free(kept);
    if (dladdr((void *)copy, &origin) == 0 || origin.dli_fname == NULL
        || strstr(origin.dli_fname, "tarnstr") != NULL)
        return 2;

    doc = _TSCOpenDocument(TSCMemCallback, (void *)text, NULL, 0, 8);
    if (doc == NULL)
        return 3;
    member = TSCNext(TSCNext(NULL, 0, doc), 16, doc);
    if (member == NULL || strcmp(member, "Sname") != 0
        || strcmp(TSCStringEx(&complete, &length, doc), "tarn") != 0 || !complete)
        return 4;
    TSCCloseDocument(doc);
    return strcmp(TSCVersion(), TARNSCAN_VERSION_STRING) != 0 ? 5 : 0;
}
