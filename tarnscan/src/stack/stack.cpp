// The state stack: entries of a type character, an optional member name and
// a NUL, end to end from the root entry at byte 88 upward.
//
// pop_entry walks back to the NUL that ends the entry below (the push, which
// classifies the value at the cursor, is the walk's: walk/push.cpp). Entries
// carry no length: a push measures the top entry, a pop walks one entry back.
#include "stack/stack.h"

#include "scanners/scanners.h"

#include <cstring>

namespace tarn::scan {

// The byte after the highest NUL from `last` down to the root's NUL, or the
// root when there is none. Sixteen bytes are looked at a time; the reads
// start no lower than 15 bytes below the root, inside the record, and what
// they find there does not count.
char *after_nul_below(char *last, char *root)
{
    static_assert(kRecordSize >= 16 && Masks::kWidth <= 16, "reads below the root stay in the block");
    if (wide_steps()) {
        for (; last > root; last -= Masks::kWidth) {
            const char *from = last - (Masks::kWidth - 1);
            unsigned nul = Masks::nuls(from);
            if (nul) {
                char *after = const_cast<char *>(from) + (32 - __builtin_clz(nul));
                return after > root + 1 ? after : root;
            }
        }
        return root;
    }
    while (last > root && *last != 0)
        --last;
    return last > root ? last + 1 : root;
}

} // namespace tarn::scan
