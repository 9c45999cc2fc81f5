// Numbers, true, false and null.
#ifndef TARN_SCAN_SCALARS_H
#define TARN_SCAN_SCALARS_H

#include "record.h"

namespace tarn::scan {

// Pass over the number or literal on top, with the white space after it,
// and pop its entry.
void skip_number(Record *d);
void skip_literal(Record *d);
} // namespace tarn::scan

#endif
