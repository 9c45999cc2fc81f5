// Where the text of a number or literal ends, refills included, and the
// step past it that pops its entry: shared by the accessors (values/)
// and the passing over of a value left unread (pass/pass_value.cpp).
#ifndef TARN_SCAN_SCALAR_ENDS_H
#define TARN_SCAN_SCALAR_ENDS_H

#include "record.h"
#include "scanners/scanners.h"

#include <cctype>

namespace tarn::scan {

// A conversion that stopped at `end` is final when the byte there is one no
// conversion looks past: more input cannot change it.
inline bool conversion_is_final(const Record *d, const char *end)
{
    auto c = static_cast<unsigned char>(*end);
    return c != 0 && !may_be_number(c) && (end != d->cursor || !is_space(c));
}

inline bool is_alnum(unsigned char c)
{
    if (c < 0x80)
        return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z');
    return std::isalnum(c) != 0;
}

// Whether the number at the cursor, its convertible bytes ending at
// `run_end` (null: no room for them), can be read. Text that arrived while
// the stack was lower may stand below the place refills move text down to,
// and hold a number that the window could not hold at that place; such a
// number is refused too, so that whether a number reads never depends on
// how the input arrived. The byte after it must fit as well.
inline bool number_fits(Record *d, const char *run_end)
{
    if (!run_end)
        return false;
    // The usual case: the text stands at or above the head room's end
    // (head_room_end, as an address), so the run, already whole in the
    // window, is within the assured room. Below it, the room is what lies
    // from there to the block's last byte (assured_room from the cursor).
    auto cursor = reinterpret_cast<intptr_t>(d->cursor);
    intptr_t room_end = reinterpret_cast<intptr_t>(d->top) + 1 + (intptr_t(d->stack_reserve) - intptr_t(d->depth));
    if (cursor >= room_end)
        return true;
    return reinterpret_cast<intptr_t>(run_end) - cursor < reinterpret_cast<intptr_t>(limit_of(d)) - room_end;
}

const char *complete_number(Record *d);
void end_read(Record *d, const char *end, bool whole);

// Pass over the number or literal on top, with the white space after it,
// and pop its entry.
void skip_number(Record *d);
void skip_literal(Record *d);

} // namespace tarn::scan

#endif
