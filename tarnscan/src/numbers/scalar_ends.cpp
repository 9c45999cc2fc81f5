// Where the text of a number or literal ends, and the step past it.
#include "numbers/scalar_ends.h"

#include "numbers/numbers.h"
#include "space/space.h"
#include "stack/stack.h"
#include "window/window.h"

namespace tarn::scan {

// Fetches input while the number at the cursor may go on beyond the data;
// returns the end of the bytes a conversion could take, or null when the
// window has no room for the rest of them.
const char *complete_number(Record *d)
{
    uint64_t seen = 0;
    bool leading = true;  // the conversions skip white space before a number
    for (;;) {
        const char *p = d->cursor + seen;
        if (leading) {
            while (is_space(static_cast<unsigned char>(*p)))
                ++p;
            if (*p != 0)
                leading = false;
        }
        while (may_be_number(static_cast<unsigned char>(*p)))
            ++p;
        if (*p != 0)
            return p;
        seen = uint64_t(p - d->cursor);
        int64_t got = refill_input(d);
        if (got < 0)
            return d->cursor + seen;  // the input ends with the number
        if (got == 0)
            return nullptr;
    }
}

// Moves past the value's text, the white space after it, and pops its entry.
// A value the window could not hold whole ends the document instead, its
// entry left counted in balance.
void end_read(Record *d, const char *end, bool whole)
{
    d->cursor = const_cast<char *>(end);
    if (!whole) {
        d->top = nullptr;
        return;
    }
    skip_space(d);
    pop_entry(d);
}

void skip_literal(Record *d)
{
    bool whole = true;
    d->cursor += plain_word(d->cursor, d->data_end);
    for (;;) {
        char *p = d->cursor;
        char *end = d->data_end;
        while (p < end && is_alnum(static_cast<unsigned char>(*p)))
            ++p;
        d->cursor = p;
        if (p < end && *p != 0)
            break;
        int64_t got = refill_input(d);
        if (got <= 0) {
            whole = got < 0;
            break;
        }
    }
    end_read(d, d->cursor, whole);
}

void skip_number(Record *d)
{
    const char *end = json_number_end(d->cursor, d->data_end);
    if (end == d->cursor || !conversion_is_final(d, end))
        end = double_end(d->cursor);  // any other form: as the conversion takes it
    const char *run_end = end;
    if (!conversion_is_final(d, end)) {
        run_end = complete_number(d);
        end = double_end(d->cursor);
    }
    end_read(d, end, number_fits(d, run_end));
}

} // namespace tarn::scan
