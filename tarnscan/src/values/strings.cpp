// TSCStringEx: the string on top, whole when it lies plain in the window,
// else piece by piece (strings/string_values.cpp).
#include "record.h"
#include "scanners/scanners.h"
#include "space/space.h"
#include "stack/stack.h"
#include "strings/string_values.h"
#include "switches.h"
#include "walk/usual_step.h"

using namespace tarn::scan;

namespace {

// TSCStringEx's usual case: a string with no escape whose closing quote, and
// the delimiter after it, lie in the window; null with the document
// untouched otherwise.
inline char *usual_string(Record *d, uint64_t *length)
{
    char *top = d->top;
    char *start = d->cursor;
    if (!usual_steps_on() || !top || *top != 'S' || deferred_of(d) || *start == 0)
        return nullptr;
    char *q = scan_string(start, d->data_end);
    if (*q != '"')
        return nullptr;
    char *e = usual::delimiter_after(q);
    if (!e)
        return nullptr;
    char *below = entry_below_near(top, root_of(d));
    if (!below)
        return nullptr;
    *q = 0;
    d->cursor = e;
    usual::pop_to(d, below);
    *length = uint64_t(q - start);
    return start;
}


// Every string TSCStringEx does not take as the usual one, from its own
// checks on; a tail call away, so that the usual string keeps no frame.
[[gnu::noinline]] char *general_string_ex(int *complete, uint64_t *length, TSCDocument *doc)
{
    if (!doc) {
        if (complete)
            *complete = 1;
        return nullptr;
    }
    Record *d = rec(doc);
    finish_deferred(d);
    if (!d->top || *d->top != 'S') {
        if (complete)
            *complete = 1;
        return nullptr;
    }
    int done = 1;
    uint64_t n = 0;
    char *piece = string_piece(d, &done, &n);
    if (complete)
        *complete = done;
    if (piece && length)
        *length = n;
    return piece;
}

} // namespace

extern "C" char *TSCStringEx(int *complete, uint64_t *length, TSCDocument *doc)
{
    if (doc) {
        uint64_t n;
        if (char *piece = usual_string(rec(doc), &n)) {
            if (complete)
                *complete = 1;
            if (length)
                *length = n;
            return piece;
        }
    }
    return general_string_ex(complete, length, doc);
}
