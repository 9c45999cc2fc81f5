// Integer text is produced two decimal digits at a time from a table, from
// the end of a scratch area; octal and hexadecimal digits by shifting.
// Doubles go through std::to_chars with the scientific format and six
// fraction digits, which rounds the exact binary value to nearest with ties
// to even as printf's "%e" does in the default rounding mode, and which
// never consults the locale: the point is always ".". Infinities and NaNs
// come out as printf writes them ("inf", "-inf", "nan", "-nan").
#include "numbers.h"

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

} // namespace

std::size_t format_decimal(uint64_t magnitude, bool negative, char *out)
{
    char scratch[24];
    char *p = scratch + sizeof scratch;
    while (magnitude >= 100) {
        unsigned pair = static_cast<unsigned>(magnitude % 100) * 2;
        magnitude /= 100;
        p -= 2;
        std::memcpy(p, digit_pairs + pair, 2);
    }
    if (magnitude >= 10) {
        p -= 2;
        std::memcpy(p, digit_pairs + magnitude * 2, 2);
    } else {
        *--p = static_cast<char>('0' + magnitude);
    }
    if (negative)
        *--p = '-';
    std::size_t length = static_cast<std::size_t>(scratch + sizeof scratch - p);
    std::memcpy(out, p, length);
    return length;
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

} // namespace tarnemit
