// The input window.
//
// Input enters the block only through refill_input: it first drops consumed
// text by moving the unread rest down, as far as the stack allows (never over
// the top entry, a stored member name, or the head room the next pushes grow
// into), then lets the callback fill the window from `data_end` up to the
// block's last byte. A reader in the middle of a string passes `keep`, the
// decoded bytes at `cursor` that are moved whole whatever NUL bytes escapes
// produced in them. After those, the unread text ends at its first NUL: a NUL
// byte of the input ends the input there, whatever came with it or comes
// later, so where the callback cut the text never matters. (close still reads
// the source to its end: document.cpp.)
#include "window/window.h"

#include "stack/stack.h"

#include <cstring>

namespace tarn::scan {

// End of the stack: behind the top entry (one not classified yet counts as
// its type character and NUL) and behind a stored member name.
char *stack_end(Record *d)
{
    if (!d->top)
        return root_of(d) + 1 + d->stack_reserve;
    size_t length = entry_length(d->top);
    char *end = d->top + (length ? length : 1) + 1;
    return d->name_end && d->name_end > end ? d->name_end : end;
}

// Lowest place the unread text may start at: the stack's end (`floor`),
// raised to the byte stack_reserve - depth beyond the top entry's type
// character: the head room the next pushes grow into, each taking two bytes
// while it consumes one. Where pushes may follow (a container on top, a
// value not classified yet, or a kept name whose value is still to come)
// and a kept name lies behind the type character, the head room is counted
// from the name's end instead: otherwise the text could stand right behind
// the name, and whether a nested container's entries fit would depend on
// how full the window happens to be.
char *lowest_position(Record *d, char *floor)
{
    if (!d->top)
        return floor;
    char *block = block_of(d);
    int64_t reserve_end = head_room_end(d);
    char type = *d->top;
    if (type == 'A' || type == 'O' || type == 0 || d->name_end) {
        int64_t from_end = head_room_end_after(d, floor);
        if (from_end > reserve_end)
            reserve_end = from_end;
    }
    int64_t limit = limit_of(d) - block;
    if (reserve_end > limit)
        reserve_end = limit;  // the text never moves up, so no further matters
    return reserve_end > floor - block ? block + reserve_end : floor;
}

// Moves the unread text down to where it may start; settles the shift left
// by decoded strings, so that positions are those of moving on every escape.
static void compact_window(Record *d, uint64_t keep)
{
    char *cursor = d->cursor;
    uint64_t n = keep + std::strlen(cursor + keep);
    if (cursor + n < d->data_end)
        set_nul_ended(d);
    char *floor = stack_end(d);
    char *low = lowest_position(d, floor);
    char *to = cursor - shift_of(d);
    if (low < to)
        to = low;
    if (to < floor)
        to = floor;
    if (to > cursor)
        to = cursor;  // the unread text never moves up here
    if (to != cursor)
        std::memmove(to, cursor, n);
    d->cursor = to;
    d->data_end = to + n;
    *d->data_end = 0;
    set_shift(d, 0);
}

// Out of line: it runs about once a window, and inlined into the hot
// callers it would make each of them save registers on every call.
[[gnu::noinline]] int64_t refill_input(Record *d, uint64_t keep)
{
    if (!d)
        return -1;
    if (d->cursor > d->data_end)
        d->cursor = d->data_end;
    compact_window(d, keep);
    if (nul_ended(d))
        return -1;
    char *limit = limit_of(d);
    if (d->data_end >= limit || d->cursor >= limit)
        return 0;
    int64_t got = 0;
    if (d->callback) {
        uint64_t room = uint64_t(limit - d->data_end);
        got = d->callback(d->data_end, room, total_of(d), d->user_data);
        if (got > 0 && uint64_t(got) > room)
            got = int64_t(room);  // a source may not claim more than it was offered
    }
    if (got > 0) {
        add_total(d, uint64_t(got));
        d->data_end += got;
        *d->data_end = 0;
        return got;
    }
    *d->data_end = 0;
    d->callback = nullptr;
    return -1;
}

} // namespace tarn::scan
