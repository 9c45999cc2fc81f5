/* Reads the members of one object: a name, and the sum of an array. */
#include <stdio.h>
#include <string.h>
#include <tarnscan.h>

int main(void)
{
    static const char text[] = "{\"name\": \"tarn\", \"sizes\": [1, 2, -3], \"skipped\": {\"a\": [1]}}";
    TSCDocument *doc = _TSCOpenDocument(TSCMemCallback, (void *)text, NULL, 0, 8);
    const char *root, *member;
    long sum = 0;
    char name[16] = "";
    int whole;

    if (doc == NULL)
        return 1;
    root = TSCNext(NULL, 0, doc);                  /* the object: "O" */

    while ((member = TSCNext(root, 64, doc)) != NULL) {  /* type, then name */
        if (member[0] == 'S' && strcmp(member + 1, "name") == 0) {
            uint64_t length;
            int complete;
            const char *piece = TSCStringEx(&complete, &length, doc);
            snprintf(name, sizeof name, "%s", piece);
        } else if (member[0] == 'A' && strcmp(member + 1, "sizes") == 0) {
            const char *element;
            while ((element = TSCNext(member, 0, doc)) != NULL) {
                long magnitude = TSCInt32(doc);   /* the sign comes apart */
                sum += TSCNegative(doc) ? -magnitude : magnitude;
            }
        }                                          /* anything else is passed over */
    }
    TSCNext(NULL, 0, doc);                         /* ends the root */
    whole = doc->balance == 0;
    printf("%s %ld %s\n", name, sum, whole ? "whole" : "irregular");   /* tarn 0 whole */
    TSCCloseDocument(doc);
    return strcmp(name, "tarn") != 0 || sum != 0 || !whole;
}
