// Walking the containers (TSCNext).
#ifndef TARN_SCAN_NAVIGATION_H
#define TARN_SCAN_NAVIGATION_H

#include "record.h"

namespace tarn::scan {

// Passes over the container on top and all it holds, as TSCNext passes over
// a container the caller does not enter: nothing in it is reported.
void pass_container(Record *d);
// Passes over the scalar on top (a number, literal or string) as TSCNext
// passes over one the caller did not read; any other entry on top ends the
// document.
void pass_value(Record *d);
} // namespace tarn::scan

#endif
