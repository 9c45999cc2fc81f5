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

#include <algorithm>
#include <cstring>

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

// The bytes of numbers and literals: letters, digits, "+", "-", ".".
inline bool scalar_byte(char c)
{
    unsigned char f = static_cast<unsigned char>(c) | 0x20;
    return (c >= '0' && c <= '9') || (f >= 'a' && f <= 'z') || c == '+' || c == '-' || c == '.';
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
            if (e == from || numberish_or_nul(*e)) {
                // Any other form as the conversion takes it, if that is
                // one run of the bytes of numbers (not "- 1" or "nan(1)"),
                // as the block walk sees a number.
                e = tarn::double_end(from);
                for (const char *b = from; b < e; ++b)
                    if (!scalar_byte(*b))
                        return nullptr;
            }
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

// Bits s to e of a 64-bit mask, 0 <= s <= e <= 63.
inline uint64_t bit_range(int s, int e)
{
    uint64_t upto = e == 63 ? ~uint64_t(0) : (uint64_t(2) << e) - 1;
    return upto & (~uint64_t(0) << s);
}

inline int highest(uint64_t m) { return 63 - __builtin_clzll(m); }

// Bit i: the parity of bits 0 to i.
inline uint64_t prefix_xor(uint64_t m)
{
    m ^= m << 1;
    m ^= m << 2;
    m ^= m << 4;
    m ^= m << 8;
    m ^= m << 16;
    m ^= m << 32;
    return m;
}

// The first byte that is no blank at or after each place in `after` (each
// the byte right after a token). `carry` brings in such a place from the
// block before; it is set again for a token in this block whose next byte
// lies beyond it (`last`: one on the block's last byte).
inline uint64_t next_token(uint64_t after, uint64_t last, uint64_t blank, uint64_t &carry)
{
    after |= carry;
    uint64_t run;
    bool beyond = __builtin_add_overflow(after & blank, blank, &run);
    carry = last | uint64_t(beyond);
    return (after & ~blank) | (run & ~blank);
}

// The scan below, 64 bytes at a time. Each block is classified at once:
// strings from its quote and backslash bits, then each kind of token with
// what may follow it, as the byte-at-a-time scan takes them; numbers and
// literals alone are looked at one by one, through the same Scan::scalar.
// The walk stops before the first byte that breaks a rule, or on the
// closing bracket of level 0, and keeps for each level the same safe place
// and sign as that scan: so the two end in the same state.
class BlockWalk {
public:
    BlockWalk(Record *d, const Scan &scan, int allowed, Level *lv, const char **bracket)
        : scan_(scan), allowed_(allowed), lv_(lv), bracket_(bracket)
    {
        types_ = *d->top == 'O';
        negative_ = d->negative;
        lv_[0] = {d->cursor, d->negative, *d->top == 'O'};
    }

    // The levels open where it stopped.
    int run(const char *q);

private:
    struct Tokens {
        uint64_t inside, closing, opener, brace, closer, comma, scalar_start, value_start, minus;
    };
    uint64_t escapes(uint64_t backslash);
    uint64_t context(const Tokens &t, int &close0, int &deep) const;
    uint64_t breaches(const char *q, const BlockBits &b, const Tokens &t, uint64_t in_object);
    void segment(const char *q, const Tokens &t, int s, int e);
    void step(const char *q, const Tokens &t, int i);

    const Scan &scan_;
    int allowed_;
    Level *lv_;
    const char **bracket_;
    int open_ = 0;
    uint64_t types_;  // bit j: level open_ - j is an object
    int negative_;    // the sign of the last value begun
    // Carried from one block to the next.
    uint64_t escape_next_ = 0, in_string_ = 0, scalar_last_ = 0, name_carry_ = 0;
    uint64_t after_list_ = 0, after_square_ = 0, after_key_ = 0, after_brace_ = 0, after_name_ = 0,
             after_value_ = 0;
};

// The bytes escaped: a backslash not itself escaped escapes the next byte.
uint64_t BlockWalk::escapes(uint64_t backslash)
{
    uint64_t escaped = escape_next_;
    escape_next_ = 0;
    for (uint64_t bs = backslash & ~escaped; bs;) {
        int i = __builtin_ctzll(bs);
        if (i == 63) {
            escape_next_ = 1;
            break;
        }
        escaped |= uint64_t(2) << i;
        bs = i >= 62 ? 0 : bs & (~uint64_t(0) << (i + 2));
    }
    return escaped;
}

// Bit set where the byte's container is an object (an opening bracket
// counts to the container it stands in, a closing one to the container it
// ends); `close0` where level 0 ends, `deep` a bracket nested deeper than
// allowed (64: none).
uint64_t BlockWalk::context(const Tokens &t, int &close0, int &deep) const
{
    uint64_t in_object = 0;
    int open = open_;
    uint64_t types = types_;
    int s = 0;
    for (uint64_t m = t.opener | t.closer; m; m &= m - 1) {
        int i = __builtin_ctzll(m);
        if (types & 1)
            in_object |= bit_range(s, i);
        s = i + 1;
        if ((t.opener >> i) & 1) {
            if (open + 2 > allowed_) {
                deep = i;
                return in_object;
            }
            ++open;
            types = types << 1 | ((t.brace >> i) & 1);
        } else {
            if (open == 0) {
                close0 = i;
                return in_object;
            }
            --open;
            types >>= 1;
        }
    }
    if (s < 64 && (types & 1))
        in_object |= bit_range(s, 63);
    return in_object;
}

// Bit set on each byte where the byte path would stop.
uint64_t BlockWalk::breaches(const char *q, const BlockBits &b, const Tokens &t, uint64_t in_object)
{
    uint64_t outside = ~t.inside;
    uint64_t colon = b.colon & outside;
    uint64_t key_comma = t.comma & in_object;
    uint64_t list = (t.comma & ~in_object) | colon;  // a value follows
    uint64_t square = t.opener & ~t.brace;
    uint64_t scalar = b.scalar & outside;
    uint64_t scalar_end = (scalar << 1 | scalar_last_) & ~scalar;
    scalar_last_ = scalar >> 63;
    uint64_t n_list = next_token(list << 1, list >> 63, b.blank, after_list_);
    uint64_t n_square = next_token(square << 1, square >> 63, b.blank, after_square_);
    uint64_t n_key = next_token(key_comma << 1, key_comma >> 63, b.blank, after_key_);
    uint64_t n_brace = next_token(t.brace << 1, t.brace >> 63, b.blank, after_brace_);
    uint64_t opening = b.quote & t.inside;
    // A name's closing quote: its opening one carried along the string.
    uint64_t name_open = (n_key | n_brace) & opening;
    uint64_t sum;
    bool over = __builtin_add_overflow(t.inside, name_open, &sum);
    over |= __builtin_add_overflow(sum, name_carry_, &sum);
    name_carry_ = over;
    uint64_t name_close = sum & t.closing;
    uint64_t n_name = next_token(name_close << 1, name_close >> 63, b.blank, after_name_);
    uint64_t ends = t.closer | (t.closing & ~name_close);
    uint64_t n_value = next_token(scalar_end | ends << 1, ends >> 63, b.blank, after_value_);

    uint64_t known = b.blank | b.opener | b.closer | b.comma | b.colon | b.quote | b.scalar;
    uint64_t breach = (~known & outside) | b.nul;
    breach |= n_list & ~t.value_start;
    breach |= n_square & ~(t.value_start | t.closer);
    breach |= n_key & ~opening;
    breach |= n_brace & ~(opening | t.closer);
    breach |= (n_name & ~colon) | (colon & ~n_name);
    breach |= n_value & ~(t.comma | t.closer);
    // Numbers and literals before the first breach so far, in order.
    uint64_t first = breach & (~breach + 1);
    for (uint64_t m = t.scalar_start & (first - 1); m; m &= m - 1) {
        int i = __builtin_ctzll(m);
        int negative = 0;
        const char *e = scan_.scalar(q + i, &negative);
        if (!e || scalar_byte(*e)) {
            breach |= uint64_t(1) << i;
            break;
        }
    }
    return breach;
}

// Bytes s to e of the block lie in level open_: its commas are safe places.
void BlockWalk::segment(const char *q, const Tokens &t, int s, int e)
{
    if (s > e)
        return;
    uint64_t m = bit_range(s, e);
    uint64_t k = t.comma & m;
    uint64_t v = t.value_start & m;
    if (k) {
        int at = highest(k);
        uint64_t before = v & ((uint64_t(1) << at) - 1);
        lv_[open_].safe = q + at;
        lv_[open_].negative = before ? int((t.minus >> highest(before)) & 1) : negative_;
    }
    if (v)
        negative_ = int((t.minus >> highest(v)) & 1);
}

// The bracket at byte i, inside level 0.
void BlockWalk::step(const char *q, const Tokens &t, int i)
{
    if ((t.opener >> i) & 1) {
        bool object = (t.brace >> i) & 1;
        ++open_;
        bracket_[open_] = q + i;
        lv_[open_] = {q + i, 0, object};
        types_ = types_ << 1 | uint64_t(object);
    } else {
        --open_;
        types_ >>= 1;
    }
}

int BlockWalk::run(const char *q)
{
    const char *end = scan_.end;
    alignas(64) char tail[64];
    for (;; q += 64) {
        const char *src = q;
        if (end - q < 64) {  // the data's NUL is in this block: read no further
            size_t n = size_t(end - q) + 1;
            std::memcpy(tail, q, n);
            std::memset(tail + n, 0, 64 - n);
            src = tail;
        }
        BlockBits b = classify64(src);
        Tokens t;
        uint64_t quotes = b.quote & ~escapes(b.backslash);
        t.inside = prefix_xor(quotes) ^ in_string_;  // an opening quote up to its closing one
        in_string_ = uint64_t(0) - (t.inside >> 63);
        uint64_t outside = ~t.inside;
        t.closing = quotes & outside;
        t.opener = b.opener & outside;
        t.brace = b.brace & outside;
        t.closer = b.closer & outside;
        t.comma = b.comma & outside;
        uint64_t scalar = b.scalar & outside;
        t.scalar_start = scalar & ~(scalar << 1 | scalar_last_);
        t.value_start = t.opener | (quotes & t.inside) | t.scalar_start;
        t.minus = b.minus;
        int close0 = 64, deep = 64;
        uint64_t in_object = context(t, close0, deep);
        uint64_t breach = breaches(q, b, t, in_object);
        if (deep < 64)
            breach |= uint64_t(1) << deep;
        int stop = breach ? __builtin_ctzll(breach) : 64;
        bool ends = close0 < stop;
        int limit = ends ? close0 : stop;
        int s = 0;
        uint64_t m = (t.opener | t.closer) & (limit == 64 ? ~uint64_t(0) : (uint64_t(1) << limit) - 1);
        for (; m; m &= m - 1) {
            int i = __builtin_ctzll(m);
            segment(q, t, s, i);
            step(q, t, i);
            s = i + 1;
        }
        segment(q, t, s, limit - 1);
        if (ends) {
            lv_[0].safe = q + close0;  // the usual path closes it
            lv_[0].negative = negative_;
            return 0;
        }
        if (limit < 64)
            return open_;
    }
}

} // namespace

void pass_children_fast(Record *d) { pass_children(d, use_sse2()); }

void pass_children(Record *d, bool by_blocks)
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
    if (by_blocks) {
        open = BlockWalk(d, scan, allowed, lv, bracket).run(d->cursor);
        for (int j = 1; j <= open; ++j)
            *const_cast<char *>(bracket[j]) = ',';
        restore(d, lv, open);
        return;
    }
    // Level `open` lives in locals while the scan is in it; lv[] holds the
    // levels outside.
    Level cur = {d->cursor, d->negative, *d->top == 'O'};
    int negative = d->negative;
    const char *p = d->cursor;
    bool separator = true;  // p is at a "," of level `open`
    bool done = false;
    while (!done) {
        if (separator) {
            cur.safe = p;
            cur.negative = negative;
            p = skip_plain_space(p + 1, scan.end);
        }
        separator = false;
        if (cur.object) {
            if (*p != '"' || !(p = scan.string(p + 1)))
                break;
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
