// String values, decoded in place and handed out in pieces.
#ifndef TARN_SCAN_STRING_VALUES_H
#define TARN_SCAN_STRING_VALUES_H

#include "record.h"

namespace tarn::scan {

// The next piece of the string on top (its entry is "S"): null when the
// window can never hold more of it, and the document is then ended.
char *string_piece(Record *d, int *complete, uint64_t *length);
// Passes over the rest of the string on top: 1 when done (or no string is
// on top), 0 when the window has no room for more.
int skip_string_rest(Record *d);
} // namespace tarn::scan

#endif
