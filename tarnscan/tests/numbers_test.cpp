// The reader's number conversions against the C library: a table of chosen
// cases with their expected values and end positions, then many generated
// numbers whose results and end positions must equal those of strtod,
// strtoll and strtoull (the 32-bit readings derived from the 64-bit
// magnitude) while errno stays untouched, and a check that a comma-decimal
// locale leaves "." the decimal point. Hex floats take their expected value
// from an exact decimal twin read by std::from_chars, since the C library
// here misrounds some subnormals given with all their digits.
#include "numbers/numbers.h"
#include "numbers/numbers_decimal.h"

#include <gtest/gtest.h>

#include <bit>
#include <cctype>
#include <charconv>
#include <cerrno>
#include <cfloat>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using tarn::scan::convert_double;
using tarn::scan::convert_integer;
using tarn::scan::double_end;

// Readable form of a text with its control bytes escaped.
std::string shown(const std::string &text)
{
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    if (out.size() > 200)
        out = out.substr(0, 160) + "...(" + std::to_string(text.size()) + " bytes)";
    return out + "\"";
}

std::string bits_of(double d)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%a (0x%016llX)", d,
                  static_cast<unsigned long long>(std::bit_cast<uint64_t>(d)));
    return buf;
}

// Bit for bit; any two NaNs of the same sign match where the C library's
// NaN payloads may differ from ours.
bool same_double(double a, double b)
{
#ifndef __GLIBC__
    if (std::isnan(a) && std::isnan(b))
        return std::signbit(a) == std::signbit(b);
#endif
    return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b);
}

// ------------------------------------------------------- C-library answers

template <typename T>
struct Reading {
    T value;
    long offset; // end position relative to the text
};

Reading<double> c_double(const char *s)
{
    char *e;
    double v = std::strtod(s, &e);
    return {v, e - s};
}

Reading<int64_t> c_int64(const char *s)
{
    char *e;
    long long v = std::strtoll(s, &e, 0);
    return {v, e - s};
}

Reading<uint64_t> c_uint64(const char *s)
{
    char *e;
    unsigned long long v = std::strtoull(s, &e, 0);
    return {v, e - s};
}

// A 32-bit long: the 64-bit reading clamped to 32 bits.
Reading<int32_t> c_int32(const char *s)
{
    Reading<int64_t> r = c_int64(s);
    int64_t v = r.value > INT32_MAX ? INT32_MAX : r.value < INT32_MIN ? INT32_MIN : r.value;
    return {static_cast<int32_t>(v), r.offset};
}

// A 32-bit unsigned long: the magnitude, read without its sign, saturates
// beyond 32 bits; a minus sign then negates in 32 bits.
Reading<uint32_t> c_uint32(const char *s)
{
    Reading<uint64_t> r = c_uint64(s);
    if (r.offset == 0)
        return {0, 0};
    const char *p = s;
    while (std::isspace(static_cast<unsigned char>(*p)))
        ++p;
    bool negative = *p == '-';
    if (*p == '-' || *p == '+')
        ++p;
    errno = 0;
    unsigned long long magnitude = std::strtoull(p, nullptr, 0);
    bool overflow = errno == ERANGE;
    errno = 0;
    if (overflow || magnitude > UINT32_MAX)
        return {UINT32_MAX, r.offset};
    uint32_t v = static_cast<uint32_t>(magnitude);
    return {negative ? 0u - v : v, r.offset};
}

template <typename T>
::testing::AssertionResult agree(const char *what, const std::string &text, Reading<T> want,
                                 T got, long got_offset)
{
    if (got == want.value && got_offset == want.offset)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << what << " of " << shown(text) << ": got " << +got << " ending at " << got_offset
           << ", the C library gives " << +want.value << " ending at " << want.offset;
}

// Turns the straight decimal path off for the life of the guard.
struct GeneralPathOnly {
    bool was = tarn::scan::straight_path;
    GeneralPathOnly() { tarn::scan::straight_path = false; }
    ~GeneralPathOnly() { tarn::scan::straight_path = was; }
};

// convert_double of the text at `start`, with `limit` as the last byte it
// may read: the straight path's result and end, then the general path's;
// a failure when they differ.
::testing::AssertionResult both_paths(const char *start, const char *limit, double *value,
                                      long *offset)
{
    const char *end = nullptr;
    double straight = convert_double(start, &end, limit);
    long straight_offset = end - start;
    {
        GeneralPathOnly general;
        *value = convert_double(start, &end, limit);
    }
    *offset = end - start;
    if (std::bit_cast<uint64_t>(straight) == std::bit_cast<uint64_t>(*value) &&
        straight_offset == *offset)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "with the straight path " << bits_of(straight) << " ending at " << straight_offset
           << ", without it " << bits_of(*value) << " ending at " << *offset;
}

// The reader's data goes on past a number's text, a NUL among it or not:
// converted with the limit far beyond its NUL, where the straight path
// reads whole words, the text gives `want` ending at `offset` again.
::testing::AssertionResult same_with_data_beyond(const std::string &text, double want, long offset)
{
    std::string data = text;
    data.push_back(0);
    data += "12345678901234567890123456789012345678901234567";
    double got;
    long got_offset;
    ::testing::AssertionResult r = both_paths(data.c_str(), data.c_str() + data.size(), &got,
                                              &got_offset);
    if (r && std::bit_cast<uint64_t>(got) == std::bit_cast<uint64_t>(want) && got_offset == offset)
        return r;
    if (r)
        r = ::testing::AssertionFailure() << "gives " << bits_of(got) << " ending at " << got_offset
                                          << " where the text alone gives " << bits_of(want)
                                          << " ending at " << offset;
    return r << " (convert_double of " << shown(text) << " with data after its NUL)";
}

// Every conversion of `text` against the C library. An `exact` value, when
// given, replaces strtod's for a text that converts: the C library here
// misrounds some subnormals written with all their digits.
::testing::AssertionResult matches_c_library(const std::string &text,
                                             const double *exact = nullptr)
{
    const char *s = text.c_str();
    const char *ends[5];
    errno = 0;
    int32_t i32 = convert_integer<int32_t>(s, &ends[0]);
    uint32_t u32 = convert_integer<uint32_t>(s, &ends[1]);
    int64_t i64 = convert_integer<int64_t>(s, &ends[2]);
    uint64_t u64 = convert_integer<uint64_t>(s, &ends[3]);
    double d = convert_double(s, &ends[4]);
    const char *scanned = double_end(s);
    if (errno != 0)
        return ::testing::AssertionFailure() << "errno set to " << errno << " for " << shown(text);
    ::testing::AssertionResult r = agree("convert_int32", text, c_int32(s), i32, ends[0] - s);
    if (r)
        r = agree("convert_uint32", text, c_uint32(s), u32, ends[1] - s);
    if (r)
        r = agree("convert_int64", text, c_int64(s), i64, ends[2] - s);
    if (r)
        r = agree("convert_uint64", text, c_uint64(s), u64, ends[3] - s);
    if (!r)
        return r;
    Reading<double> want = c_double(s);
    if (exact != nullptr && want.offset != 0)
        want.value = *exact;
    if (!same_double(d, want.value) || ends[4] - s != want.offset)
        return ::testing::AssertionFailure()
               << "convert_double of " << shown(text) << ": got " << bits_of(d) << " ending at "
               << ends[4] - s << ", the reference is " << bits_of(want.value) << " ending at "
               << want.offset;
    if (scanned != ends[4])
        return ::testing::AssertionFailure() << "double_end of " << shown(text) << " is "
                                             << scanned - s << ", the conversion ends at "
                                             << ends[4] - s;
    return same_with_data_beyond(text, d, ends[4] - s);
}

// Joins texts by appending (GCC 12 warns falsely on "literal" + string&&).
template <typename... Parts>
std::string cat(const Parts &...parts)
{
    std::string out;
    (out += ... += parts);
    return out;
}

// ---------------------------------------------------------- number makers

class Maker {
public:
    explicit Maker(uint64_t seed) : rng_(seed) {}

    uint64_t below(uint64_t n) { return std::uniform_int_distribution<uint64_t>(0, n - 1)(rng_); }
    int64_t between(int64_t lo, int64_t hi)
    {
        return std::uniform_int_distribution<int64_t>(lo, hi)(rng_);
    }
    bool chance(unsigned percent) { return below(100) < percent; }

    std::string digits(size_t n, const char *alphabet = "0123456789")
    {
        size_t k = std::char_traits<char>::length(alphabet);
        std::string s;
        for (size_t i = 0; i < n; ++i)
            s += alphabet[below(k)];
        return s;
    }

    // Any finite double, normal or subnormal, of either sign.
    double any_double()
    {
        for (;;) {
            double d = std::bit_cast<double>(rng_());
            if (std::isfinite(d))
                return d;
        }
    }

    double subnormal()
    {
        uint64_t significand = rng_() & ((uint64_t{1} << 52) - 1);
        if (chance(30))
            significand &= 0xFFF; // the smallest ones
        return std::bit_cast<double>(significand);
    }

    // What may stand before a number in running text: white space, a sign.
    const char *any_prefix()
    {
        static const char *const before[] = {"",   "",  "",   " ",  "\t",  "\n\v\f\r ",
                                             "+",  "-", " -", "\t+", "-",  "+-"};
        return before[below(std::size(before))];
    }

    // The same number as the C library sees it in running text: white
    // space and a sign before it, junk after it.
    std::string decorate(const std::string &core)
    {
        static const char *const after[] = {"",   "",  ",",  "]",  "}",  " ", "x", "e",
                                            "E+", ".", "p",  "..", "e-x", ":", "0x", "("};
        return any_prefix() + core + after[below(std::size(after))];
    }

private:
    std::mt19937_64 rng_;
};

// Checks each text as given and once more decorated.
void expect_all_match(const std::vector<std::string> &texts, uint64_t seed)
{
    Maker m(seed);
    for (const std::string &t : texts) {
        ASSERT_TRUE(matches_c_library(t));
        ASSERT_TRUE(matches_c_library(m.decorate(t)));
    }
}

// The exact decimal expansion of a binary value, trailing zeros removed.
std::string exact_decimal(long double v)
{
    std::vector<char> buf(1200);
    std::snprintf(buf.data(), buf.size(), "%.900Le", v);
    std::string s = buf.data();
    size_t e = s.find('e');
    std::string mantissa = s.substr(0, e);
    std::string exponent = s.substr(e);
    while (mantissa.back() == '0')
        mantissa.pop_back();
    if (mantissa.back() == '.')
        mantissa.pop_back();
    return mantissa + exponent;
}

std::string printed(const char *format, double d)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, format, d);
    return buf;
}

std::string with_point(const std::string &digits, size_t at)
{
    return digits.substr(0, at) + "." + digits.substr(at);
}

// hex_digits * 2^exp written exactly in decimal (as m * 5^-exp * 10^exp
// when exp is negative), with limbs of nine decimal digits.
std::string exact_binary_in_decimal(const std::string &hex_digits, int64_t exp)
{
    std::vector<uint64_t> limbs = {0}; // little end first, each below 1e9
    auto multiply_add = [&limbs](uint64_t factor, uint64_t add) {
        for (uint64_t &limb : limbs) {
            uint64_t v = limb * factor + add;
            limb = v % 1000000000;
            add = v / 1000000000;
        }
        for (; add != 0; add /= 1000000000)
            limbs.push_back(add % 1000000000);
    };
    for (char c : hex_digits)
        multiply_add(16, static_cast<uint64_t>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10));
    for (int64_t left = exp < 0 ? -exp : exp; left > 0;) {
        int step = static_cast<int>(std::min<int64_t>(left, exp < 0 ? 13 : 29));
        uint64_t factor = 1;
        for (int i = 0; i < step; ++i)
            factor *= exp < 0 ? 5 : 2;
        multiply_add(factor, 0);
        left -= step;
    }
    std::string out = std::to_string(limbs.back());
    for (size_t i = limbs.size() - 1; i-- > 0;) {
        std::string part = std::to_string(limbs[i]);
        out += std::string(9 - part.size(), '0') + part;
    }
    return exp < 0 ? out + "e" + std::to_string(exp) : out;
}

// The correctly rounded value of a plain decimal.
double exact_value(const std::string &decimal)
{
    double d = 0.0;
    std::from_chars_result r = std::from_chars(decimal.data(), decimal.data() + decimal.size(), d);
    if (r.ec == std::errc::result_out_of_range) // zero or infinity, which strtod gets right
        d = std::strtod(decimal.c_str(), nullptr);
    return d;
}

// ---------------------------------------------------------------- tables

struct IntegerCase {
    const char *text;
    int32_t i32;
    uint32_t u32;
    int64_t i64;
    uint64_t u64;
    long end;
};

TEST(NumberTable, IntegersGiveTheirValuesAndEnds)
{
    constexpr int32_t i32max = INT32_MAX, i32min = INT32_MIN;
    constexpr uint32_t u32max = UINT32_MAX;
    constexpr int64_t i64max = INT64_MAX, i64min = INT64_MIN;
    constexpr uint64_t u64max = UINT64_MAX;
    const IntegerCase cases[] = {
        {"7", 7, 7, 7, 7, 1},
        {"+7", 7, 7, 7, 7, 2},
        {"-5", -5, 4294967291u, -5, 18446744073709551611u, 2},
        {" \t\n\v\f\r12 ", 12, 12, 12, 12, 8},
        {"1.5", 1, 1, 1, 1, 1},
        {"1e5", 1, 1, 1, 1, 1},
        {"0x1F", 31, 31, 31, 31, 4},
        {"0X1f,", 31, 31, 31, 31, 4},
        {"-0x10", -16, 4294967280u, -16, 18446744073709551600u, 5},
        {"010", 8, 8, 8, 8, 3},
        {"0000000000000000000000000000017", 15, 15, 15, 15, 31},
        {"09", 0, 0, 0, 0, 1},
        {"0", 0, 0, 0, 0, 1},
        {"0x", 0, 0, 0, 0, 1},
        {"0xg", 0, 0, 0, 0, 1},
        {"-0x", 0, 0, 0, 0, 2},
        {"0x.8", 0, 0, 0, 0, 1},
        {"0b1", 0, 0, 0, 0, 1},
        {"", 0, 0, 0, 0, 0},
        {"-", 0, 0, 0, 0, 0},
        {"- 1", 0, 0, 0, 0, 0},
        {"+-1", 0, 0, 0, 0, 0},
        {"x1", 0, 0, 0, 0, 0},
        {".5", 0, 0, 0, 0, 0},
        {"2147483647", i32max, 2147483647u, 2147483647, 2147483647u, 10},
        {"2147483648", i32max, 2147483648u, 2147483648, 2147483648u, 10},
        {"-2147483648", i32min, 2147483648u, -2147483648LL, 18446744071562067968u, 11},
        {"-2147483649", i32min, 2147483647u, -2147483649LL, 18446744071562067967u, 11},
        {"4294967295", i32max, u32max, 4294967295, 4294967295u, 10},
        {"0xFFFFFFFF", i32max, u32max, 4294967295, 4294967295u, 10},
        {"4294967296", i32max, u32max, 4294967296, 4294967296u, 10},
        {"-1", -1, u32max, -1, u64max, 2},
        {"-4294967295", i32min, 1, -4294967295LL, 18446744069414584321u, 11},
        {"-4294967296", i32min, u32max, -4294967296LL, 18446744069414584320u, 11},
        {"9223372036854775807", i32max, u32max, i64max, 9223372036854775807u, 19},
        {"9223372036854775808", i32max, u32max, i64max, 9223372036854775808u, 19},
        {"-9223372036854775808", i32min, u32max, i64min, 9223372036854775808u, 20},
        {"-9223372036854775809", i32min, u32max, i64min, 9223372036854775807u, 20},
        {"18446744073709551615", i32max, u32max, i64max, u64max, 20},
        {"18446744073709551616", i32max, u32max, i64max, u64max, 20},
        {"-18446744073709551615", i32min, u32max, i64min, 1, 21},
        {"-18446744073709551616", i32min, u32max, i64min, u64max, 21},
        {"0x10000000000000000", i32max, u32max, i64max, u64max, 19},
        {"99999999999999999999999999999999x", i32max, u32max, i64max, u64max, 32},
    };
    for (const IntegerCase &c : cases) {
        SCOPED_TRACE(shown(c.text));
        const char *end = "unset";
        EXPECT_EQ(convert_integer<int32_t>(c.text, &end), c.i32);
        EXPECT_EQ(end - c.text, c.end);
        end = "unset";
        EXPECT_EQ(convert_integer<uint32_t>(c.text, &end), c.u32);
        EXPECT_EQ(end - c.text, c.end);
        end = "unset";
        EXPECT_EQ(convert_integer<int64_t>(c.text, &end), c.i64);
        EXPECT_EQ(end - c.text, c.end);
        end = "unset";
        EXPECT_EQ(convert_integer<uint64_t>(c.text, &end), c.u64);
        EXPECT_EQ(end - c.text, c.end);
    }
}

struct DoubleCase {
    const char *text;
    double value; // NaNs compare by sign only here
    long end;
};

TEST(NumberTable, DoublesGiveTheirValuesAndEnds)
{
    constexpr double inf = HUGE_VAL;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double tiny = std::numeric_limits<double>::denorm_min();
    const DoubleCase cases[] = {
        {"0.5", 0.5, 3},
        {" \t\n\v\f\r-1.25e2x", -125.0, 13},
        {"+7", 7.0, 2},
        {"010", 10.0, 3},
        {"-0", -0.0, 2},
        {"00", 0.0, 2},
        {"1.", 1.0, 2},
        {".5", 0.5, 2},
        {"-.5e1", -5.0, 5},
        {"1e", 1.0, 1},
        {"1e+", 1.0, 1},
        {"1E-2", 0.01, 4},
        {"1ex", 1.0, 1},
        {"1..2", 1.0, 2},
        {"1,5", 1.0, 1},
        {"", 0.0, 0},
        {".", 0.0, 0},
        {"-", 0.0, 0},
        {"-.e1", 0.0, 0},
        {"+-1", 0.0, 0},
        {"- 1", 0.0, 0},
        {"e5", 0.0, 0},
        {"9007199254740993", 9007199254740992.0, 16},
        {"12345678901234567890123", 1.2345678901234568e22, 23},
        {"0x1.8p3", 12.0, 7},
        {"0x.8", 0.5, 4},
        {"-0X1P-2", -0.25, 7},
        {"0x1p", 1.0, 3},
        {"0x1.", 1.0, 4},
        {"0x0.p1", 0.0, 6},
        {"0x", 0.0, 1},
        {"-0x", -0.0, 2},
        {"0xp3", 0.0, 1},
        {"0x.p1", 0.0, 1},
        {"0x1p-1074", tiny, 9},
        {"0x1p-1075", 0.0, 9},
        {"0x1.0000000000001p-1075", tiny, 23},
        {"0x3p-1076", tiny, 9},
        {"0xf0fd423be26284p-1082", 0x0.0f0fd423be263p-1022, 22}, // above the tie: rounds up
        {"0x1.fffffffffffff8p1023", inf, 23},
        {"0x1.fffffffffffff7ffp1023", DBL_MAX, 25},
        {"1e0000000000000000000000000308", 1e308, 30},
        {"1.5E-00000000000000000000001", 0.15, 28},
        {"1e400", inf, 5},
        {"-1e400", -inf, 6},
        {"1e-400", 0.0, 6},
        {"-1e-400", -0.0, 7},
        {"0e999999999999999999999", 0.0, 23},
        {"2.4703282292062327e-324", 0.0, 23},
        {"2.4703282292062328e-324", tiny, 23},
        {"1.7976931348623158e308", DBL_MAX, 22},
        {"1.7976931348623159e308", inf, 22},
        {"inf", inf, 3},
        {"-INFinity", -inf, 9},
        {"infinit", inf, 3},
        {"infx", inf, 3},
        {"in", 0.0, 0},
        {"nan", nan, 3},
        {"-NaN", -nan, 4},
        {"nan(", nan, 3},
        {"nan()", nan, 5},
        {"nan(abc_12)", nan, 11},
        {"nan(a-b)", nan, 3},
        {"nanx", nan, 3},
        {"na", 0.0, 0},
    };
    for (const DoubleCase &c : cases) {
        SCOPED_TRACE(shown(c.text));
        const char *end = "unset";
        double d = convert_double(c.text, &end);
        if (std::isnan(c.value)) {
            EXPECT_TRUE(std::isnan(d)) << bits_of(d);
            EXPECT_EQ(std::signbit(d), std::signbit(c.value));
        } else {
            EXPECT_EQ(std::bit_cast<uint64_t>(d), std::bit_cast<uint64_t>(c.value))
                << bits_of(d) << " wanted " << bits_of(c.value);
        }
        EXPECT_EQ(end - c.text, c.end);
        EXPECT_EQ(double_end(c.text) - c.text, c.end);
    }
}

// ------------------------------------------------------ generated numbers

TEST(NumberDifferential, RandomDecimalsOfManyLengths)
{
    Maker m(1);
    std::vector<std::string> texts;
    for (int i = 0; i < 20000; ++i) {
        std::string s = m.digits(1 + m.below(m.chance(80) ? 20 : 45));
        if (m.chance(50))
            s = with_point(s, m.below(s.size() + 1));
        if (m.chance(40))
            s += cat(m.chance(50) ? "e" : "E", m.chance(50) ? "-" : m.chance(50) ? "+" : "",
                     std::to_string(m.below(40)));
        texts.push_back(s);
    }
    expect_all_match(texts, 2);
}

// The reader lets a conversion read up to the end of the window's data,
// which may lie well past the number's NUL: digits there are not taken.
// Integers too, up to runs that overflow 64 bits.
// Every split of the digit runs against the eight-byte steps is covered.
TEST(NumberDifferential, DigitsBeyondTheTextsEndAreNotTaken)
{
    for (int whole = 0; whole <= 21; ++whole) {
        for (int fraction = 0; fraction <= 19; ++fraction) {
            if (whole == 0 && fraction == 0)
                continue;
            std::string text = cat(std::string(size_t(whole), '7'), fraction ? "." : "",
                                   std::string(size_t(fraction), '3'));
            if (whole == 0)
                text = "0" + text;
            for (const char *tail : {"", "]", "e", "e-"}) {
                std::string buffer = text + tail;
                buffer.push_back(0);
                buffer += "9999999999999999";
                const char *end = nullptr;
                const char *start = buffer.c_str();
                double d = convert_double(start, &end, start + buffer.size());
                char *c_end = nullptr;
                double want = std::strtod(text.c_str(), &c_end);
                SCOPED_TRACE(shown(buffer));
                EXPECT_EQ(std::bit_cast<uint64_t>(d), std::bit_cast<uint64_t>(want));
                EXPECT_EQ(end - start, c_end - text.c_str());
                if (fraction == 0) {
                    uint64_t u = tarn::scan::convert_integer<uint64_t>(start, &end, start + buffer.size());
                    EXPECT_EQ(u, std::strtoull(text.c_str(), &c_end, 0));
                    EXPECT_EQ(end - start, c_end - text.c_str());
                }
            }
        }
    }
}

TEST(NumberDifferential, PrintedDoublesOfAnyMagnitude)
{
    Maker m(3);
    std::vector<std::string> texts;
    for (int i = 0; i < 20000; ++i) {
        double d = m.chance(20) ? m.subnormal() : m.any_double();
        static const char *const formats[] = {"%.17g", "%.16g", "%.15g", "%.6e", "%.25e", "%a"};
        texts.push_back(printed(formats[m.below(std::size(formats))], d));
    }
    expect_all_match(texts, 4);
}

TEST(NumberDifferential, ExponentsNearTheLimits)
{
    Maker m(5);
    std::vector<std::string> texts;
    for (int e = -400; e <= 400; ++e) {
        std::string zeros(e < 0 ? -e : e, '0');
        texts.push_back(cat("1e", std::to_string(e)));
        texts.push_back(cat("0.", zeros, "1"));
        texts.push_back(cat("1", zeros));
    }
    for (int i = 0; i < 20000; ++i) {
        std::string s = m.digits(1 + m.below(25));
        if (m.chance(50))
            s = with_point(s, m.below(s.size() + 1));
        int64_t e = m.chance(50) ? m.between(-360, -290) : m.between(280, 330);
        if (m.chance(5))
            e = m.between(-100000000000000000, 100000000000000000);
        texts.push_back(s + "e" + std::to_string(e));
    }
    expect_all_match(texts, 6);
}

TEST(NumberDifferential, HalfwayTiesAndTheirNeighbours)
{
    static_assert(LDBL_MANT_DIG >= 54, "a tie between two doubles needs 54 bits");
    Maker m(7);
    std::vector<std::string> texts;
    auto add_tie = [&](long double low, long double high) {
        std::string tie = exact_decimal((low + high) / 2);
        size_t e = tie.find('e');
        std::string mantissa = tie.substr(0, e), exponent = tie.substr(e);
        texts.push_back(tie);
        // Just below: the final 5 becomes 4999; just above: a 1 far beyond.
        texts.push_back(mantissa.substr(0, mantissa.size() - 1) + "4999" + exponent);
        texts.push_back(mantissa + "00000000000000000001" + exponent);
    };
    for (int i = 0; i < 3000; ++i) {
        double d = std::fabs(m.chance(25) ? m.subnormal() : m.any_double());
        if (d == DBL_MAX)
            continue;
        add_tie(d, std::nextafter(d, HUGE_VAL));
    }
    add_tie(DBL_MAX, std::ldexp(1.0L, 1024)); // rounds to even: infinity
    add_tie(0.0L, std::numeric_limits<double>::denorm_min());
    // Ties of 16 to 22 digits, halves and quarters among them.
    for (int i = 0; i < 5000; ++i) {
        double d = std::ldexp(1.0 + static_cast<double>(m.below(uint64_t{1} << 52)) / 0x1p52,
                              static_cast<int>(m.between(45, 75)));
        texts.push_back(
            exact_decimal((static_cast<long double>(d) + std::nextafter(d, HUGE_VAL)) / 2));
    }
    expect_all_match(texts, 8);
}

TEST(NumberDifferential, LongMantissas)
{
    Maker m(9);
    std::vector<std::string> texts;
    for (int i = 0; i < 2000; ++i) {
        std::string s = m.digits(100 + m.below(700));
        if (m.chance(70))
            s = with_point(s, m.below(s.size() + 1));
        if (m.chance(60))
            s += cat("e", std::to_string(m.between(-1100, 400)));
        texts.push_back(s);
    }
    // Exact expansions of doubles, and those plus a trailing 1 far beyond.
    for (int i = 0; i < 1000; ++i) {
        std::string exact = exact_decimal(m.chance(30) ? m.subnormal() : m.any_double());
        size_t e = exact.find('e');
        texts.push_back(exact);
        if (exact.find('.') != std::string::npos)
            texts.push_back(exact.substr(0, e) + std::string(m.below(300), '0') + "1" +
                            exact.substr(e));
    }
    texts.push_back(std::string(5000, '9'));
    texts.push_back(cat("0.", std::string(5000, '0'), "1e5000"));
    texts.push_back(std::string(400, '0') + "1");
    expect_all_match(texts, 10);
}

TEST(NumberDifferential, HexIntegersAndHexFloats)
{
    Maker m(11);
    const char *hex = "0123456789abcdefABCDEF";
    std::vector<std::string> integers;
    for (int i = 0; i < 10000; ++i)
        integers.push_back(cat(m.chance(50) ? "0x" : "0X", m.digits(1 + m.below(20), hex)));
    expect_all_match(integers, 12);

    // Floats, each checked against std::from_chars of its exact decimal twin.
    for (int i = 0; i < 20000; ++i) {
        std::string digits = m.digits(1 + m.below(m.chance(70) ? 16 : 40), hex);
        size_t point = m.chance(60) ? m.below(digits.size() + 1) : digits.size();
        std::string text = cat(m.chance(50) ? "0x" : "0X", with_point(digits, point));
        if (point == digits.size() && m.chance(50))
            text.pop_back(); // no point at all
        int64_t written = 0;
        if (m.chance(80)) {
            written = m.chance(50) ? m.between(-1200, -1000) : m.between(-100, 1100);
            text += cat(m.chance(50) ? "p" : "P", std::to_string(written));
        }
        double exact = exact_value(exact_binary_in_decimal(
            digits, written - 4 * static_cast<int64_t>(digits.size() - point)));
        ASSERT_TRUE(matches_c_library(text, &exact));
        std::string prefix = m.any_prefix();
        double signed_exact = prefix.find('-') != std::string::npos ? -exact : exact;
        ASSERT_TRUE(
            matches_c_library(cat(prefix, text, m.chance(50) ? "p" : ","), &signed_exact));
    }
}

TEST(NumberDifferential, SubnormalsWrittenInFullRoundCorrectly)
{
    // 0xfcbdb80dfd430c * 2^-1078 lies three quarters of the way from one
    // subnormal to the next; strtod here rounds it down, written in full.
    std::string full = exact_binary_in_decimal("fcbdb80dfd430c", -1078);
    long digits = static_cast<long>(full.find('e'));
    std::string short_form = cat(full.substr(0, 40), "e", std::to_string(digits - 40 - 1078));
    const double want = 0x0.fcbdb80dfd431p-1022;
    for (const std::string &text : {std::string("0xfcbdb80dfd430cp-1078"), full, short_form}) {
        SCOPED_TRACE(shown(text));
        const char *end;
        EXPECT_EQ(std::bit_cast<uint64_t>(convert_double(text.c_str(), &end)),
                  std::bit_cast<uint64_t>(want));
        EXPECT_EQ(end, text.c_str() + text.size());
    }
}

TEST(NumberDifferential, OctalAndIntegerLimits)
{
    Maker m(13);
    std::vector<std::string> texts;
    for (int i = 0; i < 5000; ++i)
        texts.push_back(cat("0", m.digits(m.below(25), m.chance(90) ? "01234567" : "0123456789")));
    // Every limit of the four widths and its neighbours, in the three bases.
    __extension__ typedef unsigned __int128 u128;
    for (int bits : {31, 32, 63, 64}) {
        for (int delta = -3; delta <= 3; ++delta) {
            u128 v = (static_cast<u128>(1) << bits) + delta;
            std::string dec, oct, hx;
            for (u128 x = v; x != 0; x /= 10)
                dec.insert(dec.begin(), static_cast<char>('0' + static_cast<int>(x % 10)));
            for (u128 x = v; x != 0; x /= 8)
                oct.insert(oct.begin(), static_cast<char>('0' + static_cast<int>(x % 8)));
            for (u128 x = v; x != 0; x /= 16)
                hx.insert(hx.begin(), "0123456789abcdef"[static_cast<int>(x % 16)]);
            for (const std::string &s : {dec, cat("0", oct), cat("0x", hx)})
                for (const char *sign : {"", "-", "+"})
                    texts.push_back(cat(sign, s));
        }
    }
    for (int i = 0; i < 5000; ++i)
        texts.push_back(std::string(m.below(30), '0') + m.digits(1 + m.below(30)));
    expect_all_match(texts, 14);
}

TEST(NumberDifferential, InfinitiesNaNsAndNonNumbers)
{
    Maker m(15);
    std::vector<std::string> texts = {
        "inf",      "INF",         "Infinity",   "infinitY",  "infinit",  "infin",  "nan",
        "NAN",      "nan(",        "nan()",      "nan(0)",    "nan(123)", "nan(0x7ff)",
        "nan(017)", "nan(08)",     "nan(0x)",    "nan(abc)",  "nan(_1)",  "nan(-1)",
        "nan(1 )",  "nan(99999999999999999999999)", "nan(0xfffffffffffff)", "i", "n", "na",
        "x",        "",            "e",          "+",         "-",        ".",      "+.",
        "-.e",      "0x",          "0X.",        "0xx",       "0x.p",     "0xP1",   "\xA0" "1",
    };
    for (int i = 0; i < 2000; ++i) {
        // Letters, digits and punctuation that sit near numbers.
        texts.push_back(m.digits(1 + m.below(8), "0123456789.eEpPxX+-infaINFAtyTY()_ "));
    }
    expect_all_match(texts, 16);
}

// ---------------------------------------------------------- straight path

// A number as JSON texts write them, and its near misses: leading zeros,
// signs, runs of every length about 19 significant digits, exponents.
std::string json_like(Maker &m)
{
    std::string s = m.chance(25) ? "-" : m.chance(3) ? "+" : m.chance(2) ? " " : "";
    const char *alphabet = m.chance(80) ? "0123456789" : m.chance(50) ? "09" : "0000000001";
    static const size_t lengths[] = {0, 0, 1, 2, 3, 7, 8, 9, 15, 16, 17, 18, 19, 20, 21, 25};
    size_t whole = m.chance(50) ? lengths[m.below(std::size(lengths))] : m.below(4);
    if (m.chance(8))
        s += std::string(1 + m.below(3), '0');
    else
        s += cat(m.digits(1, "123456789"), m.digits(whole, alphabet));
    if (m.chance(65)) {
        size_t fraction = m.chance(60) ? lengths[m.below(std::size(lengths))] : m.below(30);
        s += cat(".", m.digits(fraction, alphabet));
    }
    if (m.chance(20)) {
        s += cat(m.chance(50) ? "e" : "E", m.chance(30) ? "-" : m.chance(30) ? "+" : "");
        s += m.chance(3) ? "99999999999999999999" : std::to_string(m.below(m.chance(50) ? 30 : 400));
    }
    static const char *const after[] = {",", ",", "]", "}", " ", "\n", "", "e", "E-", ".", "x", ":"};
    return s + after[m.below(std::size(after))];
}

// `text` followed by other bytes up to a NUL at `limit`, `reach` bytes
// after the text's start, and converted with that limit.
::testing::AssertionResult matches_with_reach(const std::string &text, size_t reach, Maker &m)
{
    std::string data = text;
    while (data.size() < reach)
        data += m.digits(1, "0123456789.,e- ]\x01");
    data.push_back(0);
    double got;
    long offset;
    ::testing::AssertionResult r =
        both_paths(data.c_str(), data.c_str() + data.size() - 1, &got, &offset);
    Reading<double> want = c_double(data.c_str());
    if (r && (!same_double(got, want.value) || offset != want.offset))
        r = ::testing::AssertionFailure() << "gives " << bits_of(got) << " ending at " << offset
                                          << ", strtod gives " << bits_of(want.value)
                                          << " ending at " << want.offset;
    if (!r)
        r << " for " << shown(data);
    return r;
}

// Numbers the straight path takes and its near misses, with the data
// reaching every distance about what that path reads: with the path and
// without it the result is the same, bit for bit, and strtod's.
// TARN_NUMBER_TEXTS sets how many random texts (for a long run after a
// change to the conversion: tens of millions).
TEST(NumberStraightPath, AgreesWithTheGeneralPathAndTheCLibrary)
{
    const char *const edges[] = {
        "0",  "-0", "0,", "0e5", "0.0", "00", "0x1", "1.", "1.e5", "1e", "1e+", "1e-x", "5e-1",
        "-65.613616999999977,", "43.420273000000009]", "9007199254740992", "9007199254740993",
        "9007199254740993e-5", "18446744073709551615", "18446744073709551616", "9999999999999999999",
        "9999999999999999999.5", "99999999999999999999", "1234567890123456789", "1.234567890123456789",
        "1.7976931348623157e308", "1.7976931348623159e308", "2.2250738585072014e-308",
        "2.2250738585072011e-308", "4.9e-324", "2.4703282292062328e-324", "1e23", "1e22", "1e-22",
        "123456789012345678e-30", "8.98846567431158e307", "7e-999999999999999999", "1e400",
        "0.1", "1.5e+05", "12345678.12345678,", "1234567812345678.,", "3.0000000000000004",
    };
    const long texts = std::getenv("TARN_NUMBER_TEXTS") ? std::atol(std::getenv("TARN_NUMBER_TEXTS"))
                                                        : 150000;
    Maker m(17);
    for (const char *edge : edges)
        for (size_t reach = 0; reach <= 64; ++reach)
            ASSERT_TRUE(matches_with_reach(edge, reach, m));
    for (long i = 0; i < texts; ++i) {
        std::string text = json_like(m);
        size_t reach = m.chance(50) ? tarn::scan::decimal::kPlainReach + m.between(-2, 2)
                                    : text.size() + m.below(60);
        ASSERT_TRUE(matches_with_reach(text, reach, m));
    }
}

// ---------------------------------------------------------------- locale

// Restores the C locale however the test ends.
struct LocaleGuard {
    ~LocaleGuard() { std::setlocale(LC_ALL, "C"); }
};

TEST(NumberLocale, CommaDecimalLocaleKeepsThePoint)
{
    LocaleGuard guard;
    const char *found = nullptr;
    for (const char *name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8",
                             "nl_NL.UTF-8", "ru_RU.UTF-8", "de_DE", "fr_FR"}) {
        if (std::setlocale(LC_ALL, name) != nullptr &&
            std::string(std::localeconv()->decimal_point) == ",") {
            found = name;
            break;
        }
    }
    if (found == nullptr)
        GTEST_SKIP() << "no locale with a comma as decimal point is installed";
    SCOPED_TRACE(found);
    const char *text = "0.5,1";
    const char *end = nullptr;
    EXPECT_EQ(convert_double(text, &end), 0.5);
    EXPECT_EQ(end, text + 3);
    EXPECT_EQ(double_end(text), text + 3);
    const char *comma = "1,5";
    EXPECT_EQ(convert_double(comma, &end), 1.0);
    EXPECT_EQ(end, comma + 1);
    EXPECT_EQ(double_end(comma), comma + 1);
    const char *spaced = " \t2.25e1]";
    EXPECT_EQ(convert_double(spaced, &end), 22.5);
    EXPECT_EQ(end, spaced + 8);
}

} // namespace
