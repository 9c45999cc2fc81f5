/* tarn_pretty: reads JSON text from a file (or standard input) with the
 * reader and writes it back, pretty-printed, with the writer.
 *
 * Every value is streamed: strings pass through in pieces, numbers keep
 * their exact text (also those no C type can hold), and nothing but the
 * two blocks is ever in memory. Member names longer than NAME_LIMIT bytes
 * are cut. Exits 0 for a whole document, 2 for an irregular one (balance
 * not 0), 1 when the input cannot be read. */
#include <stdio.h>
#include <string.h>
#include <tarnemit.h>
#include <tarnscan.h>

enum { NAME_LIMIT = 1024, READ_BLOCK = 3072, WRITE_BLOCK = 4096 };

static void copy_value(const char *entry, const char *key, TSCDocument *in, TEMDocument *out);

/* The children of a container, each written as a member when the container
 * is an object. */
static void copy_children(const char *container, TSCDocument *in, TEMDocument *out)
{
    const char *child;
    while ((child = TSCNext(container, NAME_LIMIT, in)) != NULL)
        copy_value(child, container != NULL && container[0] == 'O' ? child + 1 : NULL, in, out);
}

/* Plain decimal integers of up to 18 digits go out through the integer
 * emitters; every other number as raw text, its sign and then its digits in
 * pieces that fit a small buffer, so that any length passes unchanged. */
static int is_plain_integer(const char *text, uint64_t length)
{
    uint64_t i;
    if (length == 0 || length > 18 || (text[0] == '0' && length > 1))
        return 0;
    for (i = 0; i < length; i++)
        if (text[i] < '0' || text[i] > '9')
            return 0;
    return 1;
}

static void copy_number(const char *key, TSCDocument *in, TEMDocument *out)
{
    uint64_t length = 0, done = 0;
    const char *text = TSCNumberText(&length, in);
    int negative = TSCNegative(in);
    char piece[256];

    if (text != NULL && is_plain_integer(text, length) && !(negative && text[0] == '0')) {
        int64_t value = 0;
        for (done = 0; done < length; done++)
            value = value * 10 + (text[done] - '0');
        TEMInt64(key, negative ? -value : value, out);
        return;
    }
    TEMRawValue(key, negative ? "-" : "", 0, out);
    do {
        uint64_t n = length - done < sizeof piece - 1 ? length - done : sizeof piece - 1;
        if (n > 0)
            memcpy(piece, text + done, n);
        piece[n] = '\0';
        done += n;
        TEMRawValue(NULL, piece, done == length, out);
    } while (done < length);
}

static void copy_string(const char *key, TSCDocument *in, TEMDocument *out)
{
    int complete = 0;
    while (!complete) {
        uint64_t length = 0;
        const char *piece = TSCStringEx(&complete, &length, in);
        TEMStringN(key, piece ? piece : "", length, complete, out);
    }
}

static void copy_value(const char *entry, const char *key, TSCDocument *in, TEMDocument *out)
{
    switch (entry[0]) {
    case 'O':
        TEMOpenObject(key, out);
        copy_children(entry, in, out);
        TEMCloseObject(out);
        break;
    case 'A':
        TEMOpenArray(key, out);
        copy_children(entry, in, out);
        TEMCloseArray(out);
        break;
    case 'S': copy_string(key, in, out); break;
    case 'N': copy_number(key, in, out); break;
    case 'T': TEMBoolean(key, 1, out); break;
    case 'F': TEMBoolean(key, 0, out); break;
    default: TEMNull(key, out); break;
    }
}

int main(int argc, char **argv)
{
    FILE *file = argc > 1 ? fopen(argv[1], "rb") : stdin;
    TSCDocument *in;
    TEMDocument *out;
    int balance;

    if (file == NULL) {
        perror(argv[1]);
        return 1;
    }
    in = _TSCOpenDocument(TSCFileCallback, file, NULL, READ_BLOCK, 64);
    out = _TEMOpenDocument(1, TEMFileCallback, stdout, WRITE_BLOCK);
    if (in == NULL || out == NULL)
        return 1;
    copy_children(NULL, in, out);
    balance = in->balance;
    TSCCloseDocument(in);
    TEMCloseDocument(out);
    putchar('\n');
    if (file != stdin)
        fclose(file);
    if (balance != 0)
        fprintf(stderr, "irregular document (balance %d)\n", balance);
    return balance != 0 ? 2 : 0;
}
