// The AVX2 path's check of UTF-8 in string text, for the checker.
#ifndef TARN_SIMD_UTF8_H
#define TARN_SIMD_UTF8_H

#include "simd/masks.h"

#if defined(TARN_SIMD_X86)
namespace tarn::simd {
namespace utf8 {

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

TARN_SIMD_AVX2 inline __m256i table16(uint8_t t0, uint8_t t1, uint8_t t2, uint8_t t3, uint8_t t4, uint8_t t5,
                       uint8_t t6, uint8_t t7, uint8_t t8, uint8_t t9, uint8_t t10, uint8_t t11,
                       uint8_t t12, uint8_t t13, uint8_t t14, uint8_t t15)
{
    return _mm256_setr_epi8(
        char(t0), char(t1), char(t2), char(t3), char(t4), char(t5), char(t6), char(t7), char(t8),
        char(t9), char(t10), char(t11), char(t12), char(t13), char(t14), char(t15), char(t0),
        char(t1), char(t2), char(t3), char(t4), char(t5), char(t6), char(t7), char(t8), char(t9),
        char(t10), char(t11), char(t12), char(t13), char(t14), char(t15));
}

TARN_SIMD_AVX2 inline __m256i high_nibbles(__m256i v)
{
    return _mm256_and_si256(_mm256_srli_epi16(v, 4), _mm256_set1_epi8(0x0F));
}

// Bit i set where byte i of v shows a UTF-8 fault.
TARN_SIMD_AVX2 inline uint32_t utf8_faults(__m256i v)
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

} // namespace utf8

TARN_SIMD_AVX2 inline unsigned Avx2::utf8_block(const void *at)
{
    const auto *p = static_cast<const uint8_t *>(at);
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
    if (utf8::utf8_faults(v) & inside)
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


} // namespace tarn::simd
#endif

#endif
