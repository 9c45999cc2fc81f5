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

#include <cstring>

namespace tarn::scan {
namespace usual {

// The first byte at or after p that is no digit, looked for eight bytes at
// a time, when it lies within 24 bytes; null for a longer run. Reads the
// 24 bytes at p whatever they hold. A word's digits are the bytes whose
// value less '0' stays below 10: adding 0x46 to a digit leaves its high
// bit clear, and borrows and carries move toward later bytes only, so the
// first byte flagged is exact.
inline const char *digits_end24(const char *p)
{
    constexpr uint64_t zeros = 0x3030303030303030u;
    constexpr uint64_t highs = 0x8080808080808080u;
    for (int k = 0; k < 3; ++k, p += 8) {
        uint64_t w;
        std::memcpy(&w, p, 8);
        if (uint64_t other = ((w - zeros) | (w + 0x4646464646464646u)) & highs)
            return p + (__builtin_ctzll(other) >> 3);
    }
    return nullptr;
}

// Where the common form digits[.digits] at p, a digit, ends, each run of
// up to 24 digits found a word at a time; null for a longer one, or where
// the 48 bytes the runs may read are not all in the data. Where no
// exponent follows (a byte a conversion may look at is left for
// json_number_end to judge), this is json_number_end's answer: the digit
// runs are where that finds them.
inline const char *short_number_end(const char *p, const char *end)
{
    if (end - p < 48)
        return nullptr;
    const char *q = *p == '0' ? p + 1 : digits_end24(p);
    if (q && *q == '.' && digit(q[1]))
        q = digits_end24(q + 1);
    return q;  // a point with no digit after it: json_number_end says no number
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
