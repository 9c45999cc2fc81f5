// The input window and its refills.
#ifndef TARN_SCAN_WINDOW_H
#define TARN_SCAN_WINDOW_H

#include "record.h"

namespace tarn::scan {

// Drops consumed text and lets the callback fill the window: bytes added,
// 0 when the window has no room, -1 once the input has ended. `keep`
// decoded bytes at the cursor move whole.
int64_t refill_input(Record *d, uint64_t keep = 0);
// End of the stack: behind the top entry and a stored member name.
char *stack_end(Record *d);
// Lowest place the unread text may start at, given the stack's end `floor`.
char *lowest_position(Record *d, char *floor);
} // namespace tarn::scan

#endif
