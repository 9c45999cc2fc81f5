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

// The byte after the highest NUL from `last` down to the root's NUL, or the
// root when there is none; out of line, for entries below a kept name.
[[gnu::noinline]] char *after_nul_below(char *last, char *root);

// The start of the entry below `top`: the byte after the NUL that ends the
// entry before it, searched from three bytes below the top down to the
// root's NUL, or the root when none is found.
inline char *entry_below(char *top, char *root)
{
    char *last = top - 3;  // the highest byte that may be that NUL
    if (last <= root)
        return root;
    if (*last == 0)
        return top - 2;  // an entry below with no name: arrays, the root's children
    return after_nul_below(last - 1, root);
}

// Pops the top entry; popping the root finishes the document. Inline, as
// every value read ends with it.
inline void pop_entry(Record *d)
{
    char *root = root_of(d);
    if (!d->top || d->top == root) {
        d->top = nullptr;
        return;
    }
    d->top = entry_below(d->top, root);
    d->balance -= 1;
    d->depth -= 1;
}
} // namespace tarn::scan

#endif
