// String values, decoded in place and handed out in pieces.
#ifndef TARN_SCAN_STRING_VALUES_H
#define TARN_SCAN_STRING_VALUES_H

#include "record.h"

namespace tarn::scan {

// The next piece of the string on top (its entry is "S"): null when the
// window can never hold more of it, and the document is then ended.
// Given a RawExtent, the piece is a member name's first piece, which is
// empty rather than null when an escape at the name's start can never fit
// (a name keeps what it can; its rest is passed over), and the extent tells
// where the piece lay in the escaped text: the length of a string that
// ends at its closing quote in the piece, the quote included (0 otherwise),
// and the offset of the first backslash walked (UINT64_MAX for none). The
// caller starts it so; string_piece only fills in what it finds.
struct RawExtent {
    uint64_t length = 0;
    uint64_t first_escape = UINT64_MAX;
};
char *string_piece(Record *d, int *complete, uint64_t *length, RawExtent *raw = nullptr);
// Passes over the rest of the string on top: 1 when done (or no string is
// on top), 0 when the window has no room for more.
int skip_string_rest(Record *d);
} // namespace tarn::scan

#endif
