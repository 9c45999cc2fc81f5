/* Links all three installed libraries and checks one call into each. */
#include <stdint.h>
#include <string.h>

#include <tarnemit.h>
#include <tarnscan.h>
#include <tarnstr.h>

int main(void)
{
    /* Called through a pointer, so that the compiler cannot fold the call. */
    char *(*volatile copy)(const char *, size_t) = strndup;
    char text[16];

    if (strprintf(text, sizeof text, NULL, "%d", 42) != 2 || stripat("tarn", "t*n") != 0)
        return 1;
    if (_TSCOpenDocument(NULL, NULL, NULL, 0, 8) != NULL)
        return 2;
    if (_TEMOpenDocument(0, NULL, NULL, 0) != NULL)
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
