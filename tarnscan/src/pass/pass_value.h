// Passing over the scalar on top, child by child.
#ifndef TARN_SCAN_PASS_VALUE_H
#define TARN_SCAN_PASS_VALUE_H

#include "record.h"

namespace tarn::scan {

// Passes over the scalar on top (a number, literal or string) as TSCNext
// passes over one the caller did not read; any other entry on top ends the
// document.
void pass_value(Record *d);

} // namespace tarn::scan

#endif
