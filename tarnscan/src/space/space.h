// White space, comments, the delimiters that end a value, and the steps a
// value leaves for the next call.
#ifndef TARN_SCAN_SPACE_H
#define TARN_SCAN_SPACE_H

#include "record.h"

namespace tarn::scan {

bool general_skip_space(Record *d);
void skip_space_run(Record *d);
// Passes white space, refilling at the end of the data; false when it
// stopped at the end of a window that has no room for more. Bytes above the
// space character are never white space, which decides the usual case here.
// One space before such a byte (as after ": ") is the next most usual case;
// the byte after it may be the data's NUL, which is no such byte.
inline bool skip_space(Record *d)
{
    char *c = d->cursor;
    if (c < d->data_end) {
        if (static_cast<unsigned char>(c[0]) > ' ')
            return true;
        if (c[0] == ' ' && static_cast<unsigned char>(c[1]) > ' ') {
            d->cursor = c + 1;
            return true;
        }
    }
    return general_skip_space(d);
}
// The same within the window's data, without refilling.
inline void skip_space_in_window(Record *d)
{
    char *c = d->cursor;
    if (c < d->data_end) {
        if (static_cast<unsigned char>(c[0]) > ' ')
            return;
        if (c[0] == ' ' && static_cast<unsigned char>(c[1]) > ' ') {
            d->cursor = c + 1;
            return;
        }
    }
    skip_space_run(d);
}
// A comment from '#' to the end of its line; the LF stays.
void skip_comment(Record *d);
// Passes what stands between a string's closing quote and the next
// delimiter, refilling (or, `_in_window`, not: false when it reached the
// end of the data).
void advance_to_delimiter(Record *d);
bool advance_to_delimiter_in_window(Record *d);
// The end of a string value: to the delimiter, then pop its entry.
void finish_value(Record *d);
// Runs the step a string or number left for this call (record.h), at the
// start of every call on the document.
void run_deferred(Record *d);
inline void finish_deferred(Record *d)
{
    if (deferred_of(d))
        run_deferred(d);
}

} // namespace tarn::scan

#endif
