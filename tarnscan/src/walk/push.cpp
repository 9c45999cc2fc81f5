// The push of the next value: its entry above the top, classified by the
// value's first byte once the white space and comments before it are
// passed.
#include "walk/push.h"

#include "space/space.h"
#include "stack/stack.h"

#include <cstring>

namespace tarn::scan {
namespace {

// The head room kept by refills is counted from the top entry's type
// character, so after a long member name the unread text can stand right
// behind the stack. A new entry's type character and NUL must still lie
// below the unread text: move that text up into the window's free end when
// it is short of them (false when the window is full).
bool room_for_entry(Record *d)
{
    char *need_end = d->top + 2;
    if (d->cursor >= need_end)
        return true;
    size_t up = size_t(need_end - d->cursor);
    if (d->data_end + up > limit_of(d))
        return false;
    std::memmove(d->cursor + up, d->cursor, size_t(d->data_end - d->cursor) + 1);
    d->cursor += up;
    d->data_end += up;
    return true;
}

} // namespace

int push_entry(Record *d, char *place)
{
    d->top = place ? place : child_position(d->top);
    d->depth += 1;
    d->balance += 1;
    d->negative = 0;
    if (uint32_t(d->depth) >= d->stack_reserve || !room_for_entry(d))
        return -1;
    // Until it is classified the entry is empty, so a refill measures the
    // stack up to here and never the stale bytes of earlier entries; a name
    // stored for this value is kept by `name_end`.
    d->top[0] = 0;
    // A stack that leaves the window no room for input at this depth makes
    // what can be read depend on how the input arrived: end here instead.
    // The head room is counted from the stack's end, a kept name included,
    // as refills count it for a value that may be a container.
    char *stack_top = d->name_end && d->name_end > d->top + 2 ? d->name_end : d->top + 2;
    if (head_room_end_after(d, stack_top) >= limit_of(d) - block_of(d))
        return -1;
    for (;;) {
        // No room for the value with this stack: the window can never hold
        // it, so the document ends (balance keeps this push).
        if (!skip_space(d))
            return -1;
        char *c = d->cursor;
        switch (*c) {
        case '"': d->top[0] = 'S'; d->cursor = c + 1; return 0;
        case '[': d->top[0] = 'A'; *c = ','; return 0;
        case '{': d->top[0] = 'O'; *c = ','; return 0;
        case '-': d->top[0] = 'N'; d->cursor = c + 1; d->negative = 1; return 0;
        case '+': case '0': case '1': case '2': case '3': case '4':
        case '5': case '6': case '7': case '8': case '9':
            d->top[0] = 'N'; return 0;
        case 'T': case 't': d->top[0] = 'T'; return 0;
        case 'F': case 'f': d->top[0] = 'F'; return 0;
        case 'N': case 'n': d->top[0] = '0'; return 0;
        case '#': skip_comment(d); continue;
        default: d->top[0] = '?'; return 0;
        }
    }
}

} // namespace tarn::scan
