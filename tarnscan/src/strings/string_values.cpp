// String values: decoded in place in the window and handed out in pieces.
//
// The walk keeps two positions: `r`, the next byte of escaped text, and `w`,
// the end of the decoded text, which starts at `cursor`. Plain runs are found
// several bytes at a time and, once an escape has made the text shorter,
// copied down from r to w; nothing behind the string moves per escape. At the
// closing quote the decoded text is either moved up against the quote (the
// difference is kept as the record's shift and settled at the next refill) or,
// when that is cheaper, the rest of the window is moved down once.
//
// Whenever input has to be fetched inside a string, the gap between w and r
// is closed first, so a refill and its callback see exactly the window that
// decoding each escape in turn would have left. Escapes and surrogate pairs
// cut by the end of the window are completed by refilling for as long as the
// input goes on and the window has room.
#include "strings/string_values.h"

#include "strings/moves.h"
#include "scanners/scanners.h"
#include "space/space.h"
#include "stack/stack.h"
#include "window/window.h"

#include <cstring>

namespace tarn::scan {
namespace {

// Non-NUL bytes at p, counting no further than `most`.
inline size_t present(const char *p, size_t most)
{
    size_t n = 0;
    while (n < most && p[n] != 0)
        ++n;
    return n;
}

// The value of a hexadecimal character; other bytes get what the same rule
// gives them (G is 16, the double quote -14), with no error.
inline int32_t hex_value(unsigned char c)
{
    if (c >= 0x3A && c <= 0x7F)
        return int32_t(c & 7) + 9;
    return int32_t(static_cast<signed char>(c)) - 48;
}

inline uint32_t hex4(const char *p)
{
    int32_t v = hex_value(static_cast<unsigned char>(p[0])) * 4096
              + hex_value(static_cast<unsigned char>(p[1])) * 256
              + hex_value(static_cast<unsigned char>(p[2])) * 16
              + hex_value(static_cast<unsigned char>(p[3]));
    return uint32_t(v);
}

enum class Fetch { ok, ended, no_room };

// Could the bytes after a high surrogate's escape still become its partner?
inline bool could_pair(const char *p, size_t have)
{
    if (have == 0)
        return true;
    if (p[0] != '\\')
        return false;
    return have == 1 || (p[1] | 0x20) == 'u';
}


// The walk through one string: where its decoded text ends and where the
// escaped text goes on.
struct Walk {
    Record *d;
    char *w;
    char *r;
    uint64_t closed = 0;  // escaped bytes dropped by closing the gap
    bool name = false;    // a member name's first piece, which may be empty
    uint64_t decoded() const { return uint64_t(w - d->cursor); }
    // Escaped bytes walked from the piece's start, as they came in.
    uint64_t walked() const { return uint64_t(r - d->cursor) + closed; }

    // Closes the gap, keeping `have` escaped bytes from r, and refills.
    int64_t refill(size_t have)
    {
        if (r + have < d->data_end)
            set_nul_ended(d);  // a NUL byte of the input: the input ends there
        closed += uint64_t(r - w);
        if (w != r)
            std::memmove(w, r, have);
        d->data_end = w + have;
        *d->data_end = 0;
        uint64_t pos = decoded();
        int64_t got = refill_input(d, pos);
        w = r = d->cursor + pos;
        return got;
    }

    // Refills, up to `most` bytes at r, for as long as `more(have)` says
    // the bytes there may still need more.
    template <typename More>
    Fetch fetch_while(size_t most, More more)
    {
        for (;;) {
            size_t have = present(r, most);
            if (!more(have))
                return Fetch::ok;
            int64_t got = refill(have);
            if (got < 0)
                return Fetch::ended;
            if (got == 0)
                return Fetch::no_room;
        }
    }

    // Makes `want` bytes stand at the backslash at r.
    Fetch fetch(size_t want)
    {
        return fetch_while(want, [want](size_t have) { return have < want; });
    }

    // Brings in the six bytes after a high surrogate's escape at r, for as
    // long as what has arrived could still be its partner.
    Fetch fetch_partner()
    {
        return fetch_while(12, [this](size_t have) { return have < 12 && could_pair(r + 6, have - 6); });
    }
};

// Whether any of the 12 bytes at p is a NUL.
inline bool has_nul12(const char *p)
{
    uint64_t a;
    uint32_t b;
    std::memcpy(&a, p, 8);
    std::memcpy(&b, p + 8, 4);
    uint64_t c = uint64_t(b) | 0xFFFFFFFF00000000u;  // the upper half no NUL
    return (simd::zero_bytes(a) | simd::zero_bytes(c)) != 0;
}

// Bytes of the u escape at r (6 bytes present); sets `taken`.
size_t decode_u(const char *r, size_t have, unsigned char *out, size_t *taken)
{
    uint32_t e = hex4(r + 2);
    *taken = 6;
    if (e < 0x80) {
        out[0] = uint8_t(e);
        return 1;
    }
    if (e < 0x800) {
        out[0] = uint8_t(0xC0 | (e >> 6));
        out[1] = uint8_t(0x80 | (e & 0x3F));
        return 2;
    }
    if (e >= 0xD800 && e <= 0xDBFF) {
        if (have >= 12 && r[6] == '\\' && (r[7] | 0x20) == 'u') {
            uint32_t f = hex4(r + 8);
            if (f >= 0xDC00 && f <= 0xDFFF) {
                uint32_t g = (((e & 0x3FF) << 10) | (f & 0x3FF)) + 0x10000;
                out[0] = uint8_t(0xF0 | (g >> 18));
                out[1] = uint8_t(0x80 | ((g >> 12) & 0x3F));
                out[2] = uint8_t(0x80 | ((g >> 6) & 0x3F));
                out[3] = uint8_t(0x80 | (g & 0x3F));
                *taken = 12;
                return 4;
            }
        }
        return 0;
    }
    if (e >= 0xDC00 && e <= 0xDFFF)
        return 0;
    out[0] = uint8_t(0xE0 | (e >> 12));
    out[1] = uint8_t(0x80 | ((e >> 6) & 0x3F));
    out[2] = uint8_t(0x80 | (e & 0x3F));
    return 3;
}

enum class Step { go_on, piece_cut, piece_last, dead };

// Ends the piece before the backslash at w (the gap is closed).
Step cut_before_escape(Walk &k, Fetch why)
{
    Record *d = k.d;
    if (why == Fetch::ended) {
        *k.w = 0;
        return Step::piece_last;
    }
    if (k.decoded() == 0 && !k.name)
        return Step::dead;  // the escape can never fit in this window
    // A name keeps what came before the escape, nothing if it starts the
    // name; the rest is passed over, which needs no room for the escape.
    *k.w = 0;
    d->saved_char = '\\';
    return Step::piece_cut;
}

// The byte a two-character escape stands for: b f n r t in either case, or
// the letter itself.
inline char simple_escape(char letter)
{
    switch (letter | 0x20) {
    case 'b': return 0x08;
    case 'f': return 0x0C;
    case 'n': return 0x0A;
    case 'r': return 0x0D;
    case 't': return 0x09;
    default: return letter;
    }
}

// Decodes the escape whose backslash is at k.r.
Step decode_escape(Walk &k)
{
    char c = k.r[1];
    if (c != 0 && c != 'u' && c != 'U' && c != 'x' && c != 'X') {
        *k.w++ = simple_escape(c);  // the usual case, whole in the window
        k.r += 2;
        return Step::go_on;
    }
    // With twelve bytes of input at the backslash (an escape and a second
    // one for a surrogate's partner) nothing needs fetching.
    bool whole = k.d->data_end - k.r >= 12 && !has_nul12(k.r);
    Fetch f = whole ? Fetch::ok : k.fetch(2);
    if (f != Fetch::ok)
        return cut_before_escape(k, f);
    char letter = char(k.r[1] | 0x20);
    size_t want = letter == 'u' ? 6 : letter == 'x' ? 4 : 2;
    f = whole ? Fetch::ok : k.fetch(want);
    if (f != Fetch::ok)
        return cut_before_escape(k, f);
    letter = char(k.r[1] | 0x20);
    unsigned char out[4];
    size_t produced = 1;
    size_t taken = want;
    switch (letter) {
    case 'x':
        out[0] = uint8_t(hex_value(uint8_t(k.r[2])) * 16 + hex_value(uint8_t(k.r[3])));
        break;
    case 'u': {
        uint32_t e = hex4(k.r + 2);
        if (e >= 0xD800 && e <= 0xDBFF && !whole) {
            f = k.fetch_partner();
            if (f == Fetch::no_room && k.decoded() > 0)
                return cut_before_escape(k, f);  // the pair comes whole with the next piece
        }
        produced = decode_u(k.r, whole ? 12 : present(k.r, 12), out, &taken);
        break;
    }
    default: out[0] = uint8_t(simple_escape(k.r[1])); break;
    }
    std::memcpy(k.w, out, produced);
    k.w += produced;
    k.r += taken;
    return Step::go_on;
}

// The closing quote at k.r: place the decoded text, pass on to the
// delimiter (deferred when that needs input) and pop the entry.
char *end_string(Walk &k)
{
    Record *d = k.d;
    char *start = d->cursor;
    size_t length = size_t(k.w - start);
    size_t gap = size_t(k.r - k.w);
    char *piece = start;
    if (gap == 0) {
        *k.r = 0;
        d->cursor = k.r + 1;
    } else {
        size_t rest = size_t(d->data_end - k.r);
        uint64_t shift = shift_of(d) + gap;
        if (rest <= length || shift > kMaxShift) {
            std::memmove(k.w + 1, k.r + 1, rest);
            d->data_end -= gap;
            *k.w = 0;
            d->cursor = k.w + 1;
        } else {
            move_bytes(start + gap, start, length);
            piece = start + gap;
            *k.r = 0;
            d->cursor = k.r + 1;
            set_shift(d, shift);
        }
    }
    if (!advance_to_delimiter_in_window(d))
        set_deferred(d, kDeferDelimiter);
    pop_entry(d);
    return piece;
}

// Puts back a byte replaced by the NUL ending the last piece, then fetches
// input while the cursor rests on a NUL.
void resume_string(Record *d)
{
    if (*d->cursor != 0)
        return;
    *d->cursor = d->saved_char;
    d->saved_char = 0;
    while (*d->cursor == 0 && refill_input(d) > 0) {
    }
}

} // namespace

// Strings with escapes, cut by the window's end or the end of the input.
// Out of line, so the usual string saves none of the registers it needs.
[[gnu::noinline]] static char *general_string_piece(Record *d, int *complete, uint64_t *length,
                                                 RawExtent *raw)
{
    resume_string(d);
    Walk k{d, d->cursor, d->cursor};
    k.name = raw != nullptr;
    Step step = Step::go_on;
    while (step == Step::go_on) {
        char *q = scan_string(k.r, d->data_end);
        if (k.w != k.r && q != k.r)
            move_bytes(k.w, k.r, size_t(q - k.r));
        k.w += q - k.r;
        k.r = q;
        if (*q == '"') {
            *complete = 1;
            *length = k.decoded();
            if (raw)
                raw->length = k.walked() + 1;
            return end_string(k);
        }
        if (*q == '\\') {
            if (raw && raw->first_escape == UINT64_MAX)
                raw->first_escape = k.walked();
            step = decode_escape(k);
            continue;
        }
        // The end of the window's data, or a NUL byte of the input there.
        int64_t got = k.refill(0);
        if (got < 0) {
            *k.w = 0;
            step = Step::piece_last;
        } else if (got == 0) {
            step = k.decoded() ? Step::piece_cut : Step::dead;
        }
    }
    char *piece = d->cursor;
    *length = k.decoded();
    *complete = step == Step::piece_cut ? 0 : 1;
    switch (step) {
    case Step::piece_cut:
        d->cursor = k.w;
        return piece;
    case Step::piece_last:
        d->cursor = d->data_end;
        pop_entry(d);
        return piece;
    default:
        // No room can ever be made while this string is open: end the
        // document, leaving balance above 0 to show it was cut short.
        d->top = nullptr;
        return nullptr;
    }
}

char *string_piece(Record *d, int *complete, uint64_t *length, RawExtent *raw)
{
    // The usual string: no escape, its closing quote in the window. This is
    // the slow walk when it finds the quote at once.
    char *start = d->cursor;
    if (*start != 0) {
        char *q = scan_string(start, d->data_end);
        if (*q == '"') {
            *complete = 1;
            *length = uint64_t(q - start);
            if (raw)
                raw->length = uint64_t(q - start) + 1;
            *q = 0;
            d->cursor = q + 1;
            if (!advance_to_delimiter_in_window(d))
                set_deferred(d, kDeferDelimiter);
            pop_entry(d);
            return start;
        }
    }
    return general_string_piece(d, complete, length, raw);
}

int skip_string_rest(Record *d)
{
    if (!d->top || *d->top != 'S')
        return 1;
    resume_string(d);
    bool escaped = false;
    char *p = d->cursor;
    for (;;) {
        if (*p != 0) {
            if (escaped) {
                escaped = false;
                ++p;
                continue;
            }
            p = scan_string(p, d->data_end);
            if (*p == '"') {
                *p = 0;
                d->cursor = p + 1;
                finish_value(d);
                return 1;
            }
            if (*p == '\\') {
                escaped = true;
                ++p;
                continue;
            }
        }
        // Everything walked is dropped, so the whole window is free.
        if (p < d->data_end)
            set_nul_ended(d);
        d->cursor = p;
        *p = 0;
        d->data_end = p;
        int64_t got = refill_input(d);
        if (got < 0) {
            *d->cursor = 0;
            pop_entry(d);
            return 1;
        }
        if (got == 0) {
            *d->cursor = 0;
            return 0;
        }
        p = d->cursor;
    }
}

} // namespace tarn::scan
