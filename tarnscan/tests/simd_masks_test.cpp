// The SIMD layer's masks against the byte classes they stand for: every
// byte value at every position of a mask, on each path this build and
// processor have.
#include "simd/masks.h"
#include "simd/words.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using tarn::simd::Path;

struct Class {
    const char *name;
    bool (*is)(unsigned char);
};

[[maybe_unused]] const Class kClasses[] = {  // unused where the build has no masks
    {"blanks", [](unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }},
    {"spaces", [](unsigned char c) { return c == ' '; }},
    {"digits", [](unsigned char c) { return c >= '0' && c <= '9'; }},
    {"minuses", [](unsigned char c) { return c == '-'; }},
    {"nuls", [](unsigned char c) { return c == 0; }},
    {"quote_stops", [](unsigned char c) { return c == '"' || c == '\\' || c == 0; }},
    {"text_stops", [](unsigned char c) { return c == '"' || c == '\\' || c < 0x20 || c >= 0x80; }},
};

// The mask of class `k` over `width` bytes at p, by path P.
template <class P>
unsigned mask_of(int k, const char *p)
{
    switch (k) {
    case 0: return P::blanks(p);
    case 1: return P::spaces(p);
    case 2: return P::digits(p);
    case 3: return P::minuses(p);
    case 4: return P::nuls(p);
    case 5: return P::quote_stops(p);
    default: return P::text_stops(p);
    }
}

template <class P>
uint64_t mask64_of(int k, const char *p)
{
    switch (k) {
    case 1: return P::spaces64(p);
    case 2: return P::digits64(p);
    case 3: return P::minuses64(p);
    case 6: return P::text_stops64(p);
    default: return 0;
    }
}

template <class P>
void check_path()
{
    constexpr int width = int(P::kWidth);
    for (int k = 0; k < int(sizeof kClasses / sizeof kClasses[0]); ++k) {
        SCOPED_TRACE(kClasses[k].name);
        // Each byte value at each position, among bytes of the other kind.
        for (int byte = 0; byte < 256; ++byte) {
            for (int at = 0; at < 64; ++at) {
                bool in = kClasses[k].is(static_cast<unsigned char>(byte));
                char text[64];
                for (int i = 0; i < 64; ++i) {
                    unsigned char filler = kClasses[k].is('a') ? ' ' : 'a';
                    text[i] = char(i == at ? byte : (i * 7) % 3 == 0 && !in ? byte : filler);
                }
                uint64_t want = 0;
                for (int i = 0; i < 64; ++i)
                    want |= uint64_t(kClasses[k].is(static_cast<unsigned char>(text[i]))) << i;
                for (int from = 0; from + width <= 64; from += width) {
                    uint64_t part = want >> from & ((uint64_t(1) << width) - 1);
                    ASSERT_EQ(mask_of<P>(k, text + from), part) << "byte " << byte << " at " << at;
                }
                if (k == 1 || k == 2 || k == 3 || k == 6) {
                    ASSERT_EQ(mask64_of<P>(k, text), want) << "64 bytes, byte " << byte << " at " << at;
                }
            }
        }
    }
}

TEST(SimdMasks, EveryPathMatchesTheByteClasses)
{
    if constexpr (tarn::simd::Sse2::kWidth == 0) {
        GTEST_SKIP() << "built without SIMD: the portable path has no masks";
    } else {
        check_path<tarn::simd::Sse2>();
        if (tarn::simd::cpu_path() != Path::avx2)
            GTEST_SKIP() << "no AVX2 on this CPU";
        check_path<tarn::simd::Avx2>();
    }
}

TEST(SimdMasks, WordsFindTheFirstZeroOrEqualByte)
{
    for (int at = 0; at < 8; ++at) {
        for (int byte : {0, int('"'), int('\\'), 0x80, 0xFF}) {
            unsigned char b[8];
            std::memset(b, 'a', 8);
            b[at] = static_cast<unsigned char>(byte);
            uint64_t w = tarn::simd::load_word(b);
            uint64_t zero = tarn::simd::zero_bytes(w);
            uint64_t quote = tarn::simd::bytes_equal(w, '"');
            EXPECT_EQ(zero != 0, byte == 0);
            EXPECT_EQ(quote != 0, byte == '"');
            // The lowest bit set is the first such byte's high bit.
            if (zero) {
                EXPECT_EQ(__builtin_ctzll(zero), 8 * at + 7);
            }
            if (quote) {
                EXPECT_EQ(__builtin_ctzll(quote), 8 * at + 7);
            }
        }
    }
}

} // namespace
