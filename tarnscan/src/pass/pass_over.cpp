// Passing over whole children of a container the caller is not walking.
//
// TSCNext passes over a container it was not asked about one child at a
// time: push, pass, pop, for every value inside. When the text ahead is
// plain JSON that lies wholly in the window, the end state of that work is
// known in advance: the stack, depth and balance are as before, the cursor
// stands on the "," before the next child (or on the container's closing
// bracket), and `negative` tells about the last value pushed. This pass finds
// that place by scanning the text itself and jumps there. It stops at the
// last such place before anything else: the end of the window's data, a NUL,
// comments, stray separators, text after a value, white space other than
// space, TAB, LF and CR, bytes from 0x80 in a literal, nesting the stack
// could not hold. What lies beyond is left to the child-by-child path, which
// then handles it as always, refills included.
//
// The scan goes token by token; the ends of runs of white space and of
// strings come from masks of the window's 64-byte blocks (Blocks, in
// pass_over_loop.h), so each step waits on a shift of a mask rather than on
// a load of the bytes it has just reached. The scan is compiled once per
// SIMD path; scan_path() picks one.
#include "pass/pass_over.h"

#include "numbers/numbers.h"
#include "scanners/scanners.h"
#include "stack/stack.h"
#include "switches.h"

#include <algorithm>

namespace tarn::scan {
namespace {

constexpr int kMaxLevels = 64;

constexpr bool ascii_alnum(unsigned char c)
{
    return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z');
}

// How many levels below the container on top the child-by-child path could
// push with the stack as it stands, none of its pushes failing or moving text.
int levels_allowed(Record *d)
{
    char *block = block_of(d);
    int64_t child = child_position(d->top) - block;
    int64_t cursor = d->cursor - block;
    int64_t limit = limit_of(d) - block;
    int64_t depth = int64_t(d->depth);
    int64_t reserve = int64_t(d->stack_reserve);
    // Level j has its entry (one byte and a NUL) at child + 2 (j - 1). Each
    // bound below grows with j, so the levels allowed are those up to the
    // least of them: the depth stays below the reserve, the entry ends at
    // or before the cursor and before the limit, and the reserve above the
    // entry ends before the limit.
    int64_t levels = kMaxLevels;
    levels = std::min(levels, reserve - depth - 1);
    levels = std::min(levels, (cursor - child) / 2);
    levels = std::min(levels, (limit - child - 1) / 2);
    levels = std::min(levels, limit - child - reserve + depth);
    return int(std::max<int64_t>(levels, 0));
}

// One open container of the scan: where the child-by-child path would stand
// in it so far (a "," before its next child, or its opening bracket, which
// that path turns into ","), and the sign of the last value it pushed.
struct Level {
    const char *safe;
    int negative;
    bool object;
};

// Puts the document where the child-by-child path would stand with levels
// 1..open still open: their entries pushed above the container on top, each
// opening bracket turned into ",".
void restore(Record *d, const Level *lv, int open)
{
    if (open > 0) {
        char *entry = child_position(d->top);
        for (int j = 1; j <= open; ++j) {
            if (j > 1)
                entry += 2;
            entry[0] = lv[j].object ? 'O' : 'A';
            entry[1] = 0;
        }
        d->top = entry;
        d->depth += open;
        d->balance += open;
    }
    d->cursor = const_cast<char *>(lv[open].safe);
    d->negative = lv[open].negative;
}

#define TARN_SIMD_LOOP "pass/pass_over_loop.h"
#include "simd/each_path.h"

} // namespace

void usual_pass_children(Record *d)
{
    TARN_SIMD_SELECT(scan_path(), pass_children)(d);
}

} // namespace tarn::scan
