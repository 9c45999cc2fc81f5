// The SIMD layer: the byte classes of JSON text as bit masks, one set of
// names on every path.
//
// A path is a struct of static functions. Each mask function reads kWidth
// bytes at p and sets bit i when byte p[i] is of its class; only the low
// kWidth bits can be set. Three paths give the same answers:
//
//   Portable  no masks at all (kWidth 0): its callers go by bytes and by
//             the 64-bit words of words.h. Its mask functions exist so
//             that code naming them compiles, and are never called.
//   Sse2      16 bytes a mask, on every x86-64 processor.
//   Avx2      32 bytes a mask, compiled for AVX2 alone (gnu::target), so
//             it runs only where cpu_path() says the processor has it.
//
// Inline is the widest path every processor of the target has (Sse2 on
// x86-64 unless TARN_NO_SIMD, else Portable): code inlined into the hot
// paths uses it and asks nothing at run time. Loops that gain from AVX2 are
// compiled once per path (each_path.h) and chosen once, by cpu_path(), at
// open or init. This file and each_path.h are the only places that test
// what the target has.
#ifndef TARN_SIMD_MASKS_H
#define TARN_SIMD_MASKS_H

#include <cstddef>
#include <cstdint>

#if defined(__x86_64__) && defined(__SSE2__) && !defined(TARN_NO_SIMD)
#define TARN_SIMD_X86 1
#include <immintrin.h>
#endif

namespace tarn::simd {

// The paths in the order they build on each other.
enum class Path : uint8_t { portable = 0, sse2 = 1, avx2 = 2 };

struct Portable {
    static constexpr ptrdiff_t kWidth = 0;
    static constexpr bool kUtf8Blocks = false;
    static constexpr unsigned kAll = 0;
    static unsigned blanks(const void *) { return 0; }
    static unsigned spaces(const void *) { return 0; }
    static unsigned digits(const void *) { return 0; }
    static unsigned minuses(const void *) { return 0; }
    static unsigned dots(const void *) { return 0; }
    static unsigned nuls(const void *) { return 0; }
    static unsigned quote_stops(const void *) { return 0; }
    static unsigned text_stops(const void *) { return 0; }
    static unsigned utf8_block(const void *) { return 0; }
    static uint64_t spaces64(const void *) { return 0; }
    static uint64_t digits64(const void *) { return 0; }
    static uint64_t minuses64(const void *) { return 0; }
    static uint64_t text_stops64(const void *) { return 0; }
    struct Constants {
    };
    static Constants constants() { return {}; }
    static unsigned digits32(const char *, unsigned *dots, const Constants &) { return *dots = 0; }
    static constexpr bool kNumberStops = false;
    static unsigned number_stops32(const char *, const Constants &) { return 0; }
};

#if defined(TARN_SIMD_X86)

struct Sse2 {
    static constexpr ptrdiff_t kWidth = 16;
    static constexpr bool kUtf8Blocks = false;  // its table lookups need SSSE3
    static constexpr unsigned kAll = 0xFFFFu;

    static const void *at(const void *p, ptrdiff_t n) { return static_cast<const char *>(p) + n; }
    static __m128i load(const void *p) { return _mm_loadu_si128(static_cast<const __m128i *>(p)); }
    static unsigned bits(__m128i hit) { return unsigned(_mm_movemask_epi8(hit)); }
    static __m128i eq(__m128i v, char c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(c)); }
    static unsigned is(const void *p, char c) { return bits(eq(load(p), c)); }

    // Space, TAB, LF and CR.
    static unsigned blanks(const void *p)
    {
        __m128i v = load(p);
        return bits(_mm_or_si128(_mm_or_si128(eq(v, ' '), eq(v, '\n')), _mm_or_si128(eq(v, '\t'), eq(v, '\r'))));
    }
    // The space character alone.
    static unsigned spaces(const void *p) { return is(p, ' '); }
    static unsigned digits(const void *p)
    {
        __m128i d = _mm_sub_epi8(load(p), _mm_set1_epi8('0'));
        __m128i nine = _mm_set1_epi8(9);
        return bits(_mm_cmpeq_epi8(_mm_max_epu8(d, nine), nine));
    }
    static unsigned minuses(const void *p) { return is(p, '-'); }
    static unsigned dots(const void *p) { return is(p, '.'); }
    static unsigned nuls(const void *p) { return is(p, 0); }
    // '"', '\\' and NUL: where the reader's string text stops.
    static unsigned quote_stops(const void *p)
    {
        __m128i v = load(p);
        return bits(_mm_or_si128(_mm_or_si128(eq(v, '"'), eq(v, '\\')), eq(v, 0)));
    }
    // '"', '\\', the controls below 0x20 and every byte from 0x80: where
    // plain ASCII string text ends. Flipping bit 1 turns '"' into 0x20 and
    // keeps the controls below it; the test is signed, so bytes from 0x80
    // are caught too.
    static unsigned text_stops(const void *p)
    {
        __m128i v = load(p);
        __m128i low = _mm_cmplt_epi8(_mm_xor_si128(v, _mm_set1_epi8(0x02)), _mm_set1_epi8(0x21));
        return bits(_mm_or_si128(low, eq(v, '\\')));
    }
    static unsigned utf8_block(const void *) { return 0; }

    // The same classes over 64 bytes.
    static uint64_t wide(unsigned a, unsigned b, unsigned c, unsigned d)
    {
        return a | b << 16 | uint64_t(c) << 32 | uint64_t(d) << 48;
    }
    template <unsigned (*F)(const void *)>
    static uint64_t wide(const void *p)
    {
        return wide(F(p), F(at(p, 16)), F(at(p, 32)), F(at(p, 48)));
    }
    static uint64_t spaces64(const void *p) { return wide<spaces>(p); }
    static uint64_t digits64(const void *p) { return wide<digits>(p); }
    static uint64_t minuses64(const void *p) { return wide<minuses>(p); }
    static uint64_t text_stops64(const void *p) { return wide<text_stops>(p); }

    // The vectors the reader's pass compares numbers with, made once per
    // pass and hidden from the compiler, which would otherwise build each
    // anew (three instructions apiece) at every number and every block.
    struct Constants {
        __m128i zero_char;  // '0'
        __m128i nine;
        __m128i dot;
        __m128i bit5;  // 0x20
        __m128i comma;
        __m128i closing;  // '}'
        __m128i one;
        __m128i controls;  // 0x1F
    };
    static Constants constants()
    {
        Constants k = {_mm_set1_epi8('0'), _mm_set1_epi8(9),   _mm_set1_epi8('.'), _mm_set1_epi8(0x20),
                       _mm_set1_epi8(','), _mm_set1_epi8('}'), _mm_set1_epi8(1),   _mm_set1_epi8(0x1F)};
        asm("" : "+x"(k.zero_char), "+x"(k.nine), "+x"(k.dot), "+x"(k.bit5));
        asm("" : "+x"(k.comma), "+x"(k.closing), "+x"(k.one), "+x"(k.controls));
        return k;
    }
    // The digits of the 32 bytes at p; `dots` the same for '.'.
    static unsigned digits32(const char *p, unsigned *dots, const Constants &k)
    {
        __m128i a = load(p);
        __m128i b = load(p + 16);
        __m128i da = _mm_sub_epi8(a, k.zero_char);
        __m128i db = _mm_sub_epi8(b, k.zero_char);
        unsigned lo = bits(_mm_cmpeq_epi8(_mm_max_epu8(da, k.nine), k.nine));
        unsigned hi = bits(_mm_cmpeq_epi8(_mm_max_epu8(db, k.nine), k.nine));
        *dots = bits(_mm_cmpeq_epi8(a, k.dot)) | bits(_mm_cmpeq_epi8(b, k.dot)) << 16;
        return lo | hi << 16;
    }
    // SSE2 has too few registers for a second look at a number beside the
    // pass's own (citm_catalog's pass ran 2-3% slower with it).
    static constexpr bool kNumberStops = false;
    static unsigned number_stops32(const char *, const Constants &) { return 0; }
};

#define TARN_SIMD_AVX2 [[gnu::target("avx2")]]

struct Avx2 {
    static constexpr ptrdiff_t kWidth = 32;
    static constexpr bool kUtf8Blocks = true;
    static constexpr unsigned kAll = 0xFFFFFFFFu;
    using Constants = Sse2::Constants;

    static const void *at(const void *p, ptrdiff_t n) { return Sse2::at(p, n); }
    TARN_SIMD_AVX2 static __m256i load(const void *p)
    {
        return _mm256_loadu_si256(static_cast<const __m256i *>(p));
    }
    TARN_SIMD_AVX2 static unsigned bits(__m256i hit) { return unsigned(_mm256_movemask_epi8(hit)); }
    TARN_SIMD_AVX2 static __m256i eq(__m256i v, char c) { return _mm256_cmpeq_epi8(v, _mm256_set1_epi8(c)); }
    TARN_SIMD_AVX2 static unsigned is(const void *p, char c) { return bits(eq(load(p), c)); }

    // Each of space, TAB, LF and CR has a low half of its own (0, 9, A, D):
    // a byte is one of them when the table entry its low half picks is the
    // byte itself. Other entries hold 0xFF, which no byte picking them
    // equals (a byte with its high bit set picks 0).
    TARN_SIMD_AVX2 static unsigned blanks(const void *p)
    {
        const __m256i table =
            _mm256_setr_epi8(' ', -1, -1, -1, -1, -1, -1, -1, -1, '\t', '\n', -1, -1, '\r', -1, -1,  //
                             ' ', -1, -1, -1, -1, -1, -1, -1, -1, '\t', '\n', -1, -1, '\r', -1, -1);
        __m256i v = load(p);
        return bits(_mm256_cmpeq_epi8(_mm256_shuffle_epi8(table, v), v));
    }
    TARN_SIMD_AVX2 static unsigned spaces(const void *p) { return is(p, ' '); }
    TARN_SIMD_AVX2 static unsigned digits(const void *p)
    {
        __m256i d = _mm256_sub_epi8(load(p), _mm256_set1_epi8('0'));
        __m256i nine = _mm256_set1_epi8(9);
        return bits(_mm256_cmpeq_epi8(_mm256_max_epu8(d, nine), nine));
    }
    TARN_SIMD_AVX2 static unsigned minuses(const void *p) { return is(p, '-'); }
    TARN_SIMD_AVX2 static unsigned dots(const void *p) { return is(p, '.'); }
    TARN_SIMD_AVX2 static unsigned nuls(const void *p) { return is(p, 0); }
    TARN_SIMD_AVX2 static unsigned quote_stops(const void *p)
    {
        __m256i v = load(p);
        return bits(_mm256_or_si256(_mm256_or_si256(eq(v, '"'), eq(v, '\\')), eq(v, 0)));
    }
    TARN_SIMD_AVX2 static unsigned text_stops(const void *p)
    {
        __m256i v = load(p);
        __m256i low = _mm256_cmpgt_epi8(_mm256_set1_epi8(0x21), _mm256_xor_si256(v, _mm256_set1_epi8(0x02)));
        return bits(_mm256_or_si256(low, eq(v, '\\')));
    }
    TARN_SIMD_AVX2 static unsigned utf8_block(const void *p);

    TARN_SIMD_AVX2 static uint64_t wide(unsigned a, unsigned b) { return a | uint64_t(b) << 32; }
    TARN_SIMD_AVX2 static uint64_t spaces64(const void *p) { return wide(spaces(p), spaces(at(p, 32))); }
    TARN_SIMD_AVX2 static uint64_t digits64(const void *p) { return wide(digits(p), digits(at(p, 32))); }
    TARN_SIMD_AVX2 static uint64_t minuses64(const void *p) { return wide(minuses(p), minuses(at(p, 32))); }
    TARN_SIMD_AVX2 static uint64_t text_stops64(const void *p)
    {
        return wide(text_stops(p), text_stops(at(p, 32)));
    }

    static Constants constants() { return Sse2::constants(); }
    // Out of line: inlined into the pass's loop it costs registers the loop
    // needs (twitter's pass ran 12% more instructions).
    [[gnu::target("avx2"), gnu::noinline]] static unsigned digits32(const char *p, unsigned *dots,
                                                                    const Constants &k)
    {
        __m256i v = load(p);
        __m256i nine = _mm256_broadcastsi128_si256(k.nine);
        __m256i d = _mm256_sub_epi8(v, _mm256_broadcastsi128_si256(k.zero_char));
        *dots = bits(_mm256_cmpeq_epi8(v, _mm256_broadcastsi128_si256(k.dot)));
        return bits(_mm256_cmpeq_epi8(_mm256_max_epu8(d, nine), nine));
    }
    // ',', ']', '}' and the bytes from 0x01 to the space (white space among
    // them) of the 32 bytes at p: what ends a number without being part of
    // what a conversion looks at.
    static constexpr bool kNumberStops = true;
    TARN_SIMD_AVX2 static unsigned number_stops32(const char *p, const Constants &k)
    {
        __m256i v = load(p);
        __m256i folded = _mm256_or_si256(v, _mm256_broadcastsi128_si256(k.bit5));  // ']' to '}'
        __m256i below = _mm256_sub_epi8(v, _mm256_broadcastsi128_si256(k.one));    // NUL to 0xFF
        __m256i hit = _mm256_or_si256(
            _mm256_or_si256(_mm256_cmpeq_epi8(folded, _mm256_broadcastsi128_si256(k.comma)),
                            _mm256_cmpeq_epi8(folded, _mm256_broadcastsi128_si256(k.closing))),
            _mm256_cmpeq_epi8(_mm256_min_epu8(below, _mm256_broadcastsi128_si256(k.controls)), below));
        return bits(hit);
    }
};

using Inline = Sse2;

// The best path this processor runs. __builtin_cpu_init makes sure the
// answer is known even when called from another library's constructor.
inline Path cpu_path()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") ? Path::avx2 : Path::sse2;
}

#else

// Where a path would name a wider one, the build has only the portable path.
using Sse2 = Portable;
using Avx2 = Portable;
using Inline = Portable;
inline Path cpu_path() { return Path::portable; }

#endif

// Whether a and b are one address, compared where the compiler cannot see
// it: told they are equal, it would use whichever it liked after, and b is
// the one that must be used.
inline bool same_address(const char *a, const char *b)
{
#if defined(TARN_SIMD_X86)
    bool same;
    asm("cmp %2, %1" : "=@ccz"(same) : "r"(a), "r"(b));
    return same;
#else
    return a == b;
#endif
}

} // namespace tarn::simd

#endif
