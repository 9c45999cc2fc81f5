// The decimal conversion's straight path, shared by convert_double and the
// reader's TSCDouble, which inlines it.
//
// plain_decimal takes the form nearly every JSON number has: a digit 1-9
// and more digits, an optional point and digits, at most 19 in all, then an
// optional exponent, starting at least kPlainReach bytes before the last
// readable byte. It gathers the digits eight at a time straight into the
// mantissa w, with no loop over bytes and no test of the end of data, and
// converts w * 10^q in one IEEE operation or one 128-bit product. Anything
// else (a leading "0." or sign, white space, hex, longer runs, ties,
// subnormals, overflow, text near the limit) returns null, and the caller
// takes the general path (numbers.cpp), which gathers the same w and q from
// the same text and ends in the same two steps: both give one value and
// one end. "0" on its own (then a byte no conversion takes after it) is
// taken here as well.
#ifndef TARN_SCAN_NUMBERS_DECIMAL_H
#define TARN_SCAN_NUMBERS_DECIMAL_H

#include "numbers/numbers_powers.h"
#include "simd/words.h"
#include "switches.h"

#include <array>
#include <bit>
#include <cfloat>
#include <cstdint>
#include <cstring>
#include <limits>

namespace tarn::scan::decimal {

static_assert(std::numeric_limits<double>::is_iec559, "doubles must be IEEE binary64");

// One multiplication or division is correctly rounded only when the
// compiler does not evaluate in a wider format.
constexpr bool kSingleOperationExact = FLT_EVAL_METHOD == 0;

constexpr uint64_t kSignificandMask = (uint64_t{1} << 52) - 1;

// Every power of ten that a double holds exactly.
constexpr std::array<double, 23> kExactPowersOfTen = {
    1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
    1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

constexpr std::array<uint64_t, 9> kSmallPowersOfTen = {1,      10,      100,      1000,     10000,
                                                       100000, 1000000, 10000000, 100000000};

// Decimal exponents are gathered up to this bound and then only scanned;
// beyond it every nonzero mantissa of any realistic length has long since
// overflowed or underflowed.
constexpr int64_t kExponentCap = 1000000000000000;

// plain_decimal reads the bytes from p to p + kPlainReach, no further: three
// words of integer digits (to p + 23), or at most 19 digits, a point and
// three words of fraction digits (to p + 20 + 23). Only an exponent's
// digits are read one by one, up to the first byte that is none.
constexpr int64_t kPlainReach = 43;


constexpr uint64_t kZeros = simd::kOnes * '0';  // '0' in every byte
using simd::kHighs;

inline bool is_digit(char c) { return static_cast<unsigned char>(c - '0') < 10; }

// ASCII letter test that ignores case; `lower` is a lower-case letter.
inline bool letter_is(char c, char lower) { return (c | 0x20) == lower; }

using simd::load_word;

// The high bit of every byte of `word` that is no digit; `values` is
// word - kZeros.
using simd::non_digit_bytes;

// Eight digit values, the first in the lowest byte, as one number: pairs
// in every other byte, fours in every other 16 bits, then all eight, each
// step one multiplication that adds a lane, scaled, to the one below it.
inline uint64_t eight_digit_value(uint64_t v)
{
    v = (v * (1 + (10 << 8))) >> 8;
    v = ((v & 0x00FF00FF00FF00FF) * (1 + (100 << 16))) >> 16;
    return ((v & 0x0000FFFF0000FFFF) * (1 + (uint64_t{10000} << 32))) >> 32;
}

// The value of the digits before the first byte flagged in `other`
// (non_digits of the word whose digit values are `values`), 0 to 8 of them:
// they are shifted to the top of the word, by 64 bits (to nothing) for none.
inline uint64_t leading_digits_value(uint64_t values, uint64_t other)
{
    unsigned flagged = unsigned(std::countr_zero(other)); // 8n + 7 for n digits
    return eight_digit_value((values << 8) << (flagged ^ 63));
}

// Appends the run of digits at p, up to 8 * Words of them, to *m (modulo
// 2^64) and returns its length; 8 * Words when it may go on. Reads the
// Words words at p whatever they hold.
template <int Words>
[[gnu::always_inline]] inline unsigned digit_run(const char *p, uint64_t *m)
{
    uint64_t value = *m;
    for (int k = 0; k < Words; ++k) {
        uint64_t word = load_word(p + 8 * k);
        uint64_t values = word - kZeros;
        uint64_t other = non_digit_bytes(word, values);
        if (other != 0) {
            unsigned n = unsigned(std::countr_zero(other)) >> 3;
            *m = value * kSmallPowersOfTen[n] + leading_digits_value(values, other);
            return 8 * unsigned(k) + n;
        }
        value = value * 100000000 + eight_digit_value(values);
    }
    *m = value;
    return 8 * Words;
}

// Exponent after `p` when it starts with `marker` ('e' or 'p', any case),
// an optional sign and at least one digit; otherwise `p` is the end and the
// exponent stays 0. All digits are taken, the value saturates.
[[gnu::always_inline]] inline const char *read_exponent(const char *p, char marker, int64_t *exponent)
{
    if (!letter_is(*p, marker))
        return p;
    const char *q = p + 1;
    bool negative = *q == '-';
    if (*q == '-' || *q == '+')
        ++q;
    if (!is_digit(*q))
        return p;
    int64_t e = 0;
    for (; is_digit(*q); ++q)
        if (e < kExponentCap)
            e = e * 10 + (*q - '0');
    *exponent = negative ? -e : e;
    return q;
}

// w * 10^q for a nonzero w of at most 19 digits, when the 128-bit product
// decides the rounding and the result is a normal double; false otherwise
// (the method of Eisel and Lemire).
[[gnu::always_inline]] inline bool multiply_by_power_of_ten(uint64_t w, int64_t q, double *value)
{
    if (q < kSmallestPowerOfFive || q > kLargestPowerOfFive)
        return false;
    __extension__ typedef unsigned __int128 u128;
    const PowerOfFive &five = kPowersOfFive[q - kSmallestPowerOfFive];
    int lead = __builtin_clzll(w); // w is not 0
    w <<= lead;
    u128 product = static_cast<u128>(w) * five.high;
    uint64_t high = static_cast<uint64_t>(product >> 64);
    uint64_t low = static_cast<uint64_t>(product);
    // 54 bits are kept (53 and a rounding bit); when the 9 below them are
    // all ones, the truncated low part of the power may still carry in.
    if ((high & 0x1FF) == 0x1FF) {
        uint64_t carry = static_cast<uint64_t>(static_cast<u128>(w) * five.low >> 64);
        low += carry;
        high += low < carry;
        if (low == UINT64_MAX)
            return false;
    }
    int upper = static_cast<int>(high >> 63);
    int shift = upper + 9;
    uint64_t mantissa = high >> shift;
    // A rounding bit with nothing below it in the product may be a tie.
    // The rounding bit is a coin toss and the low half is almost never 0
    // or 1, so that is tested first.
    if (low <= 1 && (mantissa & 1) != 0 && (high & ((uint64_t{1} << shift) - 1)) == 0)
        return false;
    // floor(q * log2(10)) + the product's own scale, biased.
    int64_t biased = ((217706 * q) >> 16) + 63 + upper - lead + 1023;
    if (biased <= 0)
        return false;
    mantissa = (mantissa + (mantissa & 1)) >> 1;
    // Rounding may carry into a new bit: shifted out again, without a branch.
    uint64_t carried = mantissa >> 53;
    mantissa >>= carried;
    biased += int64_t(carried);
    if (biased >= 0x7FF)
        return false;
    uint64_t bits = static_cast<uint64_t>(biased) << 52 | (mantissa & kSignificandMask);
    *value = std::bit_cast<double>(bits);
    return true;
}

// w * 10^q for a nonzero w of at most 19 digits: one IEEE operation when w
// and 10^|q| are exact doubles, else the 128-bit product; false when
// neither decides the value.
[[gnu::always_inline]] inline bool scale_mantissa(uint64_t w, int64_t q, double *value)
{
    if (kSingleOperationExact && w <= uint64_t{1} << 53 && q >= -22 && q <= 22) {
        double d = static_cast<double>(w);
        *value = q < 0 ? d / kExactPowersOfTen[-q] : d * kExactPowersOfTen[q];
        return true;
    }
    return multiply_by_power_of_ten(w, q, value);
}

// The magnitude at p in the plain form described above, and its end; null
// for any other text, or when fewer than kPlainReach bytes follow p before
// `limit`, the last byte that may be read.
[[gnu::always_inline]] inline const char *plain_decimal(const char *p, const char *limit,
                                                        double *value)
{
    if (!straight_path_on() || limit - p < kPlainReach)
        return nullptr;
    if (p[0] == '0') {
        char c = p[1];
        if (is_digit(c) || c == '.' || letter_is(c, 'x') || letter_is(c, 'e'))
            return nullptr;
        *value = 0.0;
        return p + 1;
    }
    // The integer digits: the first word, then up to two more.
    uint64_t word = load_word(p);
    uint64_t values = word - kZeros;
    uint64_t other = non_digit_bytes(word, values);
    uint64_t m;
    unsigned significant;
    if (other != 0) {
        significant = unsigned(std::countr_zero(other)) >> 3;
        if (significant == 0)
            return nullptr; // no digit
        m = leading_digits_value(values, other);
    } else {
        m = eight_digit_value(values);
        significant = 8 + digit_run<2>(p + 8, &m);
        if (significant > 19)
            return nullptr;
    }
    const char *q = p + significant;
    int64_t exp10 = 0;
    if (*q == '.') {
        // The fraction's digits, appended the same way; none is fine.
        const char *fraction = q + 1;
        word = load_word(fraction);
        values = word - kZeros;
        other = non_digit_bytes(word, values);
        unsigned digits;
        if (other != 0) {
            digits = unsigned(std::countr_zero(other)) >> 3;
            m = m * kSmallPowersOfTen[digits] + leading_digits_value(values, other);
        } else {
            m = m * 100000000 + eight_digit_value(values);
            digits = 8 + digit_run<2>(fraction + 8, &m);
        }
        significant += digits;
        if (significant > 19)
            return nullptr;
        exp10 = -int64_t(digits);
        q = fraction + digits;
    }
    if (letter_is(*q, 'e')) {
        int64_t written = 0;
        q = read_exponent(q, 'e', &written);
        exp10 += written;
    }
    if (!scale_mantissa(m, exp10, value))
        return nullptr;
    return q;
}

} // namespace tarn::scan::decimal

#endif
