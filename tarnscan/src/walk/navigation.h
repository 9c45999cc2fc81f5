// Walking the containers (TSCNext).
#ifndef TARN_SCAN_NAVIGATION_H
#define TARN_SCAN_NAVIGATION_H

#include "record.h"

namespace tarn::scan {

// Passes over the container on top and all it holds, as TSCNext passes over
// a container the caller does not enter: nothing in it is reported.
void pass_container(Record *d);
} // namespace tarn::scan

#endif
