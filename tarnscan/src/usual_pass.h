// The usual pass over a scalar the caller left unread.
//
// When TSCNext finds on top a string, number or literal that is the
// parent's child (the caller did not read it), the round loop passes it
// over and then takes the parent's next step. In the usual case the whole
// value and the delimiter after it lie in the window: a plain number
// followed by a byte no conversion looks at, a string whose closing quote
// and delimiter are there (escapes are stepped over, not decoded), true,
// false or null. usual_pass then works out where the value ends before
// anything is written, writes what the round loop's pass would (a string's
// closing quote becomes NUL, the cursor, the pop) and gives true; the
// usual step of the parent can follow at once. Anything else leaves the
// document untouched (false) for the round loop.
#ifndef TARN_SCAN_USUAL_PASS_H
#define TARN_SCAN_USUAL_PASS_H

#include "record.h"
#include "scanners.h"
#include "stack.h"
#include "usual_step.h"

namespace tarn::scan {
namespace usual {

// Where the common form digits[.digits] at p, a digit, ends, from one look
// at the 32 bytes there; null for a longer one or where 32 bytes are not
// in the data. Where no exponent follows (a byte a conversion may look at
// is left for json_number_end to judge), this is json_number_end's answer:
// the digit runs are where that finds them.
inline const char *short_number_end(const char *p, const char *end)
{
#if defined(TARN_SCAN_SSE2)
    if (!use_sse2() || end - p < 32)
        return nullptr;
    const __m128i zero = _mm_set1_epi8('0');
    const __m128i nine = _mm_set1_epi8(9);
    const __m128i dot = _mm_set1_epi8('.');
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16));
    __m128i da = _mm_sub_epi8(a, zero);
    __m128i db = _mm_sub_epi8(b, zero);
    uint32_t digits = uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(da, nine), nine))) |
                      uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(db, nine), nine))) << 16;
    uint32_t dots = uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(a, dot))) |
                    uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(b, dot))) << 16;
    uint32_t run = *p == '0' ? 1u : digits & ~(digits + 1);  // the integer part
    uint32_t after = run + 1;                                // its next byte's bit
    if (after == 0)
        return nullptr;
    if (dots & after) {
        if (!(digits & after << 1))
            return nullptr;  // no digit after the point: json_number_end says no number
        run |= after | digits;
        run &= ~(run + 1);
        if (run + 1 == 0)
            return nullptr;
    }
    return p + __builtin_ctz(~run);
#else
    (void)p;
    (void)end;
    return nullptr;
#endif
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
    // The room a number may take (number_fits): in the usual case the text
    // stands beyond the head room's end, and the run is then within it.
    intptr_t room_end = reinterpret_cast<intptr_t>(d->top) + 1 + (intptr_t(d->stack_reserve) - intptr_t(d->depth));
    auto at = reinterpret_cast<intptr_t>(p);
    if (at < room_end &&
        reinterpret_cast<intptr_t>(e) - at >= reinterpret_cast<intptr_t>(limit_of(d)) - room_end)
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
    char *e = p + 1;
    if (*e != ',') {  // the usual byte after a string
        while (!is_delimiter(*e))
            ++e;
        if (*e == 0)
            return nullptr;  // the delimiter waits for input
    }
    return e;
}

// The same for true, false or null at the cursor, taken whole: then a
// byte that is no letter or digit (one from 0x80 is the locale's to
// decide) and white space.
inline char *literal_passed(Record *d)
{
    char *p = d->cursor;
    size_t word = plain_word(p, d->data_end);
    auto after = static_cast<unsigned char>(p[word]);
    if (word == 0 || after >= 0x80 || (after >= '0' && after <= '9') ||
        ((after | 0x20) >= 'a' && (after | 0x20) <= 'z'))
        return nullptr;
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
