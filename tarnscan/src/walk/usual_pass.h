// The usual pass over a scalar the caller left unread.
//
// When TSCNext finds on top a string, number or literal that is the
// parent's child (the caller did not read it), the round loop passes it
// over and then takes the parent's next step. In the usual case the whole
// value and the delimiter after it lie in the window: a plain number
// followed by a byte no conversion looks at, a string whose closing quote
// and delimiter are there (escapes are stepped over, not decoded), true,
// false or null. Then usual_pass_parent and the value's *_passed work out
// where the pass leaves the cursor before anything is written, and
// usual_pass_end writes what the round loop's pass would (a string's
// closing quote made NUL, the cursor, the pop); the parent's usual step
// can follow at once. Anything else (a null from either) leaves the
// document untouched for the round loop.
#ifndef TARN_SCAN_USUAL_PASS_H
#define TARN_SCAN_USUAL_PASS_H

#include "numbers/scalar_ends.h"
#include "record.h"
#include "scanners/scanners.h"
#include "stack/stack.h"
#include "walk/usual_step.h"

#include <cstring>

namespace tarn::scan {
namespace usual {

// Where the common form digits[.digits] at p, a digit, ends, when it is
// shorter than 32 bytes: for an integer, the first byte that is no digit,
// from the two words at p; with a point, the first byte that is neither a
// digit nor a point, from one look at the 32 bytes there, so that the end
// waits on nothing but that look, and the form is checked beside it. Null
// for any other form or length, or where 32 bytes are not in the data.
// Where no exponent follows (a byte a conversion may look at is left for
// json_number_end to judge), this is json_number_end's answer.
inline const char *short_number_end(const char *p, const char *end)
{
    if (end - p < 32)
        return nullptr;
    // An integer of up to 16 digits (ids, counts): its end from the two
    // words at p, which give it sooner than the vectors below.
    uint64_t o0 = simd::non_digit_bytes(simd::load_word(p));
    uint64_t o1 = simd::non_digit_bytes(simd::load_word(p + 8));
    const char *q = o0 ? p + (__builtin_ctzll(o0) >> 3) : o1 ? p + 8 + (__builtin_ctzll(o1) >> 3) : nullptr;
    if (q && *q != '.')
        return *p == '0' && q != p + 1 ? nullptr : q;
    static_assert(Masks::kWidth == 0 || Masks::kWidth == 16, "two masks make the 32 bytes");
    if (!wide_steps())
        return nullptr;
    uint32_t dots = Masks::dots(p) | Masks::dots(p + 16) << 16;
    uint32_t kept = Masks::digits(p) | Masks::digits(p + 16) << 16 | dots;
    uint32_t stop = ~kept;
    if (stop == 0)
        return nullptr;
    uint32_t points = dots & (stop - 1);
    // One point at most, a digit after it; a leading 0 only before it.
    bool form = (points & (points - 1)) == 0 && (points << 1 & ~stop & (stop - 1)) == points << 1 &&
                (*p != '0' || (stop & 2) || (points & 2));
    return form ? p + __builtin_ctz(stop) : nullptr;
}

// Where the pass over the number at the cursor leaves the cursor: after
// it and its white space, when the round loop's pass would end it there
// (JSON's own form, then a byte no conversion looks at). Null for any
// other (other forms, the window's end, a NUL, a number that may be cut
// for want of room, white space the locale decides).
inline char *number_passed(Record *d)
{
    char *p = d->cursor;
    const char *e = digit(*p) ? short_number_end(p, d->data_end) : nullptr;
    if (!e || numberish_or_nul(*e)) {
        e = json_number_end(p, d->data_end);
        if (e == p || numberish_or_nul(*e))
            return nullptr;
    }
    if (!number_fits(d, e))
        return nullptr;
    return space_end(const_cast<char *>(e), d->data_end);
}

// The same for the string at the cursor (after its opening quote): its
// delimiter, with the closing quote in *quote; escapes are stepped over
// two bytes at a time. Null when a NUL comes first (the window's end, or a
// NUL byte of the input).
inline char *string_passed(Record *d, char **quote)
{
    char *p = d->cursor;
    for (;;) {
        p = scan_string(p, d->data_end);
        if (*p == '"')
            break;
        if (*p == 0 || p[1] == 0)
            return nullptr;
        p += 2;  // a backslash and the byte it escapes
    }
    *quote = p;
    return delimiter_after(p);
}

// The same for true, false or null at the cursor, taken whole: then a
// byte that is no letter or digit (one from 0x80 is the locale's to
// decide) and white space.
[[gnu::always_inline]] inline char *literal_passed(Record *d)
{
    char *p = d->cursor;
    size_t word = plain_word(p, d->data_end);
    auto after = static_cast<unsigned char>(p[word]);
    if (word == 0 || after >= 0x80 || is_alnum(after))
        return nullptr;  // letters or digits go on (from 0x80 the locale decides)
    return space_end(p + word, d->data_end);
}

} // namespace usual

// The entry below the scalar on top, when the usual pass may take the
// scalar: the parent's entry (the root's for a null parent), with no step
// deferred, no piece of a string handed out (its NUL at the cursor) and
// no name pending. Null for the round loop, which passes over what is
// open inside an outer parent.
[[gnu::always_inline]] inline char *usual_pass_parent(Record *d, const char *parent)
{
    char *c = d->cursor;
    if (c >= d->data_end || *c == 0 || deferred_of(d) || d->name_end)
        return nullptr;
    char *below = entry_below_near(d->top, root_of(d));
    return below == (parent ? parent : root_of(d)) ? below : nullptr;
}

// Writes what the round loop's pass leaves: the cursor at `next`, a
// string's closing quote made NUL, the entry popped.
[[gnu::always_inline]] inline void usual_pass_end(Record *d, char *below, char *next, char *quote)
{
    if (quote)
        *quote = 0;
    d->cursor = next;
    usual::pop_to(d, below);
}

} // namespace tarn::scan

#endif
