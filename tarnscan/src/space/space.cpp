// White space, comments, the tail of a string up to its delimiter, and the
// steps a value leaves for the next call (record.h).
//
// Each of them refills the window for as long as the input goes on, so that
// where a value ends never depends on how the input was cut into pieces.
#include "space/space.h"

#include "scanners/scanners.h"
#include "stack/stack.h"
#include "window/window.h"

#include <cctype>
#include <cstring>

namespace tarn::scan {

// The usual run, a line break and its indentation, from one look at the
// 32 bytes at p: the byte after it when that is above the space character
// (never white space, never the data's NUL), else null.
static inline char *indentation_end(char *p, const char *end)
{
    static_assert(Masks::kWidth == 0 || Masks::kWidth == 16, "two masks make the 32 bytes");
    if (wide_steps() && end - p >= 32) {
        unsigned other = not_plain_space_mask(p) | not_plain_space_mask(p + 16) << 16;
        if (other) {
            char *q = p + __builtin_ctz(other);
            if (static_cast<unsigned char>(*q) > ' ')
                return q;
        }
    }
    return nullptr;
}

// Runs of the common white space (indentation) are passed 16 bytes at a
// time; any other byte is decided one by one.
void skip_space_run(Record *d)
{
    char *p = d->cursor;
    char *end = d->data_end;
    if (char *q = indentation_end(p, end)) {
        d->cursor = q;
        return;
    }
    while (p < end) {
        p += plain_space_end(p, end) - p;
        if (p >= end || !is_space(static_cast<unsigned char>(*p)))
            break;
        ++p;
    }
    d->cursor = p;
}

bool general_skip_space(Record *d)
{
    if (char *q = indentation_end(d->cursor, d->data_end)) {
        d->cursor = q;
        return true;
    }
    for (;;) {
        skip_space_run(d);  // skip_space has looked at the first byte already
        if (d->cursor < d->data_end && *d->cursor != 0)
            return true;
        int64_t got = refill_input(d);
        if (got <= 0)
            return got < 0;
    }
}

// A comment runs from '#' to the end of its line; the LF stays for skip_space.
// Rare, so kept out of push_entry.
[[gnu::noinline]] void skip_comment(Record *d)
{
    for (;;) {
        char *p = d->cursor;
        void *lf = std::memchr(p, '\n', size_t(d->data_end - p));
        if (lf) {
            d->cursor = static_cast<char *>(lf);
            return;
        }
        d->cursor = d->data_end;
        if (refill_input(d) <= 0)
            return;
    }
}

// Passes what stands between a string's closing quote and the next
// delimiter within the window; false when it reached the end of the data.
bool advance_to_delimiter_in_window(Record *d)
{
    char *p = d->cursor;
    char *end = d->data_end;
    while (p < end && !is_delimiter(*p))
        ++p;
    d->cursor = p;
    return p < end && *p != 0;
}

void advance_to_delimiter(Record *d)
{
    while (!advance_to_delimiter_in_window(d) && refill_input(d) > 0) {
    }
}

void finish_value(Record *d)
{
    advance_to_delimiter(d);
    pop_entry(d);
}

// Runs the step a string or number left for this call, with the popped
// value's entry on top again (its bytes are still in the stack).
void run_deferred(Record *d)
{
    uint32_t kind = deferred_of(d);
    if (kind == kDeferNone)
        return;
    set_deferred(d, kDeferNone);
    if (!d->top)
        return;
    char *below = d->top;
    d->top = child_position(below);
    d->depth += 1;
    if (kind == kDeferSpace)
        skip_space(d);
    else
        advance_to_delimiter(d);
    d->top = below;
    d->depth -= 1;
}

} // namespace tarn::scan
