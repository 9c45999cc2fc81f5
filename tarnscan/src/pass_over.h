// Passing over whole children of a container, by scanning the text.
#ifndef TARN_SCAN_PASS_OVER_H
#define TARN_SCAN_PASS_OVER_H

#include "record.h"

namespace tarn::scan {

// Moves the walk to where the child-by-child path would stand after the
// regular text ahead that lies wholly in the window (see pass_over.cpp).
void pass_children_fast(Record *d);
// The same by a scan of the text a byte at a time, or (`by_blocks`, only
// where the build has SSE2) by a walk over 64-byte blocks; both end in
// the same state.
void pass_children(Record *d, bool by_blocks);
} // namespace tarn::scan

#endif
