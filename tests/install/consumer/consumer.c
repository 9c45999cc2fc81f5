/* Links all three installed libraries and checks one call into each. */
#include <stdint.h>
#include <string.h>

#include <tarnemit.h>
#include <tarnscan.h>
#include <tarnstr.h>

struct output {
    char text[64];
    size_t length;
};

static int64_t collect(const char *data, size_t length, void *user_data)
{
    struct output *out = user_data;
    if (length > sizeof out->text - 1 - out->length)
        return 0;
    memcpy(out->text + out->length, data, length);
    out->length += length;
    out->text[out->length] = '\0';
    return (int64_t)length;
}

int main(void)
{
    struct output out = {"", 0};
    TEMDocument *doc;
    /* Called through a pointer, so that the compiler cannot fold the call. */
    char *(*volatile copy)(const char *, size_t) = strndup;
    char text[16];

    if (strprintf(text, sizeof text, NULL, "%d", 42) != 2 || stripat("tarn", "t*n") != 0)
        return 1;
    if (_TSCOpenDocument(NULL, NULL, NULL, 0, 8) != NULL)
        return 2;
    if (_TEMOpenDocument(0, NULL, NULL, 0) != NULL)
        return 3;
    /* A double goes through the writer's number formatting, which needs the
       C++ runtime in a static build. */
    doc = _TEMOpenDocument(0, collect, &out, 256);
    if (doc == NULL)
        return 3;
    TEMOpenArray(NULL, doc);
    TEMDouble(NULL, 0.5, doc);
    TEMCloseArray(doc);
    TEMCloseDocument(doc);
    if (strncmp(out.text, "[5", 2) != 0)
        return 3;
    /* Linked against tarnstr, strndup is tarnstr's: it refuses SIZE_MAX,
       where the C library's copies the text. */
    if (copy("abc", SIZE_MAX) != NULL)
        return 4;
    if (strcmp(TSCVersion(), TARNSCAN_VERSION_STRING) != 0
        || strcmp(TEMVersion(), TARNEMIT_VERSION_STRING) != 0
        || strcmp(tarnstr_version(), TARNSTR_VERSION_STRING) != 0)
        return 5;
    return 0;
}
