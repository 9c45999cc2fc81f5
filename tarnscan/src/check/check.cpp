// The checking source: strict JSON (RFC 8259) checked as the bytes pass.
//
// The automaton of check_tables.h takes one byte at a time and decides
// everything: errors, their positions, the ends of pieces. What makes it
// fast is check_loop.h around it: run scanners pass over string text,
// UTF-8, digits and white space many bytes at a time wherever those bytes
// would leave the state as it is, and a few straight paths take what the
// table would take step by step (a whole number or literal inside the
// piece, numbers in arrays, the ',' and brackets right after a value, a
// string's close, the ':' right after a name, a name that opens a line).
// Where 64 bytes are left, the scans keep the stops of 64 bytes in
// registers, so that a token seldom waits for the load of the last. None of
// this changes a result: every path (the portable one, SSE2, AVX2) and
// every cut of the text into pieces gives the same verdict, position and
// counts. The loop is compiled once per path; AVX2 is used when the
// processor has it.
#include "check_tables.h"

#include "tarnscan.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__) && !defined(TARN_NO_SIMD)
#  define TARN_CHECK_X86 1
#  include <immintrin.h>
#endif

namespace tarn::check {
namespace {

static_assert(sizeof(TSCCheck::kinds) * 8 == TSC_CHECK_MAX_DEPTH, "one bit per level");
static_assert(offsetof(TSCCheck, error) == 0, "the verdict comes first");

const char *const kMessages[] = {
    "",
    "unexpected end of text",
    "expected a value",
    "unexpected text after the value",
    "expected white space between values",
    "expected ',' or ']' after array element",
    "expected ',' or '}' after object member",
    "expected member name in double quotes",
    "expected ':' after member name",
    "invalid literal (true, false or null)",
    "expected a digit after '-'",
    "leading zero in number",
    "expected a digit after '.'",
    "expected a digit in the exponent",
    "unterminated string",
    "invalid escape in string",
    "expected four hex digits after \\u",
    "unescaped control character in string",
    "NUL byte in the text",
    "invalid UTF-8 byte",
    "overlong UTF-8 form",
    "UTF-8 encoded surrogate",
    "UTF-8 value above U+10FFFF",
    "truncated UTF-8 sequence",
    "nesting deeper than the bound",
    "byte-order mark before the text",
};
static_assert(sizeof kMessages / sizeof kMessages[0] == TSC_CHECK_EBOM + 1, "a message per code");

const char *message_of(int32_t code)
{
    if (code < 0 || code > TSC_CHECK_EBOM)
        return "unknown error";
    return kMessages[code];
}

void record_error(TSCCheck *c, int32_t code, uint64_t offset, uint8_t byte)
{
    // A value cannot begin with 0xEF, so at the very start it is a mark.
    if (code == TSC_CHECK_EVALUE && offset == 0 && byte == 0xEF)
        code = TSC_CHECK_EBOM;
    c->error = code;
    c->offset = offset;
    c->line = c->lines + 1;
    c->column = offset - c->line_start + 1;
    c->message = message_of(code);
}

// The state after a value inside the container at `level` (0 the outermost).
inline unsigned after_level(const TSCCheck *c, uint32_t level)
{
    return (c->kinds[level >> 3] >> (level & 7) & 1) ? S_OBJECT_AFTER : S_ARRAY_AFTER;
}

// The state after a value ends: it depends on what holds the value.
inline unsigned after_value(const TSCCheck *c)
{
    if (c->depth == 0)
        return (c->flags & TSC_CHECK_LINES) ? S_LINES_AFTER : S_TOP_AFTER;
    return after_level(c, c->depth - 1);
}

inline unsigned open_container(TSCCheck *c, bool object)
{
    const uint32_t level = c->depth++;
    const uint8_t bit = static_cast<uint8_t>(1u << (level & 7));
    if (object)
        c->kinds[level >> 3] |= bit;
    else
        c->kinds[level >> 3] &= static_cast<uint8_t>(~bit);
    return object ? S_OBJECT_FIRST : S_ARRAY_FIRST;
}

// A \u escape is complete: pair surrogates, count the lone ones and the
// NULs in names. Returns the state that follows.
unsigned finish_escape(TSCCheck *c)
{
    const uint32_t unit = c->escape;
    const bool high = unit >= 0xD800 && unit <= 0xDBFF;
    const bool low = unit >= 0xDC00 && unit <= 0xDFFF;
    if (c->high_pending) {
        c->high_pending = 0;
        if (low)
            return S_STRING;
        ++c->lone_surrogates;
    }
    if (high) {
        c->high_pending = 1;
        return S_STRING_HIGH;
    }
    if (low)
        ++c->lone_surrogates;
    if (unit == 0 && c->in_name)
        ++c->name_nuls;
    return S_STRING;
}

namespace portable {
constexpr ptrdiff_t kWidth = 0;
constexpr bool kUtf8Blocks = false;
// Never called: kWidth 0 leaves out every block test.
[[maybe_unused]] inline uint32_t string_stops(const uint8_t *) { return 0; }
[[maybe_unused]] inline uint32_t digit_stops(const uint8_t *) { return 0; }
[[maybe_unused]] inline uint32_t space_stops(const uint8_t *) { return 0; }
[[maybe_unused]] inline uint32_t non_digits_32(const uint8_t *) { return 0; }
[[maybe_unused]] inline unsigned utf8_block(const uint8_t *) { return 0; }
[[maybe_unused]] inline uint64_t non_digits_64(const uint8_t *) { return 0; }
[[maybe_unused]] inline uint64_t minus_64(const uint8_t *) { return 0; }
[[maybe_unused]] inline uint64_t string_stops_64(const uint8_t *) { return 0; }
[[maybe_unused]] inline uint64_t space_stops_64(const uint8_t *) { return 0; }
#include "check_loop.h"
}  // namespace portable

#if TARN_CHECK_X86
namespace sse2 {
constexpr ptrdiff_t kWidth = 16;
constexpr bool kUtf8Blocks = false;   // the table lookups need SSSE3

inline __m128i load(const uint8_t *p)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
}

inline uint32_t string_stops(const uint8_t *p)
{
    const __m128i v = load(p);
    // Flipping bit 1 turns '"' into 0x20 and keeps controls below it; the
    // test is signed, so bytes above 0x7F are caught too.
    const __m128i low = _mm_cmplt_epi8(_mm_xor_si128(v, _mm_set1_epi8(0x02)), _mm_set1_epi8(0x21));
    const __m128i slash = _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'));
    return static_cast<uint32_t>(_mm_movemask_epi8(_mm_or_si128(low, slash)));
}

inline uint32_t digit_stops(const uint8_t *p)
{
    const __m128i v = load(p);
    const __m128i digit = _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8('0' - 1)),
                                        _mm_cmplt_epi8(v, _mm_set1_epi8('9' + 1)));
    return static_cast<uint32_t>(_mm_movemask_epi8(digit)) ^ 0xFFFFu;
}

inline uint32_t space_stops(const uint8_t *p)
{
    const __m128i v = load(p);
    return static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(' ')))) ^ 0xFFFFu;
}

inline uint32_t non_digits_32(const uint8_t *p)
{
    return digit_stops(p) | digit_stops(p + 16) << 16;
}

inline uint64_t non_digits_64(const uint8_t *p)
{
    return non_digits_32(p) | uint64_t{non_digits_32(p + 32)} << 32;
}

inline uint64_t string_stops_64(const uint8_t *p)
{
    return string_stops(p) | string_stops(p + 16) << 16 | uint64_t{string_stops(p + 32)} << 32 |
           uint64_t{string_stops(p + 48)} << 48;
}

inline uint64_t space_stops_64(const uint8_t *p)
{
    return space_stops(p) | space_stops(p + 16) << 16 | uint64_t{space_stops(p + 32)} << 32 |
           uint64_t{space_stops(p + 48)} << 48;
}

inline uint64_t minus_64(const uint8_t *p)
{
    const __m128i minus = _mm_set1_epi8('-');
    uint64_t m = 0;
    for (int i = 0; i < 4; ++i)
        m |= uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(load(p + 16 * i), minus)))}
             << (16 * i);
    return m;
}

[[maybe_unused]] inline unsigned utf8_block(const uint8_t *) { return 0; }

#include "check_loop.h"
}  // namespace sse2

#if defined(__clang__)
#  pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#  pragma GCC push_options
#  pragma GCC target("avx2")
#endif
namespace avx2 {
constexpr ptrdiff_t kWidth = 32;
constexpr bool kUtf8Blocks = true;

inline __m256i load(const uint8_t *p)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
}

inline uint32_t string_stops(const uint8_t *p)
{
    const __m256i v = load(p);
    // As for SSE2: '"', controls and bytes above 0x7F in one signed test.
    const __m256i low = _mm256_cmpgt_epi8(_mm256_set1_epi8(0x21), _mm256_xor_si256(v, _mm256_set1_epi8(0x02)));
    const __m256i slash = _mm256_cmpeq_epi8(v, _mm256_set1_epi8('\\'));
    return static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_or_si256(low, slash)));
}

inline uint32_t digit_stops(const uint8_t *p)
{
    const __m256i v = load(p);
    const __m256i digit = _mm256_and_si256(_mm256_cmpgt_epi8(v, _mm256_set1_epi8('0' - 1)),
                                           _mm256_cmpgt_epi8(_mm256_set1_epi8('9' + 1), v));
    return ~static_cast<uint32_t>(_mm256_movemask_epi8(digit));
}

inline uint32_t space_stops(const uint8_t *p)
{
    const __m256i v = load(p);
    return ~static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, _mm256_set1_epi8(' '))));
}

inline uint32_t non_digits_32(const uint8_t *p)
{
    return digit_stops(p);
}

inline uint64_t non_digits_64(const uint8_t *p)
{
    return digit_stops(p) | uint64_t{digit_stops(p + 32)} << 32;
}

inline uint64_t string_stops_64(const uint8_t *p)
{
    return string_stops(p) | uint64_t{string_stops(p + 32)} << 32;
}

inline uint64_t space_stops_64(const uint8_t *p)
{
    return space_stops(p) | uint64_t{space_stops(p + 32)} << 32;
}

inline uint64_t minus_64(const uint8_t *p)
{
    const __m256i minus = _mm256_set1_epi8('-');
    const uint32_t low = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(load(p), minus)));
    const uint32_t high = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(load(p + 32), minus)));
    return low | uint64_t{high} << 32;
}

// UTF-8 checked 32 bytes at a time by three table lookups on the nibbles of
// each byte and the one before it (each table entry a set of the faults that
// pair could show), and a test of the bytes that must continue a three- or
// four-byte character. The bytes before p count as ASCII: p is where a
// character begins.
enum : uint8_t {
    TOO_SHORT = 1 << 0,   // a lead or ASCII byte where a continuation is due
    TOO_LONG = 1 << 1,    // a continuation after ASCII
    OVERLONG_3 = 1 << 2,  // E0 80-9F
    TOO_LARGE = 1 << 3,   // F4 90-BF, F5 and above
    SURROGATE = 1 << 4,   // ED A0-BF
    OVERLONG_2 = 1 << 5,  // C0, C1
    TOO_LARGE_1000 = 1 << 6,
    OVERLONG_4 = 1 << 6,  // F0 80-8F
    TWO_CONTS = 1 << 7,   // two continuations in a row (valid only as the third or fourth byte)
    CARRY = TOO_SHORT | TOO_LONG | TWO_CONTS,
};

inline __m256i table16(uint8_t t0, uint8_t t1, uint8_t t2, uint8_t t3, uint8_t t4, uint8_t t5,
                       uint8_t t6, uint8_t t7, uint8_t t8, uint8_t t9, uint8_t t10, uint8_t t11,
                       uint8_t t12, uint8_t t13, uint8_t t14, uint8_t t15)
{
    return _mm256_setr_epi8(
        char(t0), char(t1), char(t2), char(t3), char(t4), char(t5), char(t6), char(t7), char(t8),
        char(t9), char(t10), char(t11), char(t12), char(t13), char(t14), char(t15), char(t0),
        char(t1), char(t2), char(t3), char(t4), char(t5), char(t6), char(t7), char(t8), char(t9),
        char(t10), char(t11), char(t12), char(t13), char(t14), char(t15));
}

inline __m256i high_nibbles(__m256i v)
{
    return _mm256_and_si256(_mm256_srli_epi16(v, 4), _mm256_set1_epi8(0x0F));
}

// Bit i set where byte i of v shows a UTF-8 fault.
inline uint32_t utf8_faults(__m256i v)
{
    // v shifted by 1, 2 and 3 bytes, zeros coming in at the front.
    const __m256i before = _mm256_permute2x128_si256(v, v, 0x08);
    const __m256i prev1 = _mm256_alignr_epi8(v, before, 15);
    const __m256i prev2 = _mm256_alignr_epi8(v, before, 14);
    const __m256i prev3 = _mm256_alignr_epi8(v, before, 13);
    const __m256i byte_1_high = _mm256_shuffle_epi8(
        table16(TOO_LONG, TOO_LONG, TOO_LONG, TOO_LONG, TOO_LONG, TOO_LONG, TOO_LONG, TOO_LONG,
                TWO_CONTS, TWO_CONTS, TWO_CONTS, TWO_CONTS, TOO_SHORT | OVERLONG_2, TOO_SHORT,
                TOO_SHORT | OVERLONG_3 | SURROGATE,
                TOO_SHORT | TOO_LARGE | TOO_LARGE_1000 | OVERLONG_4),
        high_nibbles(prev1));
    constexpr uint8_t large = CARRY | TOO_LARGE | TOO_LARGE_1000;
    const __m256i byte_1_low = _mm256_shuffle_epi8(
        table16(CARRY | OVERLONG_3 | OVERLONG_2 | OVERLONG_4, CARRY | OVERLONG_2, CARRY, CARRY,
                CARRY | TOO_LARGE, large, large, large, large, large, large, large, large,
                large | SURROGATE, large, large),
        _mm256_and_si256(prev1, _mm256_set1_epi8(0x0F)));
    constexpr uint8_t cont = TOO_LONG | OVERLONG_2 | TWO_CONTS;
    const __m256i byte_2_high = _mm256_shuffle_epi8(
        table16(TOO_SHORT, TOO_SHORT, TOO_SHORT, TOO_SHORT, TOO_SHORT, TOO_SHORT, TOO_SHORT,
                TOO_SHORT, cont | OVERLONG_3 | TOO_LARGE_1000 | OVERLONG_4,
                cont | OVERLONG_3 | TOO_LARGE, cont | SURROGATE | TOO_LARGE,
                cont | SURROGATE | TOO_LARGE, TOO_SHORT, TOO_SHORT, TOO_SHORT, TOO_SHORT),
        high_nibbles(v));
    const __m256i special = _mm256_and_si256(_mm256_and_si256(byte_1_high, byte_1_low), byte_2_high);
    // Only 111xxxxx two bytes back or 1111xxxx three back reach 0x80 here.
    const __m256i third = _mm256_subs_epu8(prev2, _mm256_set1_epi8(char(0xE0 - 0x80)));
    const __m256i fourth = _mm256_subs_epu8(prev3, _mm256_set1_epi8(char(0xF0 - 0x80)));
    const __m256i due = _mm256_and_si256(_mm256_or_si256(third, fourth), _mm256_set1_epi8(char(0x80)));
    const __m256i faults = _mm256_xor_si256(due, special);
    return ~static_cast<uint32_t>(
        _mm256_movemask_epi8(_mm256_cmpeq_epi8(faults, _mm256_setzero_si256())));
}

inline unsigned utf8_block(const uint8_t *p)
{
    const __m256i v = load(p);
    const __m256i quote = _mm256_cmpeq_epi8(v, _mm256_set1_epi8('"'));
    const __m256i slash = _mm256_cmpeq_epi8(v, _mm256_set1_epi8('\\'));
    const __m256i control = _mm256_cmpeq_epi8(_mm256_max_epu8(v, _mm256_set1_epi8(0x1F)),
                                              _mm256_set1_epi8(0x1F));
    const uint32_t ascii_stops = static_cast<uint32_t>(
        _mm256_movemask_epi8(_mm256_or_si256(control, _mm256_or_si256(quote, slash))));
    // Text up to the first ASCII stop; faults there belong to the automaton.
    const unsigned limit = ascii_stops ? static_cast<unsigned>(__builtin_ctz(ascii_stops)) : 32;
    const uint64_t inside = (uint64_t{1} << limit) - 1;
    if (utf8_faults(v) & inside)
        return 0;
    // The last character that starts inside must end inside.
    const __m256i continuation = _mm256_cmpgt_epi8(_mm256_set1_epi8(char(0xC0)), v);
    const uint32_t starts = ~static_cast<uint32_t>(_mm256_movemask_epi8(continuation)) &
                            static_cast<uint32_t>(inside);
    if (starts == 0)
        return 0;
    const unsigned last = 31 - static_cast<unsigned>(__builtin_clz(starts));
    const uint8_t lead = p[last];
    const unsigned length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    return last + length <= limit ? limit : last;
}

#include "check_loop.h"
}  // namespace avx2
#if defined(__clang__)
#  pragma clang attribute pop
#else
#  pragma GCC pop_options
#endif
#endif  // TARN_CHECK_X86

uint8_t best_path()
{
#if TARN_CHECK_X86
    return __builtin_cpu_supports("avx2") ? PATH_AVX2 : PATH_SSE2;
#else
    return PATH_PORTABLE;
#endif
}

int check_bytes(TSCCheck *c, const uint8_t *begin, const uint8_t *end)
{
    switch (c->path) {
#if TARN_CHECK_X86
    case PATH_AVX2:
        return avx2::check_bytes(c, begin, end);
    case PATH_SSE2:
        return sse2::check_bytes(c, begin, end);
#endif
    default:
        return portable::check_bytes(c, begin, end);
    }
}

// The text has ended: valid only where a value, or the sequence, is complete.
int check_end(TSCCheck *c)
{
    const bool ended = c->finished || c->error != 0;
    c->finished = 1;
    if (ended)
        return c->error == 0;
    const unsigned state = c->state;
    int32_t code = TSC_CHECK_EEND;
    switch (state) {
    case S_TOP:
        if (c->flags & TSC_CHECK_LINES)
            return 1;
        break;
    case S_TOP_AFTER:
    case S_LINES_AFTER:
        return 1;
    case S_ZERO:
    case S_INT:
    case S_FRACTION:
    case S_EXPONENT:
        if (c->depth == 0)
            return 1;
        break;
    default:
        if (state >= S_STRING && state <= S_ESCAPE_HIGH)
            code = TSC_CHECK_ESTRING;
        else if (state >= S_UTF_1 && state <= S_UTF_F4)
            code = TSC_CHECK_ETRUNCATED;
        break;
    }
    record_error(c, code, c->position, 0);
    return 0;
}

}  // namespace
}  // namespace tarn::check

using namespace tarn::check;

extern "C" {

int TSCCheckInit(TSCInputCallback source, void *source_data, uint32_t max_depth, uint32_t flags,
                 TSCCheck *check)
{
    if (check == nullptr || max_depth > TSC_CHECK_MAX_DEPTH ||
        (flags & ~(TSC_CHECK_LINES | TSC_CHECK_STOP)) != 0)
        return 0;
    std::memset(check, 0, sizeof *check);
    check->flags = flags;
    check->message = "";
    check->source = source;
    check->source_data = source_data;
    check->max_depth = max_depth == 0 ? TSC_CHECK_DEFAULT_DEPTH : max_depth;
    check->state = S_TOP;
    check->path = best_path();
    return 1;
}

int TSCCheckFeed(const char *data, uint64_t length, TSCCheck *check)
{
    if (check == nullptr || check->finished || check->error != 0 || (data == nullptr && length != 0))
        return 0;
    const auto *begin = reinterpret_cast<const uint8_t *>(data);
    return length == 0 ? 1 : check_bytes(check, begin, begin + length);
}

int TSCCheckEnd(TSCCheck *check)
{
    return check == nullptr ? 0 : check_end(check);
}

int64_t TSCCheckCallback(char *buffer, uint64_t room, int64_t offset, void *data)
{
    (void)offset;  // the source is told what it has delivered, which is the same until a stop
    auto *c = static_cast<TSCCheck *>(data);
    if (c == nullptr || c->source == nullptr)
        return -1;
    if (c->finished)
        return 0;
    int64_t got = c->source(buffer, room, static_cast<int64_t>(c->source_offset), c->source_data);
    if (got <= 0) {
        check_end(c);
        return got;
    }
    // A source that claims more than the room wrote no more than the room.
    if (static_cast<uint64_t>(got) > room)
        got = static_cast<int64_t>(room);
    c->source_offset += static_cast<uint64_t>(got);
    if (c->error != 0)
        return got;
    const uint64_t before = c->position;
    const auto *begin = reinterpret_cast<const uint8_t *>(buffer);
    if (check_bytes(c, begin, begin + got) == 0 && (c->flags & TSC_CHECK_STOP)) {
        c->finished = 1;
        return static_cast<int64_t>(c->offset - before);
    }
    return got;
}

const char *TSCCheckMessage(int32_t code)
{
    return message_of(code);
}

}  // extern "C"
