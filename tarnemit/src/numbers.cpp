// Decimal integers: the digit count first, then two digits at a time from a
// table, from the last; octal and hexadecimal digits by shifting.
//
// A double's "%e" text is its exact binary value rounded to seven
// significant digits, ties to even (printf in the default rounding mode).
// For the values met in practice, roughly 1e-16 to 1e38, the value m * 2^e
// is scaled to the seven digits in 128-bit integer arithmetic that keeps
// the remainder, so the rounding is decided exactly; everything else goes
// through std::to_chars with the scientific format and six fraction digits,
// which is exact too, only slower. Neither consults the locale: the point is
// always ".". Infinities and NaNs come out as printf writes them ("inf",
// "-inf", "nan", "-nan").
//
// The shortest text comes from std::to_chars without a format, which gives
// the fewest digits that read back to the same value, in fixed or
// scientific notation, whichever is shorter. Its exponent, "e+300" or
// "e-07", is then trimmed to JSON's shortest spelling, "e300" or "e-7".
#include "numbers.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>

namespace tarnemit {
namespace {

constexpr char digit_pairs[201] =
    "00010203040506070809"
    "10111213141516171819"
    "20212223242526272829"
    "30313233343536373839"
    "40414243444546474849"
    "50515253545556575859"
    "60616263646566676869"
    "70717273747576777879"
    "80818283848586878889"
    "90919293949596979899";

constexpr char hex_digits[] = "0123456789abcdef";

// Number of decimal digits of `value`, 1 to 20.
std::size_t decimal_digits(uint64_t value)
{
    static constexpr uint64_t powers[20] = {1u, 10u, 100u, 1000u, 10000u, 100000u, 1000000u,
                                            10000000u, 100000000u, 1000000000u, 10000000000u,
                                            100000000000u, 1000000000000u, 10000000000000u,
                                            100000000000000u, 1000000000000000u,
                                            10000000000000000u, 100000000000000000u,
                                            1000000000000000000u, 10000000000000000000u};
    // bit_width * log10(2), then one up when the value reaches that power.
    auto estimate = static_cast<std::size_t>(std::bit_width(value | 1) * 1233 >> 12);
    return estimate + ((value | 1) >= powers[estimate] ? 1 : 0);
}

#if defined(__SIZEOF_INT128__)
__extension__ typedef unsigned __int128 uint128;

constexpr uint64_t seven_digits = 10000000;

constexpr uint128 power_of_ten(int n)
{
    uint128 power = 1;
    while (n-- > 0)
        power *= 10;
    return power;
}

// 10^0 .. 10^38, the powers that fit in 128 bits.
constexpr auto powers_of_ten = [] {
    struct Table {
        uint128 value[39];
    } table{};
    for (int n = 0; n <= 38; ++n)
        table.value[n] = power_of_ten(n);
    return table;
}();

// m * 2^e * 10^p as an integer part and the sign of (fraction - 1/2), when
// exact 128-bit arithmetic can tell; false otherwise.
struct Scaled {
    uint64_t digits;
    int half;   // fraction against 1/2: -1 below, 0 equal, 1 above
    bool exact; // fraction 0
};

void set_fraction(uint128 remainder, uint128 divisor, Scaled *out)
{
    uint128 twice = remainder * 2; // remainder < divisor <= 2^127
    out->half = twice < divisor ? -1 : twice == divisor ? 0 : 1;
    out->exact = remainder == 0;
}

bool scale(uint64_t m, int e, int p, Scaled *out)
{
    uint128 quotient;
    if (e >= 0) {
        // An integer of at most 128 bits, divided by a power of ten.
        if (e > 74 || p > 0 || -p > 38)
            return false;
        uint128 value = static_cast<uint128>(m) << e;
        uint128 divisor = powers_of_ten.value[-p];
        quotient = value / divisor;
        set_fraction(value % divisor, divisor, out);
    } else if (p >= 0) {
        // m * 10^p over 2^-e: a shift, the remainder in the low bits.
        int shift = -e;
        if (p > 22 || shift > 127)
            return false;
        uint128 value = static_cast<uint128>(m) * powers_of_ten.value[p];
        quotient = value >> shift;
        set_fraction(value & ((static_cast<uint128>(1) << shift) - 1),
                     static_cast<uint128>(1) << shift, out);
    } else {
        // m over 2^-e * 10^-p, both small.
        int shift = -e;
        if (-p > 9 || shift > 30)
            return false;
        uint64_t divisor = static_cast<uint64_t>(powers_of_ten.value[-p]) << shift;
        quotient = m / divisor;
        set_fraction(m % divisor, divisor, out);
    }
    if ((quotient >> 64) != 0)
        return false;
    out->digits = static_cast<uint64_t>(quotient);
    return true;
}

// Seven digits and a decimal exponent for a positive normal double, or
// false to leave it to the exact general path.
bool seven_significant(uint64_t bits, uint64_t *digits, int *exponent)
{
    int biased = static_cast<int>(bits >> 52);
    uint64_t m = (bits & ((uint64_t{1} << 52) - 1)) | (uint64_t{1} << 52);
    int e = biased - 1075;
    // About floor(log10(2^(e + 52))): floor(log10(value)) or one less, so
    // the scaled value has seven or eight digits before the point (any
    // other count is left to the general path).
    int k = ((e + 52) * 78913) >> 18;
    Scaled scaled;
    if (!scale(m, e, 6 - k, &scaled))
        return false;
    if (scaled.digits >= seven_digits) {
        // Eight digits: drop the last, which with the fraction behind it
        // decides the rounding.
        uint64_t last = scaled.digits % 10;
        scaled.digits /= 10;
        scaled.half = last < 5 ? -1 : last > 5 || !scaled.exact ? 1 : 0;
        ++k;
    }
    if (scaled.digits < seven_digits / 10 || scaled.digits >= seven_digits)
        return false;
    uint64_t rounded = scaled.digits;
    if (scaled.half > 0 || (scaled.half == 0 && (rounded & 1) != 0))
        ++rounded;
    if (rounded == seven_digits) {
        rounded /= 10;
        ++k;
    }
    *digits = rounded;
    *exponent = k;
    return true;
}
#endif

// d.dddddde+XX from seven digits and the exponent.
std::size_t write_scientific(bool negative, uint64_t digits, int exponent, char *out)
{
    char *p = out;
    if (negative)
        *p++ = '-';
    auto fraction = static_cast<unsigned>(digits % 1000000);
    *p++ = static_cast<char>('0' + digits / 1000000);
    *p++ = '.';
    std::memcpy(p, digit_pairs + fraction / 10000 * 2, 2);
    std::memcpy(p + 2, digit_pairs + fraction / 100 % 100 * 2, 2);
    std::memcpy(p + 4, digit_pairs + fraction % 100 * 2, 2);
    p += 6;
    *p++ = 'e';
    *p++ = exponent < 0 ? '-' : '+';
    unsigned magnitude = static_cast<unsigned>(exponent < 0 ? -exponent : exponent);
    if (magnitude >= 100) {
        *p++ = static_cast<char>('0' + magnitude / 100);
        magnitude %= 100;
    }
    std::memcpy(p, digit_pairs + magnitude * 2, 2);
    p += 2;
    return static_cast<std::size_t>(p - out);
}

} // namespace

std::size_t format_decimal(uint64_t magnitude, bool negative, char *out)
{
    char *p = out;
    if (negative)
        *p++ = '-';
    std::size_t digits = decimal_digits(magnitude);
    char *q = p + digits;
    while (magnitude >= 100) {
        q -= 2;
        std::memcpy(q, digit_pairs + magnitude % 100 * 2, 2);
        magnitude /= 100;
    }
    if (magnitude >= 10)
        std::memcpy(q - 2, digit_pairs + magnitude * 2, 2);
    else
        q[-1] = static_cast<char>('0' + magnitude);
    return static_cast<std::size_t>(p - out) + digits;
}

std::size_t format_octal(uint64_t value, char *out)
{
    // "0%lo" of 0 is "00": the prefix, then the one digit.
    char scratch[24];
    char *p = scratch + sizeof scratch;
    do {
        *--p = static_cast<char>('0' + (value & 7));
        value >>= 3;
    } while (value != 0);
    *--p = '0';
    std::size_t length = static_cast<std::size_t>(scratch + sizeof scratch - p);
    std::memcpy(out, p, length);
    return length;
}

std::size_t format_hex(uint64_t value, int digits, char *out)
{
    out[0] = '0';
    out[1] = 'x';
    for (int i = digits; i > 0; --i) {
        out[1 + i] = hex_digits[value & 15];
        value >>= 4;
    }
    return static_cast<std::size_t>(digits) + 2;
}

std::size_t format_double(double value, char *out)
{
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    bool negative = (bits >> 63) != 0;
    bits &= ~(uint64_t{1} << 63);
    if (bits == 0)
        return write_scientific(negative, 0, 0, out);
#if defined(__SIZEOF_INT128__)
    uint64_t digits;
    int exponent;
    if ((bits >> 52) != 0 && (bits >> 52) != 0x7FF && seven_significant(bits, &digits, &exponent))
        return write_scientific(negative, digits, exponent, out);
#endif
    if (std::isnan(value)) {
        const char *text = std::signbit(value) ? "-nan" : "nan";
        std::size_t length = std::strlen(text);
        std::memcpy(out, text, length);
        return length;
    }
    std::to_chars_result result =
        std::to_chars(out, out + number_text_size, value, std::chars_format::scientific, 6);
    return static_cast<std::size_t>(result.ptr - out);
}

std::size_t format_shortest(double value, char *out)
{
    std::to_chars_result result = std::to_chars(out, out + number_text_size, value);
    auto length = static_cast<std::size_t>(result.ptr - out);
    // The exponent, when there is one, is among the last five bytes.
    std::size_t e = length;
    for (std::size_t i = length; i-- > 0 && length - i <= 5;) {
        if (out[i] == 'e') {
            e = i;
            break;
        }
    }
    if (e == length)
        return length;
    std::size_t from = e + 1, to = e + 1;
    if (out[from] == '+')
        ++from;
    else if (out[from] == '-')
        ++from, ++to;
    while (out[from] == '0' && from + 1 < length)
        ++from;
    if (from != to)
        std::memmove(out + to, out + from, length - from);
    return length - (from - to);
}

} // namespace tarnemit
