// The state stack: entries of a type character, an optional member name
// and a NUL, end to end from the root entry upward.
#ifndef TARN_SCAN_STACK_H
#define TARN_SCAN_STACK_H

#include "record.h"
#include "scanners/scanners.h"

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

// The byte after the highest NUL from `last` down to the root's NUL, or the
// root when there is none; out of line, for entries below a kept name.
[[gnu::noinline]] char *after_nul_below(char *last, char *root);

// The start of the entry below `top` (not the root): the byte after the
// NUL that ends the entry before it, searched from three bytes below the top
// down to the root's NUL, or the root when none is found. This looks at the
// sixteen bytes nearest (all an entry below needs but one with a long name)
// and gives null when the NUL lies further down.
inline char *entry_below_near(char *top, char *root)
{
    char *last = top - 3;  // the highest byte that may be that NUL
    if (last <= root)
        return root;
    if (*last == 0)
        return top - 2;  // an entry below with no name: arrays, the root's children
    char *l = last - 1;
    if (l <= root)
        return root;
    static_assert(Masks::kWidth == 0 || Masks::kWidth == 16, "the sixteen bytes are one mask");
    if (wide_steps()) {
        // As after_nul_below's first look; bytes below the root lie in the record.
        const char *from = l - 15;
        unsigned nul = Masks::nuls(from);
        if (!nul)
            return nullptr;
        char *after = const_cast<char *>(from) + (32 - __builtin_clz(nul));
        return after > root + 1 ? after : root;
    }
    for (int i = 0; i < 16 && l > root; ++i, --l) {
        if (*l == 0)
            return l + 1;
    }
    return l > root ? nullptr : root;
}

inline char *entry_below(char *top, char *root)
{
    if (char *near = entry_below_near(top, root))
        return near;
    return after_nul_below(top - 20, root);  // on from the sixteen bytes looked at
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
