// The reader's block and the helpers every part of the reader shares.
//
// A document is one block: the 88-byte record, then the state stack growing
// up from byte 88 (the root entry "A"), head room, and the input window whose
// data always ends with a NUL at `data_end`. The record is public
// (TSCDocument); inside the library it is viewed as `Record`, which has the
// same layout and gives names to the padding bytes the reader keeps its own
// extra state in:
//
//   state[3]   (bytes 61-63): bits 0-1 a deferred step (below), bit 2 set
//              once a NUL byte of the input has ended it, bits 3-23 the
//              shift: how many bytes every position from `cursor` on
//              stands above where it would stand had each decoded escape
//              moved the rest of the window down. A string's decoded text is
//              moved up against its closing quote instead, so the cost stays
//              with the string; the next refill settles the shift, so every
//              callback sees the buffer and room it would have seen.
//   total_high (bytes 76-79): the high half of the 64-bit input count whose
//              low half is `total`.
//
// A deferred step is the tail of a value's consumption that would refill the
// window while a pointer handed out for that value (a string piece, a number's
// text) must stay valid: it runs at the start of the next call on the
// document, with the value's popped entry put back on top for its duration,
// so the refill sees the stack it would have seen.
#ifndef TARN_SCAN_DOCUMENT_H
#define TARN_SCAN_DOCUMENT_H

#include "tarnscan.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tarn::scan {

struct Record {
    int32_t balance;            // irregularities; see TSCDocument
    uint32_t stack_reserve;     // head room bytes, and the bound on depth
    void *user_data;            // the callback's last argument
    int32_t depth;              // entries above the root entry
    uint32_t owns_block;        // 1: open allocated the block
    char *top;                  // type character of the top entry; null: finished
    char *name_end;             // end of a stored name whose value is not pushed yet
    char *cursor;               // next unread byte
    char *data_end;             // end of the window's data; always a NUL there
    int32_t negative;           // the last value pushed began with '-'
    char saved_char;            // byte replaced by the NUL ending a string piece
    uint8_t state[3];           // deferred step and shift (see above)
    TSCInputCallback callback;  // null once the input has ended
    int32_t total;              // low half of the bytes delivered so far
    uint32_t total_high;        // high half
    uint64_t capacity;          // block size - 89
};

#define TARN_SAME_FIELD(f) \
    static_assert(offsetof(Record, f) == offsetof(TSCDocument, f), "layout of " #f)
TARN_SAME_FIELD(balance);
TARN_SAME_FIELD(stack_reserve);
TARN_SAME_FIELD(user_data);
TARN_SAME_FIELD(depth);
TARN_SAME_FIELD(owns_block);
TARN_SAME_FIELD(top);
TARN_SAME_FIELD(name_end);
TARN_SAME_FIELD(cursor);
TARN_SAME_FIELD(data_end);
TARN_SAME_FIELD(negative);
TARN_SAME_FIELD(saved_char);
TARN_SAME_FIELD(callback);
TARN_SAME_FIELD(total);
TARN_SAME_FIELD(capacity);
#undef TARN_SAME_FIELD
static_assert(sizeof(TSCDocument) == 88, "the public record is 88 bytes");
static_assert(sizeof(Record) == sizeof(TSCDocument), "same size as the public record");
static_assert(offsetof(TSCDocument, capacity) == 80, "capacity at byte 80");
static_assert(offsetof(Record, state) == 61 && offsetof(Record, total_high) == 76,
              "extra state lives in the public record's padding");

constexpr uint64_t kRecordSize = 88;       // the root entry starts here
constexpr uint64_t kDefaultBlock = 3072;   // block_size 0 with no caller block
constexpr uint64_t kMinimumBlock = 600;    // smallest block open allocates

enum Deferred : uint32_t {
    kDeferNone = 0,
    kDeferSpace = 1,      // skip_space after a number (TSCNumberText)
    kDeferDelimiter = 2,  // advance to a delimiter after a string (TSCStringEx)
};
constexpr uint32_t kNulEnded = 4;
constexpr uint64_t kMaxShift = (1u << 21) - 1;

inline Record *rec(TSCDocument *doc) { return reinterpret_cast<Record *>(doc); }
inline char *block_of(Record *d) { return reinterpret_cast<char *>(d); }
inline char *root_of(Record *d) { return block_of(d) + kRecordSize; }
// The block's last byte: the highest place for the data's NUL.
inline char *limit_of(Record *d) { return block_of(d) + kRecordSize + d->capacity; }

inline uint32_t state_word(const Record *d)
{
    return uint32_t(d->state[0]) | uint32_t(d->state[1]) << 8 | uint32_t(d->state[2]) << 16;
}
inline void set_state_word(Record *d, uint32_t w)
{
    d->state[0] = uint8_t(w);
    d->state[1] = uint8_t(w >> 8);
    d->state[2] = uint8_t(w >> 16);
}
inline uint32_t deferred_of(const Record *d) { return state_word(d) & 3u; }
inline void set_deferred(Record *d, uint32_t kind) { set_state_word(d, (state_word(d) & ~3u) | kind); }
inline bool nul_ended(const Record *d) { return (state_word(d) & kNulEnded) != 0; }
inline void set_nul_ended(Record *d) { set_state_word(d, state_word(d) | kNulEnded); }
inline uint64_t shift_of(const Record *d) { return state_word(d) >> 3; }
inline void set_shift(Record *d, uint64_t s) { set_state_word(d, (state_word(d) & 7u) | uint32_t(s << 3)); }

inline int64_t total_of(const Record *d)
{
    return int64_t(uint64_t(d->total_high) << 32 | uint32_t(d->total));
}
inline void add_total(Record *d, uint64_t n)
{
    uint64_t t = uint64_t(total_of(d)) + n;
    d->total = int32_t(uint32_t(t));
    d->total_high = uint32_t(t >> 32);
}

// White space is the locale's isspace class; bytes from 0x80 up never are.
// The common bytes are decided here so the loops make no call for them.
bool locale_space(unsigned char c);
inline bool is_space(unsigned char c)
{
    if (c == ' ' || (c >= '\t' && c <= '\r'))
        return true;
    if (c > ' ' && c < 0x7F)
        return false;
    if (c >= 0x80 || c == 0)
        return false;
    return locale_space(c);
}

// First '"', '\\' or NUL at or after p; the data ends with a NUL at `end`.
inline char *scan_string(char *p, const char *end)
{
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i zero = _mm_setzero_si128();
    while (end - p >= 15) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)),
                                   _mm_cmpeq_epi8(v, zero));
        int mask = _mm_movemask_epi8(hit);
        if (mask)
            return p + __builtin_ctz(unsigned(mask));
        p += 16;
    }
#else
    constexpr uint64_t ones = 0x0101010101010101u;
    constexpr uint64_t highs = 0x8080808080808080u;
    while (end - p >= 7) {
        uint64_t v;
        std::memcpy(&v, p, 8);
        uint64_t q = v ^ (ones * '"');
        uint64_t b = v ^ (ones * '\\');
        uint64_t found = ((v - ones) & ~v) | ((q - ones) & ~q) | ((b - ones) & ~b);
        if (found & highs)
            break;
        p += 8;
    }
#endif
    while (*p != '"' && *p != '\\' && *p != 0)
        ++p;
    return p;
}

// Length of a stack entry's text. Entries are short (a type character and
// a kept name), too short for the C library's strlen to pay off; two bytes a
// round, since compilers turn the plain loop into a strlen call.
inline size_t entry_length(const char *entry)
{
    size_t n = 0;
    for (;;) {
        if (entry[n] == 0)
            return n;
        if (entry[n + 1] == 0)
            return n + 1;
        n += 2;
    }
}

inline bool digit(char c) { return c >= '0' && c <= '9'; }

// The white space of indentation; other white space is rare in JSON text.
inline bool plain_space(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }

#if defined(__SSE2__)
// Bit i set when p[i], of the 16 bytes at p, is none of space, TAB, LF, CR.
inline unsigned not_plain_space_mask(const char *p)
{
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    __m128i blank = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(' ')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\n'))),
        _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\t')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\r'))));
    return ~unsigned(_mm_movemask_epi8(blank)) & 0xFFFFu;
}

// Bit i set when p[i], of the 16 bytes at p, is no digit.
inline unsigned not_digit_mask(const char *p)
{
    __m128i v = _mm_sub_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)), _mm_set1_epi8('0'));
    __m128i nine = _mm_set1_epi8(9);
    __m128i is_digit = _mm_cmpeq_epi8(_mm_max_epu8(v, nine), nine);
    return ~unsigned(_mm_movemask_epi8(is_digit)) & 0xFFFFu;
}
#else
// Without SSE2 the runs go byte by byte (scan_run never asks for a mask).
inline unsigned not_plain_space_mask(const char *) { return 0; }
inline unsigned not_digit_mask(const char *) { return 0; }
#endif

// The first byte at or after p that `keep` refuses. While 16 bytes lie
// before `end` (the data's NUL) they are tested at once: `refused(q)` has a
// bit set for each of the 16 bytes at q that `keep` refuses. The rest goes
// byte by byte; `keep` must refuse NUL.
template <typename Refused, typename Keep>
inline const char *scan_run(const char *p, const char *end, Refused refused, Keep keep)
{
#if defined(__SSE2__)
    while (end - p >= 16) {
        unsigned other = refused(p);
        if (other)
            return p + __builtin_ctz(other);
        p += 16;
    }
#else
    (void)end;
    (void)refused;
#endif
    while (keep(*p))
        ++p;
    return p;
}

// The first byte at or after p that is no digit; `end` is the data's NUL.
inline const char *digits_end(const char *p, const char *end)
{
    return scan_run(p, end, not_digit_mask, digit);
}

// The first byte at or after p that is no space, TAB, LF or CR.
inline const char *plain_space_end(const char *p, const char *end)
{
    return scan_run(p, end, not_plain_space_mask, plain_space);
}

// The end of a number in JSON's own form at p (after any minus sign), or p
// when it is not one. Where such a number is followed by a byte that no
// conversion looks at, the conversion ends exactly there too.
inline const char *json_number_end(const char *p, const char *end)
{
    const char *q = p;
    if (*q == '0')
        ++q;
    else if (digit(*q))
        q = digits_end(q, end);
    else
        return p;
    if (*q == '.') {
        if (!digit(q[1]))
            return p;
        q = digits_end(q + 1, end);
    }
    if (*q == 'e' || *q == 'E') {
        const char *e = q + 1;
        if (*e == '+' || *e == '-')
            ++e;
        if (!digit(*e))
            return p;
        q = digits_end(e, end);
    }
    return q;
}

// The child position of `entry`: the byte after its NUL.
inline char *child_position(char *entry) { return entry + entry_length(entry) + 1; }

// The room for unread text that a refill can always make with the stack as
// it stands, the stack ending at `stack_top`: from the lowest place the text
// may be moved down to (never over the stack, nor into the head room kept
// above the top entry) up to the block's last byte. A value that needs more
// is cut for want of room wherever it stands. Where the exact end would
// cost a scan, the unread text's start (always above the stack) serves as
// `stack_top`: the answer is then exact when the text stands below the head
// room's end, and otherwise no more than the room from the text's start.
inline int64_t assured_room(Record *d, const char *stack_top)
{
    const char *block = block_of(d);
    int64_t low = (d->top - block) + 1 + int64_t(d->stack_reserve) - int64_t(d->depth);
    if (stack_top - block > low)
        low = stack_top - block;
    return (limit_of(d) - block) - low;
}

// Window (window.cpp)
int64_t refill_input(Record *d, uint64_t keep = 0);
char *stack_end(Record *d);
void run_deferred(Record *d);
inline void finish_deferred(Record *d)
{
    if (d->state[0] & 3u)
        run_deferred(d);
}

// Stack (stack.cpp)
// `place` is the child position of the top entry when the caller knows it.
int push_entry(Record *d, char *place = nullptr);
void pop_entry(Record *d);
bool skip_space_slow(Record *d);
void skip_space_run(Record *d);
// Passes white space, refilling at the end of the data; false when it
// stopped at the end of a window that has no room for more. Bytes above the
// space character are never white space, which decides the usual case here.
inline bool skip_space(Record *d)
{
    if (d->cursor < d->data_end && static_cast<unsigned char>(*d->cursor) > ' ')
        return true;
    return skip_space_slow(d);
}
// The same within the window's data, without refilling.
inline void skip_space_in_window(Record *d)
{
    if (d->cursor < d->data_end && static_cast<unsigned char>(*d->cursor) > ' ')
        return;
    skip_space_run(d);
}
void advance_to_delimiter(Record *d);
bool advance_to_delimiter_in_window(Record *d);
void finish_value(Record *d);

// Strings (strings.cpp)
// Where a first piece lay in the escaped text: the length of a string that
// ends at its closing quote in the piece, the quote included (0 otherwise),
// and the offset of the first backslash walked (UINT64_MAX for none).
struct RawExtent {
    uint64_t length;
    uint64_t first_escape;
};
char *string_piece(Record *d, int *complete, uint64_t *length, RawExtent *raw = nullptr);
int skip_string_rest(Record *d);

// Passing over regular text fast (skip.cpp)
void pass_children_fast(Record *d);

// Scalars (scalars.cpp)
void skip_number(Record *d);
void skip_literal(Record *d);
void skip_literal(Record *d);

} // namespace tarn::scan

#endif
