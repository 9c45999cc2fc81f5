// Number conversions of the reader.
//
// Each conversion reads the grammar of its C-library counterpart (white
// space of the current locale, one optional sign, then the body) straight
// from the NUL-terminated window text, without copying a digit, allocating
// or touching process state. The decimal point is always ".", whatever the
// locale, because the text is JSON.
//
// Integers accumulate their magnitude in 64 bits with an overflow flag; each
// width then saturates or negates that magnitude as its C-library function
// does (the 32-bit ones as with a 32-bit long).
//
// Doubles: the usual JSON number takes the straight path of
// numbers_decimal.h. Otherwise one scan classifies the text, gathers up to
// 19 significant digits and finds the end. Such a mantissa w with a power of ten 10^q is
// exact with one IEEE multiplication or division when w <= 2^53 and
// |q| <= 22; otherwise the product of w and a 128-bit significand of 5^q
// gives the double whenever its bits decide the rounding and the result is
// normal (the method of Eisel and Lemire). What that leaves (longer
// mantissas, possible ties, subnormals, overflow) goes to std::from_chars,
// which rounds correctly at any length but leaves its result unset when
// the value rounds to zero or infinity; the scan's digit counts tell which
// of the two it was.
//
// Hex floats gather their first 64 bits with a sticky bit for the rest and
// round once to nearest even, subnormals included. inf, infinity, nan and
// nan(chars) match in any case; a nan(chars) payload is read as the C
// library here reads it.
#include "numbers/numbers.h"
#include "numbers/numbers_decimal.h"

#include <array>
#include <bit>
#include <cctype>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>
#include <type_traits>

namespace tarn::scan {

namespace {

using decimal::eight_digit_value;
using decimal::is_digit;
using decimal::kSignificandMask;
using decimal::kSmallPowersOfTen;
using decimal::letter_is;
using decimal::read_exponent;

// Digit value of every byte for bases up to 16; kNotDigit for the rest.
constexpr unsigned char kNotDigit = 0xFF;
constexpr std::array<unsigned char, 256> make_digit_values()
{
    std::array<unsigned char, 256> table{};
    for (int c = 0; c < 256; ++c) {
        if (c >= '0' && c <= '9')
            table[c] = static_cast<unsigned char>(c - '0');
        else if (c >= 'a' && c <= 'f')
            table[c] = static_cast<unsigned char>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            table[c] = static_cast<unsigned char>(c - 'A' + 10);
        else
            table[c] = kNotDigit;
    }
    return table;
}
constexpr std::array<unsigned char, 256> kDigitValue = make_digit_values();

inline unsigned digit_value(char c)
{
    return kDigitValue[static_cast<unsigned char>(c)];
}

inline bool is_hex_digit(char c)
{
    return digit_value(c) != kNotDigit;
}

// Leading white space as the current locale defines it. Digits and signs
// are never white space, so the usual number asks the locale nothing.
inline const char *skip_leading_space(const char *p)
{
    while (!is_digit(*p) && std::isspace(static_cast<unsigned char>(*p)))
        ++p;
    return p;
}

inline const char *skip_digits(const char *p)
{
    while (is_digit(*p))
        ++p;
    return p;
}

inline const char *skip_hex_digits(const char *p)
{
    while (is_hex_digit(*p))
        ++p;
    return p;
}

// Appends the run of digits at p to m (modulo 2^64; the caller counts the
// digits) and returns the byte after the run. Eight bytes are looked at a
// time while they all lie at or before `limit`, the last byte that may be
// read. Carries and borrows in the digit test move
// toward later bytes only, so the first byte it flags is exact.
inline const char *gather_digits(const char *p, const char *limit, uint64_t *m)
{
    uint64_t value = *m;
    while (limit - p >= 7) {
        uint64_t v = decimal::load_word(p);
        uint64_t values = v - decimal::kZeros;
        uint64_t other = simd::non_digit_bytes(v, values);
        if (other == 0) {
            value = value * 100000000 + eight_digit_value(values);
            p += 8;
            continue;
        }
        unsigned n = unsigned(std::countr_zero(other)) >> 3;
        if (n != 0)
            value = value * kSmallPowersOfTen[n] + eight_digit_value(values << (64 - 8 * n));
        *m = value;
        return p + n;
    }
    for (; is_digit(*p); ++p)
        value = value * 10 + static_cast<unsigned>(*p - '0');
    *m = value;
    return p;
}

// ---------------------------------------------------------------- integers

struct IntegerText {
    uint64_t magnitude; // saturated at UINT64_MAX when `overflow`
    bool negative;
    bool overflow;
};

template <unsigned Base>
const char *accumulate_digits(const char *p, IntegerText *out)
{
    uint64_t m = 0;
    bool overflow = false;
    for (unsigned d; (d = digit_value(*p)) < Base; ++p)
        overflow |= __builtin_mul_overflow(m, Base, &m) || __builtin_add_overflow(m, d, &m);
    out->magnitude = overflow ? UINT64_MAX : m;
    out->overflow = overflow;
    return p;
}

// Decimal digits: up to 19 cannot overflow and are gathered eight at a
// time; a longer run is read again, digit by digit, to find where it
// overflows.
const char *accumulate_decimal(const char *p, const char *limit, IntegerText *out)
{
    uint64_t m = 0;
    const char *end = gather_digits(p, limit, &m);
    if (end - p <= 19) {
        out->magnitude = m;
        out->overflow = false;
        return end;
    }
    m = 0;
    for (int n = 0; n < 19; ++n, ++p)
        m = m * 10 + static_cast<unsigned>(*p - '0');
    bool overflow = false;
    for (; is_digit(*p); ++p)
        overflow |= __builtin_mul_overflow(m, 10u, &m) ||
                    __builtin_add_overflow(m, static_cast<unsigned>(*p - '0'), &m);
    out->magnitude = overflow ? UINT64_MAX : m;
    out->overflow = overflow;
    return p;
}

// Sign, base detection and magnitude of an integer; returns the end, which
// is `text` when no digit was taken.
inline const char *read_integer(const char *text, const char *limit, IntegerText *out)
{
    const char *p = skip_leading_space(text);
    out->negative = *p == '-';
    if (*p == '-' || *p == '+')
        ++p;
    const char *digits = p;
    const char *end;
    if (*p != '0') {
        end = accumulate_decimal(p, limit, out);
    } else if (!letter_is(p[1], 'x')) {
        end = accumulate_digits<8>(p, out);
    } else if (is_hex_digit(p[2])) {
        end = accumulate_digits<16>(p + 2, out);
    } else {
        // "0x" without a hex digit: only the 0 is a number.
        out->magnitude = 0;
        out->overflow = false;
        return p + 1;
    }
    if (end == digits) {
        out->magnitude = 0;
        out->overflow = false;
        return text;
    }
    return end;
}

// Signed result of a width whose largest value is `max`: the magnitude may
// reach max + 1 for a negative number.
template <typename T>
T saturate_signed(const IntegerText &n)
{
    constexpr uint64_t max = static_cast<uint64_t>(std::numeric_limits<T>::max());
    if (n.negative) {
        if (n.overflow || n.magnitude > max + 1)
            return std::numeric_limits<T>::min();
        return static_cast<T>(0 - n.magnitude); // modular, as from C++20
    }
    if (n.overflow || n.magnitude > max)
        return std::numeric_limits<T>::max();
    return static_cast<T>(n.magnitude);
}

// Unsigned result: an overflowing magnitude saturates, a minus sign negates
// in the width's own arithmetic.
template <typename T>
T saturate_unsigned(const IntegerText &n)
{
    constexpr uint64_t max = std::numeric_limits<T>::max();
    if (n.overflow || n.magnitude > max)
        return std::numeric_limits<T>::max();
    T value = static_cast<T>(n.magnitude);
    return n.negative ? static_cast<T>(0 - value) : value;
}

// ----------------------------------------------------------------- doubles

constexpr uint64_t kQuietNaN = 0x7FF8000000000000;
constexpr uint64_t kNaNPayloadMask = (uint64_t{1} << 51) - 1;

// (m + a sticky fraction below its last bit) * 2^exp, correctly rounded to
// nearest even; m is nonzero.
double compose_binary(uint64_t m, int64_t exp, bool sticky)
{
    int lead = std::countl_zero(m);
    m <<= lead;
    int64_t top = exp - lead + 63; // the value lies in [2^top, 2^(top+1))
    if (top > 1023)
        return HUGE_VAL;
    uint64_t biased = 0;
    int64_t dropped = 11; // bits of m below the 53 a normal keeps
    if (top >= -1022)
        biased = static_cast<uint64_t>(top + 1023);
    else
        dropped += -1022 - top;
    if (dropped > 64)
        return 0.0; // below half the smallest subnormal
    uint64_t kept = dropped == 64 ? 0 : m >> dropped;
    uint64_t rest = dropped == 64 ? m : m << (64 - dropped);
    constexpr uint64_t half = uint64_t{1} << 63;
    bool round_up = rest > half || (rest == half && (sticky || (kept & 1)));
    // A carry out of the significand moves into the exponent field, up to
    // the bits of infinity, as it should.
    uint64_t bits = biased == 0 ? kept : (biased << 52) + (kept & kSignificandMask);
    return std::bit_cast<double>(bits + round_up);
}

// Hex float magnitude after the sign; `p` is on the "0" of "0x".
const char *read_hex_float(const char *p, double *value)
{
    const char *q = p + 2;
    if (!is_hex_digit(*q) && !(*q == '.' && is_hex_digit(q[1]))) {
        *value = 0.0; // "0x" without hex digits: only the 0 is a number
        return p + 1;
    }
    uint64_t m = 0;
    int64_t exp = 0;
    bool sticky = false;
    bool fraction = false;
    for (;; ++q) {
        unsigned d = digit_value(*q);
        if (d == kNotDigit) {
            if (*q != '.' || fraction)
                break;
            fraction = true;
            continue;
        }
        if (m >> 60 == 0) { // room for four more bits
            m = m << 4 | d;
            exp -= fraction ? 4 : 0;
        } else {
            sticky |= d != 0;
            exp += fraction ? 0 : 4;
        }
    }
    int64_t written = 0;
    q = read_exponent(q, 'p', &written);
    *value = m == 0 ? 0.0 : compose_binary(m, exp + written, sticky);
    return q;
}

// Decimal magnitude after the sign; `p` is on a digit, or on a "." that a
// digit follows.
const char *read_decimal(const char *p, const char *limit, double *value)
{
    const char *start = p;
    while (*p == '0')
        ++p;
    const char *first = p;
    uint64_t m = 0; // exact while there are at most 19 significant digits
    p = gather_digits(p, limit, &m);
    int64_t int_digits = p - first; // from the first nonzero one
    int64_t significant = int_digits;
    int64_t fraction_digits = 0;
    int64_t fraction_zeros = 0; // leading zeros after the point of a number below 1
    if (*p == '.') {
        const char *fraction = ++p;
        if (int_digits == 0)
            while (*p == '0')
                ++p;
        const char *sig = p;
        p = gather_digits(p, limit, &m);
        fraction_digits = p - fraction;
        fraction_zeros = sig - fraction;
        significant += p - sig;
    }
    int64_t written = 0;
    p = read_exponent(p, 'e', &written);
    if (significant == 0) {
        *value = 0.0;
        return p;
    }
    int64_t exp10 = written - fraction_digits;
    if (significant <= 19 && decimal::scale_mantissa(m, exp10, value))
        return p;
    double d = 0.0;
    std::from_chars_result r = std::from_chars(start, p, d);
    if (r.ec == std::errc::result_out_of_range) {
        // The value lies in [10^(order-1), 10^order); out of range it is
        // either far above 1 or far below it.
        int64_t order = written + (int_digits != 0 ? int_digits : -fraction_zeros);
        d = order > 0 ? HUGE_VAL : 0.0;
    }
    *value = d;
    return p;
}

// inf, infinity, nan, nan(chars) in any case after the sign; null when the
// text is none of them.
const char *read_special(const char *p, double *value)
{
    if (letter_is(p[0], 'i') && letter_is(p[1], 'n') && letter_is(p[2], 'f')) {
        *value = HUGE_VAL;
        const char *rest = p + 3;
        const char *tail = "inity";
        int i = 0;
        while (i < 5 && letter_is(rest[i], tail[i]))
            ++i;
        return i == 5 ? rest + 5 : rest;
    }
    if (letter_is(p[0], 'n') && letter_is(p[1], 'a') && letter_is(p[2], 'n')) {
        *value = std::bit_cast<double>(kQuietNaN);
        p += 3;
        if (*p != '(')
            return p;
        const char *chars = p + 1;
        const char *q = chars;
        while (is_digit(*q) || static_cast<unsigned char>((*q | 0x20) - 'a') < 26 || *q == '_')
            ++q;
        if (*q != ')')
            return p;
        // The chars set the payload when they are one integer of base 0.
        const char *number_end;
        uint64_t payload = convert_integer<uint64_t>(chars, &number_end, q);
        if (number_end == q)
            *value = std::bit_cast<double>(kQuietNaN | (payload & kNaNPayloadMask));
        return q + 1;
    }
    return nullptr;
}

} // namespace

template <typename T>
T convert_integer(const char *text, const char **end, const char *limit)
{
    IntegerText n;
    *end = read_integer(text, limit, &n);
    if constexpr (std::is_signed_v<T>)
        return saturate_signed<T>(n);
    else
        return saturate_unsigned<T>(n);
}

template int32_t convert_integer<int32_t>(const char *, const char **, const char *);
template uint32_t convert_integer<uint32_t>(const char *, const char **, const char *);
template int64_t convert_integer<int64_t>(const char *, const char **, const char *);
template uint64_t convert_integer<uint64_t>(const char *, const char **, const char *);

double convert_double(const char *text, const char **end, const char *limit)
{
    // The usual JSON number, with or without its minus sign.
    double plain;
    bool minus = *text == '-';
    if (const char *stop = decimal::plain_decimal(text + minus, limit, &plain)) {
        *end = stop;
        return minus ? -plain : plain;
    }
    const char *p = skip_leading_space(text);
    bool negative = *p == '-';
    if (*p == '-' || *p == '+')
        ++p;
    double magnitude;
    const char *stop;
    if (is_digit(*p) || (*p == '.' && is_digit(p[1]))) {
        if (p[0] == '0' && letter_is(p[1], 'x'))
            stop = read_hex_float(p, &magnitude);
        else
            stop = read_decimal(p, limit, &magnitude);
    } else {
        stop = read_special(p, &magnitude);
        if (stop == nullptr) {
            *end = text;
            return 0.0;
        }
    }
    *end = stop;
    return negative ? -magnitude : magnitude;
}

const char *double_end(const char *text)
{
    const char *p = skip_leading_space(text);
    if (*p == '-' || *p == '+')
        ++p;
    if (is_digit(*p)) {
        if (p[0] == '0' && letter_is(p[1], 'x')) {
            const char *q = p + 2;
            if (!is_hex_digit(*q) && !(*q == '.' && is_hex_digit(q[1])))
                return p + 1;
            q = skip_hex_digits(q);
            if (*q == '.')
                q = skip_hex_digits(q + 1);
            int64_t unused;
            return read_exponent(q, 'p', &unused);
        }
        p = skip_digits(p + 1);
        if (*p == '.')
            p = skip_digits(p + 1);
    } else if (*p == '.' && is_digit(p[1])) {
        p = skip_digits(p + 2);
    } else {
        double unused;
        const char *stop = read_special(p, &unused);
        return stop != nullptr ? stop : text;
    }
    // Exponent: a marker, an optional sign and at least one digit.
    if (letter_is(*p, 'e')) {
        const char *q = p + 1;
        if (*q == '-' || *q == '+')
            ++q;
        if (is_digit(*q))
            return skip_digits(q + 1);
    }
    return p;
}

} // namespace tarn::scan
