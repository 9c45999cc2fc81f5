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
