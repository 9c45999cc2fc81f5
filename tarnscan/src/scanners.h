// The byte classes of JSON text and the scanners that find where a run of
// them ends, several bytes at a time. Every scanner stops at the data's NUL
// and reads nothing beyond it.
#ifndef TARN_SCAN_SCANNERS_H
#define TARN_SCAN_SCANNERS_H

#include <cstddef>
#include <cstdint>
#include <cstring>

// Three paths give the same results: portable code (bytes, or eight at a
// time in a 64-bit word), 16-byte SSE2 steps where the target has SSE2, and
// 32-byte AVX2 steps for long runs, chosen at run time where the CPU has
// AVX2. TARN_NO_SIMD builds the portable path alone. Runs of up to 32
// bytes (nearly every string and indentation) take 16-byte steps inline;
// only a run that outlasts them calls the AVX2 loop, whose call and set-up
// would cost more than it saves on shorter ones.
#if defined(__SSE2__) && !defined(TARN_NO_SIMD)
#define TARN_SCAN_SSE2 1
#include <emmintrin.h>
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define TARN_SCAN_AVX2 1
#include <immintrin.h>
#endif
#endif

namespace tarn::scan {

// The paths in the order they build on each other.
enum class Simd : uint8_t { portable = 0, sse2 = 1, avx2 = 2 };

// The CPU's own answer; the paths a build has.
#if defined(TARN_SCAN_AVX2)
inline bool cpu_has_avx2() { return __builtin_cpu_supports("avx2"); }
#else
constexpr bool cpu_has_avx2() { return false; }
#endif
#if defined(TARN_SCAN_SSE2)
constexpr bool kHasSse2 = true;
#else
constexpr bool kHasSse2 = false;
#endif

#if defined(TARN_SCAN_TESTING)
// The reader's tests build it with this bound on the paths taken, so that
// every path runs on one machine; the library itself has no such state.
extern Simd simd_limit;
inline bool use_sse2() { return kHasSse2 && simd_limit >= Simd::sse2; }
inline bool use_avx2() { return simd_limit >= Simd::avx2 && cpu_has_avx2(); }
#else
constexpr bool use_sse2() { return kHasSse2; }
inline bool use_avx2() { return cpu_has_avx2(); }
#endif

// Called once per document, at open: makes sure the CPU's features are
// known even when a reader is opened from another library's constructor.
inline void prepare_scanners()
{
#if defined(TARN_SCAN_AVX2)
    __builtin_cpu_init();
#endif
}

#if defined(TARN_SCAN_AVX2)
// Bit i set when p[i], of the 32 bytes at p, is space, TAB, LF or CR. Each
// of the four has a low half of its own (0, 9, A, D): a byte is one of them
// when the table entry its low half picks is the byte itself. Other entries
// hold 0xFF, which no byte picking them equals (a byte with its high bit
// set picks 0). For code compiled for AVX2 only.
[[gnu::target("avx2")]] inline unsigned plain_space_mask_avx2(const char *p)
{
    const __m256i blanks = _mm256_setr_epi8(' ', -1, -1, -1, -1, -1, -1, -1, -1, '\t', '\n', -1, -1, '\r', -1, -1,
                                            ' ', -1, -1, -1, -1, -1, -1, -1, -1, '\t', '\n', -1, -1, '\r', -1, -1);
    __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
    return unsigned(_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_shuffle_epi8(blanks, v), v)));
}

// Bit i set when p[i], of the 32 bytes at p, is '"', '\\' or NUL.
[[gnu::target("avx2")]] inline unsigned string_stop_mask_avx2(const char *p)
{
    __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
    __m256i hit = _mm256_or_si256(
        _mm256_or_si256(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('"')), _mm256_cmpeq_epi8(v, _mm256_set1_epi8('\\'))),
        _mm256_cmpeq_epi8(v, _mm256_setzero_si256()));
    return unsigned(_mm256_movemask_epi8(hit));
}

// The rest of a long run, out of line: AVX2 steps where the CPU has AVX2,
// then 16-byte steps and bytes.
const char *plain_space_end_long(const char *p, const char *end);
char *scan_string_long(char *p, const char *end);
#endif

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


#if defined(TARN_SCAN_SSE2)
// Bit i set when p[i], of the 16 bytes at p, is '"', '\\' or NUL.
inline unsigned string_stop_mask(const char *p)
{
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'))),
                               _mm_cmpeq_epi8(v, _mm_setzero_si128()));
    return unsigned(_mm_movemask_epi8(hit));
}
#endif

// First '"', '\\' or NUL at or after p; the data ends with a NUL at `end`.
inline char *scan_string(char *p, const char *end)
{
#if defined(TARN_SCAN_SSE2)
    if (use_sse2()) {
        [[maybe_unused]] int steps = 0;
        while (end - p >= 15) {
            if (unsigned mask = string_stop_mask(p))
                return p + __builtin_ctz(mask);
            p += 16;
#if defined(TARN_SCAN_AVX2)
            if (++steps == 2)
                return scan_string_long(p, end);
#endif
        }
        while (*p != '"' && *p != '\\' && *p != 0)
            ++p;
        return p;
    }
#endif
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
    while (*p != '"' && *p != '\\' && *p != 0)
        ++p;
    return p;
}


// Letters at p that are plainly part of the literal: the words true, false
// and null, whole in the window; the run of letters goes on from there.
inline size_t plain_word(const char *p, const char *end)
{
    if (end - p < 5)
        return 0;
    if (std::memcmp(p, "true", 4) == 0 || std::memcmp(p, "null", 4) == 0)
        return 4;
    if (std::memcmp(p, "false", 5) == 0)
        return 5;
    return 0;
}

// Bytes a number conversion may take or look at: digits, letters
// (hexadecimal, exponents, inf, nan), signs, the point and the
// n-char-sequence of nan(...). A table, since this is asked after every
// number; the NUL has a bit of its own, for where more input could change
// where a number ends.
struct NumberishBytes {
    uint8_t table[256] = {};
    constexpr NumberishBytes()
    {
        for (int c = 0; c < 256; ++c) {
            bool alnum = (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z');
            table[c] = alnum || c == '+' || c == '-' || c == '.' || c == '_' || c == '(' || c == ')';
        }
        table[0] = 2;
    }
};
inline constexpr NumberishBytes kNumberish;

inline bool may_be_number(unsigned char c) { return (kNumberish.table[c] & 1) != 0; }
inline bool numberish_or_nul(char c) { return kNumberish.table[static_cast<unsigned char>(c)] != 0; }

inline bool digit(char c) { return c >= '0' && c <= '9'; }

// The bytes that end what follows a string's closing quote: NUL, ',', ':',
// ']' and '}'.
inline bool is_delimiter(char c) { return c == 0 || c == ',' || c == ':' || c == ']' || c == '}'; }

// The white space of indentation; other white space is rare in JSON text.
inline bool plain_space(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }

#if defined(TARN_SCAN_SSE2)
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
#if defined(TARN_SCAN_SSE2)
    if (use_sse2()) {
        while (end - p >= 16) {
            unsigned other = refused(p);
            if (other)
                return p + __builtin_ctz(other);
            p += 16;
        }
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
#if defined(TARN_SCAN_AVX2)
    if (use_sse2()) {
        for (int steps = 1; end - p >= 16; ++steps) {
            if (unsigned other = not_plain_space_mask(p))
                return p + __builtin_ctz(other);
            p += 16;
            if (steps == 2)
                return plain_space_end_long(p, end);
        }
        while (plain_space(*p))
            ++p;
        return p;
    }
#endif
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

} // namespace tarn::scan

#endif
