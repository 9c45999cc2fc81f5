// The byte classes of JSON text and the scanners that find where a run of
// them ends, several bytes at a time, on the SIMD layer's masks. Every
// scanner stops at the data's NUL and reads nothing beyond it.
#ifndef TARN_SCAN_SCANNERS_H
#define TARN_SCAN_SCANNERS_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "simd/masks.h"
#include "simd/words.h"
#include "switches.h"

// Runs of up to 32 bytes (nearly every string and indentation) take the
// inline path's 16-byte steps; only a run that outlasts them calls the
// loops compiled once per path (scanners.cpp), whose call and set-up would
// cost more than they save on shorter ones.
namespace tarn::scan {

using Masks = simd::Inline;

// The rest of a long run, out of line, on scan_path(): AVX2 steps where the
// processor has AVX2, then 16-byte steps and bytes.
const char *plain_space_end_long(const char *p, const char *end);
char *scan_string_long(char *p, const char *end);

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
    if (wide_steps()) {
        int steps = 0;
        while (end - p >= Masks::kWidth - 1) {  // a step may take in the NUL
            if (unsigned mask = Masks::quote_stops(p))
                return p + __builtin_ctz(mask);
            p += Masks::kWidth;
            if (++steps == 2)
                return scan_string_long(p, end);
        }
        while (*p != '"' && *p != '\\' && *p != 0)
            ++p;
        return p;
    }
    while (end - p >= 7) {
        uint64_t v = simd::load_word(p);
        if (simd::zero_bytes(v) | simd::bytes_equal(v, '"') | simd::bytes_equal(v, '\\'))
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

// Bit i set when p[i], of the Masks::kWidth bytes at p, is none of space,
// TAB, LF, CR; is no digit.
inline unsigned not_plain_space_mask(const char *p) { return ~Masks::blanks(p) & Masks::kAll; }
inline unsigned not_digit_mask(const char *p) { return ~Masks::digits(p) & Masks::kAll; }

// The first byte at or after p that `keep` refuses. While Masks::kWidth
// bytes lie before `end` (the data's NUL) they are tested at once:
// `refused(q)` has a bit set for each of the bytes at q that `keep`
// refuses. The rest goes byte by byte; `keep` must refuse NUL.
template <typename Refused, typename Keep>
inline const char *scan_run(const char *p, const char *end, Refused refused, Keep keep)
{
    if (wide_steps()) {
        while (end - p >= Masks::kWidth) {
            unsigned other = refused(p);
            if (other)
                return p + __builtin_ctz(other);
            p += Masks::kWidth;
        }
    }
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
    if (wide_steps()) {
        for (int steps = 1; end - p >= Masks::kWidth; ++steps) {
            if (unsigned other = not_plain_space_mask(p))
                return p + __builtin_ctz(other);
            p += Masks::kWidth;
            if (steps == 2)
                return plain_space_end_long(p, end);
        }
        while (plain_space(*p))
            ++p;
        return p;
    }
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
