// Decimal integers: the digit count first, then the digits from the last,
// eight at a time and then two at a time from a table; octal and
// hexadecimal digits by shifting.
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
// The shortest text: the fewest significant digits whose decimal lies
// within the double's rounding interval (the values that read back to it),
// and of those the one nearest to the double, ties to an even last digit.
// They are found with one 64 x 128-bit multiplication per interval bound
// by a power of ten from a table of 128-bit significands rounded up, the
// result rounded to odd, which is exact enough to decide every bound (the
// method of R. Giulietti, "The Schubfach way to render doubles", 2020).
// The digits then go out in plain notation or with an exponent,
// whichever is shorter (plain on a tie), with JSON's shortest exponent
// spelling ("1e300", "1e-7"). Without 128-bit integers std::to_chars does
// the same work.
#include "numbers.h"
#include "power_table.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace tarn::emit {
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

// Exactly eight digits of `value` (below 10^8), in 32-bit arithmetic.
void write_eight_digits(uint32_t value, char *out)
{
    uint32_t high = value / 10000, low = value % 10000;
    std::memcpy(out, digit_pairs + high / 100 * 2, 2);
    std::memcpy(out + 2, digit_pairs + high % 100 * 2, 2);
    std::memcpy(out + 4, digit_pairs + low / 100 * 2, 2);
    std::memcpy(out + 6, digit_pairs + low % 100 * 2, 2);
}

// `count` digits of `value` at out[0..count): eight at a time from the
// last while more than eight remain, then two at a time.
void write_digits(uint64_t value, std::size_t count, char *out)
{
    char *q = out + count;
    while (value >= 100000000) {
        q -= 8;
        write_eight_digits(static_cast<uint32_t>(value % 100000000), q);
        value /= 100000000;
    }
    auto rest = static_cast<uint32_t>(value);
    while (rest >= 100) {
        q -= 2;
        std::memcpy(q, digit_pairs + rest % 100 * 2, 2);
        rest /= 100;
    }
    if (rest >= 10)
        std::memcpy(q - 2, digit_pairs + rest * 2, 2);
    else
        q[-1] = static_cast<char>('0' + rest);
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

// floor(log10(2^e)), floor(log10(3/4 * 2^e)), floor(log2(10^e)) over the
// exponents that doubles need.
constexpr int floor_log10_pow2(int e) { return (e * 315653) >> 20; }
constexpr int floor_log10_three_quarters_pow2(int e) { return (e * 315653 - 131237) >> 20; }
constexpr int floor_log2_pow10(int e) { return (e * 1741647) >> 19; }

// The top 64 bits of g * cp, their lowest bit set when any bit below them is.
uint64_t round_to_odd(Power128 g, uint64_t cp)
{
    uint128 x = static_cast<uint128>(g.low) * cp;
    uint128 y = static_cast<uint128>(g.high) * cp + (x >> 64);
    return static_cast<uint64_t>(y >> 64) | (static_cast<uint64_t>(y) > 1 ? 1 : 0);
}

struct Decimal {
    uint64_t digits;
    int exponent;
};

// The shortest decimal digits * 10^exponent for a positive finite double
// (sign bit clear, not zero); may end in zeros.
Decimal shortest_decimal(uint64_t bits)
{
    uint64_t fraction = bits & ((uint64_t{1} << 52) - 1);
    int biased = static_cast<int>(bits >> 52);
    uint64_t c = fraction;
    int q = -1074;
    if (biased != 0) {
        c |= uint64_t{1} << 52;
        q = biased - 1075;
        // Integers below 2^53 are their own shortest digits.
        if (q <= 0 && q > -53 && (c & ((uint64_t{1} << -q) - 1)) == 0)
            return {c >> -q, 0};
    }
    bool even = (c & 1) == 0;
    bool lower_closer = fraction == 0 && biased > 1;
    uint64_t cbl = 4 * c - 2 + (lower_closer ? 1 : 0);
    uint64_t cb = 4 * c;
    uint64_t cbr = 4 * c + 2;
    int k = lower_closer ? floor_log10_three_quarters_pow2(q) : floor_log10_pow2(q);
    int h = q + floor_log2_pow10(-k) + 1; // 1 to 4
    Power128 g = power_table[-k - power_table_low];
    uint64_t vbl = round_to_odd(g, cbl << h);
    uint64_t vb = round_to_odd(g, cb << h);
    uint64_t vbr = round_to_odd(g, cbr << h);
    uint64_t lower = vbl + (even ? 0 : 1);
    uint64_t upper = vbr - (even ? 0 : 1);
    uint64_t s = vb / 4;
    if (s >= 10) {
        // One digit fewer, when exactly one of its two neighbours is inside.
        uint64_t sp = s / 10;
        bool up_inside = lower <= 40 * sp;
        bool wp_inside = 40 * sp + 40 <= upper;
        if (up_inside != wp_inside)
            return {sp + (wp_inside ? 1 : 0), k + 1};
    }
    bool u_inside = lower <= 4 * s;
    bool w_inside = 4 * s + 4 <= upper;
    if (u_inside != w_inside)
        return {s + (w_inside ? 1 : 0), k};
    uint64_t mid = 4 * s + 2;
    bool round_up = vb > mid || (vb == mid && (s & 1) != 0);
    return {s + (round_up ? 1 : 0), k};
}

// digits * 10^exponent in the shorter of plain and exponent notation.
std::size_t write_shortest(bool negative, uint64_t digits, int exponent, char *out)
{
    while (digits % 10 == 0) {
        digits /= 10;
        ++exponent;
    }
    char *p = out;
    if (negative)
        *p++ = '-';
    auto n = static_cast<int>(decimal_digits(digits));
    int point = n + exponent; // digits before the point, when positive
    int scientific_exponent = point - 1;
    int exponent_length = (scientific_exponent < 0 ? 1 : 0) +
                          (std::abs(scientific_exponent) >= 100  ? 3
                           : std::abs(scientific_exponent) >= 10 ? 2
                                                                 : 1);
    int scientific = n + (n > 1 ? 1 : 0) + 1 + exponent_length;
    int plain = exponent >= 0 ? n + exponent : point > 0 ? n + 1 : 2 - point + n;
    if (plain <= scientific) {
        if (exponent >= 0) {
            write_digits(digits, static_cast<std::size_t>(n), p);
            std::memset(p + n, '0', static_cast<std::size_t>(exponent));
        } else if (point > 0) {
            // The digits before the point move one place to the front, the
            // rest stays: two fixed 16-byte moves instead of a call.
            write_digits(digits, static_cast<std::size_t>(n), p + 1);
            char head[16], tail[16];
            std::memcpy(head, p + 1, 16);
            std::memcpy(tail, p + point + 1, 16);
            std::memcpy(p, head, 16);
            p[point] = '.';
            std::memcpy(p + point + 1, tail, 16);
        } else {
            p[0] = '0';
            p[1] = '.';
            std::memset(p + 2, '0', static_cast<std::size_t>(-point));
            write_digits(digits, static_cast<std::size_t>(n), p + 2 - point);
        }
        return static_cast<std::size_t>(p - out + plain);
    }
    write_digits(digits, static_cast<std::size_t>(n), p + 1);
    p[0] = p[1];
    if (n > 1) {
        p[1] = '.';
        p += n + 1;
    } else {
        p += 1;
    }
    *p++ = 'e';
    if (scientific_exponent < 0)
        *p++ = '-';
    unsigned magnitude = static_cast<unsigned>(std::abs(scientific_exponent));
    if (magnitude >= 100) {
        *p++ = static_cast<char>('0' + magnitude / 100);
        magnitude %= 100;
        std::memcpy(p, digit_pairs + magnitude * 2, 2);
        p += 2;
    } else if (magnitude >= 10) {
        std::memcpy(p, digit_pairs + magnitude * 2, 2);
        p += 2;
    } else {
        *p++ = static_cast<char>('0' + magnitude);
    }
    return static_cast<std::size_t>(p - out);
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

#if !defined(__SIZEOF_INT128__)
// std::to_chars gives shortest texts too, its exponent ("e+300", "e-07")
// trimmed here to "e300" and "e-7". It differs in small ways that keep the
// value: integers of 2^53 and above in plain form come out exact rather
// than rounded to their shortest digits, and its choice of notation counts
// the exponent as it spells it.
std::size_t shortest_by_to_chars(double value, char *out)
{
    std::to_chars_result result = std::to_chars(out, out + number_text_size, value);
    auto length = static_cast<std::size_t>(result.ptr - out);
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
#endif

} // namespace

std::size_t format_decimal(uint64_t magnitude, bool negative, char *out)
{
    char *p = out;
    if (negative)
        *p++ = '-';
    std::size_t digits = decimal_digits(magnitude);
    write_digits(magnitude, digits, p);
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
#if defined(__SIZEOF_INT128__)
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    bool negative = (bits >> 63) != 0;
    bits &= ~(uint64_t{1} << 63);
    if (bits == 0) {
        out[0] = '-';
        out[negative ? 1 : 0] = '0';
        return negative ? 2 : 1;
    }
    Decimal decimal = shortest_decimal(bits);
    return write_shortest(negative, decimal.digits, decimal.exponent, out);
#else
    return shortest_by_to_chars(value, out);
#endif
}

} // namespace tarn::emit
