// The AVX2 loops of the scanners, for the long runs that outlast the inline
// 16-byte step. Only these functions are compiled for AVX2; they run only
// where the CPU reports it.
#include "scanners.h"

#if defined(TARN_SCAN_AVX2)
#include <immintrin.h>
#endif

namespace tarn::scan {

#if defined(TARN_SCAN_TESTING)
Simd simd_limit = Simd::avx2;
#endif

#if defined(TARN_SCAN_AVX2)
namespace {

// 32 bytes a step while that many lie before `end` (the data's NUL): the
// first byte that is none of space, TAB, LF, CR, or where fewer remain.
// Each of the four has a low half of its own (0, 9, A, D): a byte is one of
// them when the table entry its low half picks is the byte itself. Other
// entries hold 0xFF, which no byte picking them equals (a byte with its
// high bit set picks 0).
[[gnu::target("avx2")]] const char *plain_space_end_avx2(const char *p, const char *end)
{
    const __m256i blanks = _mm256_setr_epi8(' ', -1, -1, -1, -1, -1, -1, -1, -1, '\t', '\n', -1, -1, '\r', -1, -1,
                                            ' ', -1, -1, -1, -1, -1, -1, -1, -1, '\t', '\n', -1, -1, '\r', -1, -1);
    while (end - p >= 32) {
        __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
        __m256i blank = _mm256_cmpeq_epi8(_mm256_shuffle_epi8(blanks, v), v);
        unsigned other = ~unsigned(_mm256_movemask_epi8(blank));
        if (other)
            return p + __builtin_ctz(other);
        p += 32;
    }
    return p;
}

// The same for the first '"', '\\' or NUL; the step may take in the NUL.
[[gnu::target("avx2")]] char *scan_string_avx2(char *p, const char *end)
{
    const __m256i quote = _mm256_set1_epi8('"');
    const __m256i backslash = _mm256_set1_epi8('\\');
    const __m256i zero = _mm256_setzero_si256();
    while (end - p >= 31) {
        __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
        __m256i hit = _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(v, quote), _mm256_cmpeq_epi8(v, backslash)),
                                      _mm256_cmpeq_epi8(v, zero));
        unsigned mask = unsigned(_mm256_movemask_epi8(hit));
        if (mask)
            return p + __builtin_ctz(mask);
        p += 32;
    }
    return p;
}

} // namespace

// Macros, since lambdas would not take on the function's target.
#define TARN_BITS(m) (uint64_t(uint32_t(_mm256_movemask_epi8(m))) << at)
#define TARN_EQ(c) _mm256_cmpeq_epi8(v, _mm256_set1_epi8(c))
[[gnu::target("avx2")]] void classify64_avx2(const char *p, BlockBits &b)
{
    for (int at = 0; at < 64; at += 32) {
        __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + at));
        __m256i folded = _mm256_or_si256(v, _mm256_set1_epi8(0x20));
        __m256i digit = _mm256_sub_epi8(v, _mm256_set1_epi8('0'));
        digit = _mm256_cmpeq_epi8(_mm256_max_epu8(digit, _mm256_set1_epi8(9)), _mm256_set1_epi8(9));
        __m256i letter = _mm256_sub_epi8(folded, _mm256_set1_epi8('a'));
        letter = _mm256_cmpeq_epi8(_mm256_max_epu8(letter, _mm256_set1_epi8(25)), _mm256_set1_epi8(25));
        __m256i minus = TARN_EQ('-');
        // Space, TAB, LF and CR by their low halves, as in plain_space_end_avx2.
        const __m256i blanks = _mm256_setr_epi8(' ', -1, -1, -1, -1, -1, -1, -1, -1, '\t', '\n', -1, -1, '\r', -1,
                                                -1, ' ', -1, -1, -1, -1, -1, -1, -1, -1, '\t', '\n', -1, -1, '\r',
                                                -1, -1);
        b.quote |= TARN_BITS(TARN_EQ('"'));
        b.backslash |= TARN_BITS(TARN_EQ('\\'));
        b.blank |= TARN_BITS(_mm256_cmpeq_epi8(_mm256_shuffle_epi8(blanks, v), v));
        b.opener |= TARN_BITS(_mm256_cmpeq_epi8(folded, _mm256_set1_epi8('{')));
        b.brace |= TARN_BITS(TARN_EQ('{'));
        b.closer |= TARN_BITS(_mm256_cmpeq_epi8(folded, _mm256_set1_epi8('}')));
        b.comma |= TARN_BITS(TARN_EQ(','));
        b.colon |= TARN_BITS(TARN_EQ(':'));
        b.scalar |= TARN_BITS(_mm256_or_si256(_mm256_or_si256(digit, letter),
                                              _mm256_or_si256(_mm256_or_si256(TARN_EQ('+'), TARN_EQ('.')), minus)));
        b.minus |= TARN_BITS(minus);
        b.nul |= TARN_BITS(_mm256_cmpeq_epi8(v, _mm256_setzero_si256()));
    }
}
#undef TARN_BITS
#undef TARN_EQ

const char *plain_space_end_long(const char *p, const char *end)
{
    if (use_avx2())
        p = plain_space_end_avx2(p, end);
    return scan_run(p, end, not_plain_space_mask, plain_space);
}

char *scan_string_long(char *p, const char *end)
{
    if (use_avx2())
        p = scan_string_avx2(p, end);
    // The 16-byte steps and the bytes, now that the run is short of 32.
    while (end - p >= 15) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')),
                                                _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'))),
                                   _mm_cmpeq_epi8(v, _mm_setzero_si128()));
        int mask = _mm_movemask_epi8(hit);
        if (mask)
            return p + __builtin_ctz(unsigned(mask));
        p += 16;
    }
    while (*p != '"' && *p != '\\' && *p != 0)
        ++p;
    return p;
}
#endif

} // namespace tarn::scan
