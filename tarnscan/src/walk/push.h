// The push of the value at the cursor.
#ifndef TARN_SCAN_PUSH_H
#define TARN_SCAN_PUSH_H

#include "record.h"

namespace tarn::scan {

// Classifies the value at the cursor (white space and comments before it
// passed) and pushes its entry; -1 when the stack or the window has no room
// for it. `place` is the child position of the top entry when the caller
// knows it.
int push_entry(Record *d, char *place = nullptr);

} // namespace tarn::scan

#endif
