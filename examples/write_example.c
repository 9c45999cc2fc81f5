/* Writes a small object to standard output. */
#include <stdio.h>
#include <tarnemit.h>

/* Writes one object through the writer, closing containers in the reverse of the order they were
   opened; members pass a name, while array elements and the root pass NULL. */
int main(void)
{
    TEMDocument *doc = _TEMOpenDocument(0, TEMFileCallback, stdout, 4096);
    if (doc == NULL)
        return 1;
    TEMOpenObject(NULL, doc);
    TEMString("name", "tarn", 1, doc);
    TEMInt32("count", 3, doc);
    TEMOpenArray("flags", doc);
    TEMBoolean(NULL, 1, doc);
    TEMNull(NULL, doc);
    TEMCloseArray(doc);
    TEMCloseObject(doc);
    TEMCloseDocument(doc);   /* flushes: {"name":"tarn","count":3,"flags":[true,null]} */
    putchar('\n');
    return 0;
}
