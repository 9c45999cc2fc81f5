/* Checks a text for strict JSON, then reads one through the checker. */
#include <stdio.h>
#include <string.h>
#include <tarnscan.h>

int main(void)
{
    static const char broken[] = "{\"a\": 1,\n \"b\" 2}";
    static const char text[] = "[1, 2, 3]";
    TSCCheck check;
    TSCDocument *doc;
    const char *root;
    int count = 0;

    /* Alone: feed the bytes in any pieces, then end the text. */
    TSCCheckInit(NULL, NULL, 0, 0, &check);
    TSCCheckFeed(broken, strlen(broken), &check);
    if (!TSCCheckEnd(&check))   /* line 2, column 6: expected ':' after member name */
        printf("line %llu, column %llu: %s\n", (unsigned long long)check.line,
               (unsigned long long)check.column, check.message);

    /* Around a source: the reader stops at the first error, if any. */
    TSCCheckInit(TSCMemCallback, (void *)text, 64, TSC_CHECK_STOP, &check);
    doc = _TSCOpenDocument(TSCCheckCallback, &check, NULL, 0, 8);
    if (doc == NULL)
        return 1;
    root = TSCNext(NULL, 0, doc);
    while (TSCNext(root, 0, doc) != NULL)
        count++;
    TSCNext(NULL, 0, doc);
    TSCCloseDocument(doc);
    printf("%d elements, %s\n", count, check.error ? check.message : "strict JSON");
    return check.error != 0 || count != 3;
}
