// The state stack: entries of a type character, an optional member name
// and a NUL, end to end from the root entry upward.
#ifndef TARN_SCAN_STACK_H
#define TARN_SCAN_STACK_H

#include "record.h"

#include <cstddef>

namespace tarn::scan {

// Length of a stack entry's text. Entries are short (a type character and
// a kept name), too short for the C library's strlen to pay off; two bytes a
// round, since compilers turn the plain loop into a strlen call.
inline size_t entry_length(const char *entry)
{
    size_t n = 0;
    for (;;) {
        if (entry[n] == 0)
            return n;
        if (entry[n + 1] == 0)
            return n + 1;
        n += 2;
    }
}

// The child position of `entry`: the byte after its NUL.
inline char *child_position(char *entry) { return entry + entry_length(entry) + 1; }

// Classifies the value at the cursor and pushes its entry; -1 when the
// stack or the window has no room for it. `place` is the child position of
// the top entry when the caller knows it.
int push_entry(Record *d, char *place = nullptr);
void pop_entry(Record *d);
} // namespace tarn::scan

#endif
