/* Links all three installed libraries and checks one call into each. */
#include <tarnemit.h>
#include <tarnscan.h>
#include <tarnstr.h>

int main(void)
{
    char text[16];
    if (strprintf(text, sizeof text, NULL, "%d", 42) != 2 || stripat("tarn", "t*n") != 0)
        return 1;
    if (_TSCOpenDocument(NULL, NULL, NULL, 0, 8) != NULL)
        return 2;
    if (_TEMOpenDocument(0, NULL, NULL, 0) != NULL)
        return 3;
    return 0;
}
