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
#include "pass_over.h"

#include "numbers.h"
#include "scanners.h"
#include "stack.h"
#include "usual_step.h"

#include <algorithm>

namespace tarn::scan {
namespace {

constexpr int kMaxLevels = 64;

// Runs of indentation go 16 bytes at a time; `end` is the data's NUL.
inline const char *skip_plain_space(const char *p, const char *end)
{
    if (static_cast<unsigned char>(*p) > ' ')
        return p;
    if (*p == ' ' && static_cast<unsigned char>(p[1]) > ' ')
        return p + 1;  // the one space after a ':' or ','
    return plain_space_end(p, end);
}

constexpr bool ascii_alnum(unsigned char c)
{
    return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z');
}

#if defined(TARN_SCAN_SSE2)
// Bit i set when p[i], of the 32 bytes at p, is a digit; `dots` the same
// for '.'.
inline unsigned digit_mask32(const char *p, unsigned *dots)
{
    const __m128i zero = _mm_set1_epi8('0');
    const __m128i nine = _mm_set1_epi8(9);
    const __m128i dot = _mm_set1_epi8('.');
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16));
    __m128i da = _mm_sub_epi8(a, zero);
    __m128i db = _mm_sub_epi8(b, zero);
    unsigned lo = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(da, nine), nine)));
    unsigned hi = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(db, nine), nine)));
    *dots = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(a, dot))) |
            unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(b, dot))) << 16;
    return lo | hi << 16;
}
#endif

// Where the common form digits[.digits] at p, a digit, ends, found from
// one look at the 32 bytes there; null for any other form or length, which
// json_number_end then decides. Where it answers and no exponent follows
// (the caller sees an 'e' as a byte the conversion may look at), it gives
// json_number_end's answer: the digit runs are where that finds them.
inline const char *short_number_end(const char *p, const char *end)
{
#if defined(TARN_SCAN_SSE2)
    if (!use_sse2() || end - p < 32)
        return nullptr;
    unsigned dots;
    unsigned digits = digit_mask32(p, &dots);
    unsigned run = *p == '0' ? 1u : digits & ~(digits + 1);  // the integer part
    unsigned after = run + 1;                                // its next byte's bit
    if (after == 0)
        return nullptr;
    if (dots & after) {
        unsigned fraction = digits & ~after;
        if (!(fraction & after << 1))
            return nullptr;
        run = (fraction | after | run);
        run = run & ~(run + 1);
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

struct Scan {
    const char *end;  // the NUL at the end of the window's data
    int64_t long_number;  // numbers this long may be cut for want of room; 32 or more

    // After the opening quote: the byte after the closing quote, or null
    // when the string does not end in the window.
    const char *string(const char *p) const
    {
        for (;;) {
            const char *q = scan_string(const_cast<char *>(p), end);
            if (*q == '"')
                return q + 1;
            // A NUL ends the input even right after a backslash.
            if (*q == 0 || q + 1 >= end || q[1] == 0)
                return nullptr;
            p = q + 2;  // a backslash and the byte it escapes
        }
    }

    // A scalar at p: the byte after it, or null to stop; sets the sign.
    const char *scalar(const char *p, int *negative) const
    {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c == '"') {
            *negative = 0;
            return string(p + 1);
        }
        if (c == '-' || c == '+' || (c >= '0' && c <= '9')) {
            *negative = c == '-';
            const char *from = c == '-' ? p + 1 : p;
            const char *e = short_number_end(from, end);
            if (e && !numberish_or_nul(*e))
                return e;  // shorter than 32 bytes, which long_number never is
            e = json_number_end(from, end);
            if (e == from || numberish_or_nul(*e))
                e = tarn::double_end(from);  // any other form: as the conversion takes it
            if (e == from || numberish_or_nul(*e) || e - from >= long_number)
                return nullptr;
            return e;
        }
        if (c == 't' || c == 'T' || c == 'f' || c == 'F' || c == 'n' || c == 'N') {
            *negative = 0;
            p += plain_word(p, end);
            while (ascii_alnum(static_cast<unsigned char>(*p)))
                ++p;
            return static_cast<unsigned char>(*p) >= 0x80 ? nullptr : p;
        }
        return nullptr;
    }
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

} // namespace

void pass_children_fast(Record *d)
{
    int allowed = levels_allowed(d);
    if (allowed == 0)
        return;
    // The room a number's entry at the deepest level allowed is assured
    // (skip_number refuses a longer one); longer numbers go child by child.
    char *block = block_of(d);
    int64_t child = child_position(d->top) - block;
    int64_t low = std::max<int64_t>(child + 2 * allowed,
                                    child + int64_t(d->stack_reserve) - d->depth + allowed - 1);
    Scan scan{d->data_end, (limit_of(d) - block) - low};
    if (scan.long_number < 32)
        return;  // a window that small is left to the child-by-child path
    Level lv[kMaxLevels + 1];
    const char *bracket[kMaxLevels + 1];
    int open = 0;
    // Level `open` lives in locals while the scan is in it; lv[] holds the
    // levels outside.
    Level cur = {d->cursor, d->negative, *d->top == 'O'};
    int negative = d->negative;
    const char *p = d->cursor;
    bool separator = true;  // p is at a "," of level `open`
    bool named = false;     // p is past the name of a member of level `open`
    // A member's name after a line break, at `at`: the byte after its end,
    // from the same look as the white space's; null where that look does
    // not decide (nor where the reader's tests compare the usual steps with
    // the scan without them).
    auto name_after_blanks = [&scan](const char *at) -> const char * {
        unsigned open_quote, close_quote;
        if (!usual_steps_on() || static_cast<unsigned char>(*at) > ' ' ||
            !quoted_after_blanks(at, scan.end, &open_quote, &close_quote))
            return nullptr;
        return at + close_quote + 1;
    };
    bool done = false;
    while (!done) {
        if (separator) {
            cur.safe = p;
            cur.negative = negative;
            const char *q = cur.object ? name_after_blanks(p + 1) : nullptr;
            named = q != nullptr;
            p = q ? q : skip_plain_space(p + 1, scan.end);
        }
        separator = false;
        if (cur.object) {
            if (!named && (*p != '"' || !(p = scan.string(p + 1))))
                break;
            named = false;
            p = skip_plain_space(p, scan.end);
            if (*p != ':')
                break;
            p = skip_plain_space(p + 1, scan.end);
        }
        if (*p == '[' || *p == '{') {
            // Its push, and then the push for its first child (or for the
            // nothing in "[]"), must both be possible.
            if (open + 2 > allowed)
                break;
            lv[open] = cur;
            ++open;
            cur = {p, 0, *p == '{'};
            bracket[open] = p;
            negative = 0;
            const char *q = cur.object ? name_after_blanks(p + 1) : nullptr;
            if (q) {
                p = q;
                named = true;
                continue;  // its first member, its name passed
            }
            p = skip_plain_space(p + 1, scan.end);
            if (*p != ']' && *p != '}')
                continue;  // its first child; the bracket is its safe place
            --open;
            cur = lv[open];
            ++p;
        } else if (!(p = scan.scalar(p, &negative))) {
            break;
        }
        // After a value: the next child, or the ends of containers.
        for (;;) {
            p = skip_plain_space(p, scan.end);
            if (*p == ',') {
                separator = true;
                break;
            }
            if (*p != ']' && *p != '}') {
                done = true;
                break;
            }
            if (open == 0) {
                cur.safe = p;  // the container's end: the usual path closes it
                cur.negative = negative;
                done = true;
                break;
            }
            --open;
            cur = lv[open];
            ++p;
        }
    }
    lv[open] = cur;
    for (int j = 1; j <= open; ++j)
        *const_cast<char *>(bracket[j]) = ',';
    restore(d, lv, open);
}

} // namespace tarn::scan
