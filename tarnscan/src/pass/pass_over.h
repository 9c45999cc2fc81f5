// Passing over whole children of a container, by scanning the text.
#ifndef TARN_SCAN_PASS_OVER_H
#define TARN_SCAN_PASS_OVER_H

#include "record.h"

namespace tarn::scan {

// Moves the walk to where the child-by-child path would stand after the
// regular text ahead that lies wholly in the window (see pass_over.cpp).
void usual_pass_children(Record *d);
} // namespace tarn::scan

#endif
