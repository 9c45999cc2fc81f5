// Structure, layout, literals, raw values and number text.
#include "recorder.h"

#include <gtest/gtest.h>

#include <tarnemit.h>

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cinttypes>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

using emit_test::Recorder;
using emit_test::written;

namespace {

// One body serves both layout modes. It covers a keyed scalar, keyless array items, a nested
// container with members and an empty one, so that a comma after an opening bracket, or a missing
// one after a closed container, shows in the output. Result codes are ignored here.
void example(TEMDocument *doc)
{
    TEMOpenObject(nullptr, doc);
    TEMString("name", "probe", 1, doc);
    TEMInt32("count", 3, doc);
    TEMDouble("ratio", 0.5, doc);
    TEMOpenArray("flags", doc);
    TEMBoolean(nullptr, 1, doc);
    TEMNull(nullptr, doc);
    TEMCloseArray(doc);
    TEMOpenObject("empty", doc);
    TEMCloseObject(doc);
    TEMCloseObject(doc);
}

// The same calls run with the flag 0 and then 1, so the two texts may differ in whitespace alone.
TEST(Example, CompactAndPretty)
{
    EXPECT_EQ(written(example, 0),
              R"({"name":"probe","count":3,"ratio":5.000000e-01,"flags":[true,null],"empty":{}})");
    // The opening brace has no line break before it because it is the first container. A closer
    // goes on its own line even when the container is empty, and no space follows a colon.
    EXPECT_EQ(written(example, 1), "{\n"
                                   "\t\"name\":\"probe\",\n"
                                   "\t\"count\":3,\n"
                                   "\t\"ratio\":5.000000e-01,\n"
                                   "\t\"flags\":[\n"
                                   "\t\ttrue,\n"
                                   "\t\tnull\n"
                                   "\t],\n"
                                   "\t\"empty\":{\n"
                                   "\t}\n"
                                   "}");
}

// The body runs twice, once for each layout, so it must not carry state from one run to the next.
// The name is printed when a comparison fails.
struct LayoutCase {
    const char *name;
    std::function<void(TEMDocument *)> body;
    const char *compact;
    const char *pretty;
};

TEST(Layout, Cases)
{
    // In pretty mode a scalar that comes first still gets a line break ("\n42"), while a container
    // that comes first gets none, even with a key ("\"k\":{"). Closing at depth 0 is accepted and
    // writes the bracket.
    const std::vector<LayoutCase> cases = {
        {"empty array", [](TEMDocument *d) { TEMOpenArray(nullptr, d); TEMCloseArray(d); },
         "[]", "[\n]"},
        {"scalar first", [](TEMDocument *d) { TEMInt32(nullptr, 42, d); }, "42", "\n42"},
        {"two top-level objects",
         [](TEMDocument *d) {
             // Document start spares the first container alone. The second opener gets a comma,
             // because a value precedes it, and then a line break: "{\n}" is followed by ",\n{".
             TEMOpenObject(nullptr, d);
             TEMCloseObject(d);
             TEMOpenObject(nullptr, d);
             TEMCloseObject(d);
         },
         "{},{}", "{\n},\n{\n}"},
        {"top-level scalars", [](TEMDocument *d) { TEMNull(nullptr, d); TEMBoolean(nullptr, 0, d); },
         "null,false", "\nnull,\nfalse"},
        {"close at depth 0", [](TEMDocument *d) { TEMCloseObject(d); TEMCloseArray(d); },
         "}]", "\n}\n]"},
        {"closers do not check the kind",
         [](TEMDocument *d) { TEMOpenObject(nullptr, d); TEMCloseArray(d); }, "{]", "{\n]"},
        {"nested containers",
         [](TEMDocument *d) {
             // The null sits at depth 3 and gets three TABs. Each closer is indented at the depth
             // it returns to. After the inner array closes, the 7 needs a comma, so a closed
             // container must count as a preceding item.
             TEMOpenArray(nullptr, d);
             TEMOpenArray(nullptr, d);
             TEMOpenObject(nullptr, d);
             TEMNull("a", d);
             TEMCloseObject(d);
             TEMCloseArray(d);
             TEMUInt32(nullptr, 7, d);
             TEMCloseArray(d);
         },
         "[[{\"a\":null}],7]", "[\n\t[\n\t\t{\n\t\t\t\"a\":null\n\t\t}\n\t],\n\t7\n]"},
        {"raw value in pieces",
         [](TEMDocument *d) {
             // The first piece has finish 0 and leaves string_open set, so the second writes
             // neither comma nor key and "x" is dropped. An empty finished text still writes its
             // key and colon. In pretty mode a raw value gets the line break but no TABs, unlike
             // the other values.
             TEMOpenObject(nullptr, d);
             TEMRawValue("r", "[1,", 0, d);
             TEMRawValue("x", "2]", 1, d);
             TEMRawValue("e", "", 1, d);
             TEMCloseObject(d);
         },
         "{\"r\":[1,2],\"e\":}", "{\n\"r\":[1,2],\n\"e\":\n}"},
        {"raw piece continues a string",
         [](TEMDocument *d) {
             // A string with finish 0 has no closing quote yet. The raw piece joins on without
             // separator or key, so "k" vanishes and the raw text must bring the quote itself.
             TEMString(nullptr, "ab", 0, d);
             TEMRawValue("k", "cd\"", 1, d);
         },
         "\"abcd\"", "\n\"abcd\""},
        {"escaped keys",
         [](TEMDocument *d) {
             // Keys are escaped for a null as well as for a container, since the two take
             // different paths through the writer.
             TEMOpenObject(nullptr, d);
             TEMNull("a\"b", d);
             TEMOpenArray("c\x01", d);
             TEMCloseArray(d);
             TEMCloseObject(d);
         },
         R"({"a\"b":null,"c\u0001":[]})", "{\n\t\"a\\\"b\":null,\n\t\"c\\u0001\":[\n\t]\n}"},
        {"open containers stay open", [](TEMDocument *d) { TEMOpenObject("k", d); },
         "\"k\":{", "\"k\":{"},
        {"number text as written, laid out like any value",
         [](TEMDocument *d) {
             // The length rules, not the terminator: 7 of the 8 characters are taken, so the final
             // x is left out. The digits are copied unparsed, which keeps the trailing zero of
             // 2.50, and the sign comes from the flag.
             TEMOpenObject(nullptr, d);
             TEMNumberText("a\v", 1, "2.50e+3x", 7, d);
             TEMOpenArray("n", d);
             TEMNumberText(nullptr, 0, "0", 1, d);
             TEMNumberText(nullptr, 1, "1", 0, d);  // nothing at all
             TEMCloseArray(d);
             TEMCloseObject(d);
         },
         R"({"a\v":-2.50e+3,"n":[0]})", "{\n\t\"a\\v\":-2.50e+3,\n\t\"n\":[\n\t\t0\n\t]\n}"},
    };
    for (const LayoutCase &c : cases) {
        EXPECT_EQ(written(c.body, 0), c.compact) << c.name;
        EXPECT_EQ(written(c.body, 1), c.pretty) << c.name;
    }
}

// Indentation at every depth a run of TABs is written in pieces for.
TEST(Layout, IndentationAtEveryDepth)
{
    // The expected text is built by hand for each depth. For depth 2 it is "[", "\n\t[",
    // "\n\t\tnull", "\n\t]", "\n]".
    for (int depth = 1; depth <= 20; ++depth) {
        std::string expected = "[";
        // Adds a line break, one TAB per level, then the text.
        auto line = [&expected](int level, const char *text) {
            expected += '\n';
            expected.append(static_cast<std::size_t>(level), '\t');
            expected += text;
        };
        // Starts at 1 because the outermost bracket is already in place without a line break.
        for (int level = 1; level < depth; ++level)
            line(level, "[");
        line(depth, "null");
        // A closer is indented one level less than what it encloses, so the levels run from depth
        // - 1 down to 0.
        for (int level = depth - 1; level >= 0; --level)
            line(level, "]");
        const std::string out = written(
            [depth](TEMDocument *d) {
                for (int level = 0; level < depth; ++level)
                    TEMOpenArray(nullptr, d);
                TEMNull(nullptr, d);
                for (int level = 0; level < depth; ++level)
                    TEMCloseArray(d);
            },
            1);
        EXPECT_EQ(out, expected) << depth;
    }
}

// The other arguments are valid, so the null handle alone must cause the 0. The emitters test the
// handle before they read any of its fields; an emitter that looked at the pretty flag first would
// crash here.
TEST(Results, NullHandleGivesZero)
{
    EXPECT_EQ(TEMOpenObject("k", nullptr), 0);
    EXPECT_EQ(TEMCloseObject(nullptr), 0);
    EXPECT_EQ(TEMOpenArray(nullptr, nullptr), 0);
    EXPECT_EQ(TEMCloseArray(nullptr), 0);
    EXPECT_EQ(TEMNull(nullptr, nullptr), 0);
    EXPECT_EQ(TEMBoolean(nullptr, 1, nullptr), 0);
    EXPECT_EQ(TEMInt32(nullptr, 1, nullptr), 0);
    EXPECT_EQ(TEMUInt32(nullptr, 1, nullptr), 0);
    EXPECT_EQ(TEMInt64(nullptr, 1, nullptr), 0);
    EXPECT_EQ(TEMUInt64(nullptr, 1, nullptr), 0);
    EXPECT_EQ(TEMDouble(nullptr, 1, nullptr), 0);
    EXPECT_EQ(TEMRawValue(nullptr, "1", 1, nullptr), 0);
    EXPECT_EQ(TEMNumberText(nullptr, 0, "1", 1, nullptr), 0);
    EXPECT_EQ(TEMString(nullptr, "s", 1, nullptr), 0);
    EXPECT_EQ(TEMStringN(nullptr, "s", 1, 1, nullptr), 0);
}

// Unbuffered, so that each result reflects what the callback took of the
// value write alone.
TEST(Results, ValueWriteDecides)
{
    Recorder recorder;
    // Takes a one-byte write whole and drops the last byte of a longer one. A value written as a
    // single byte therefore succeeds, and one written as several bytes at once fails.
    recorder.accept = [](std::size_t, std::size_t length) {
        return static_cast<int64_t>(length > 1 ? length - 1 : length);
    };
    // The last argument is the buffer size. With 0 each piece goes straight to the callback, so a
    // short count is seen by the emitter that made the write.
    TEMDocument *doc = _TEMOpenDocument(0, Recorder::callback, &recorder, 0);
    EXPECT_EQ(TEMOpenArray("key", doc), 1) << "a shortened key does not count";
    // Four bytes are offered and three taken, so the result is 0. With a key the write is ":null",
    // where four of five are taken.
    EXPECT_EQ(TEMNull(nullptr, doc), 0);
    EXPECT_EQ(TEMNull("k", doc), 0);
    EXPECT_EQ(TEMInt32(nullptr, 5, doc), 1);
    EXPECT_EQ(TEMInt32(nullptr, 55, doc), 0);
    EXPECT_EQ(TEMDouble(nullptr, 1, doc), 0);
    // The writes of "true" and "false" have their counts ignored, unlike the other literals.
    EXPECT_EQ(TEMBoolean(nullptr, 1, doc), 1) << "always 1 when live";
    EXPECT_EQ(TEMRawValue(nullptr, "12", 1, doc), 0);
    // An empty raw text returns before any value write, so no shortened write can fail it.
    EXPECT_EQ(TEMRawValue(nullptr, "", 1, doc), 1);
    // Without buffer room the sign and the digits are separate writes. Here each is one byte and
    // is taken whole; "77" goes out as one write of two bytes and loses one.
    EXPECT_EQ(TEMNumberText(nullptr, 1, "7", 1, doc), 1);
    EXPECT_EQ(TEMNumberText(nullptr, 0, "77", 2, doc), 0);
    EXPECT_EQ(TEMString(nullptr, "long text", 1, doc), 0) << "a shortened run of the text counts";
    EXPECT_EQ(TEMString(nullptr, "", 1, doc), 1) << "quotes and an empty run, all taken";
    EXPECT_EQ(TEMCloseArray(doc), 1);
    EXPECT_EQ(TEMCloseDocument(doc), 1);

    // The first document is closed by now, so the recorder can be reset, which also drops the
    // shortening callback, and used for a second document.
    recorder = Recorder{};
    doc = _TEMOpenDocument(0, Recorder::callback, &recorder, 0);
    EXPECT_EQ(TEMRawValue("k", nullptr, 1, doc), 0);
    EXPECT_EQ(TEMNumberText("k", 0, nullptr, 1, doc), 0);
    // The sign flag is set, but the length check comes before any output, so not even the minus is
    // written.
    EXPECT_EQ(TEMNumberText("k", 1, "5", 0, doc), 0);
    EXPECT_TRUE(recorder.calls.empty()) << "a null raw text or empty number text writes nothing";
    EXPECT_EQ(TEMNull("k", doc), 1);
    // On the unbuffered path a keyed null leaves the colon off the key and joins it to the value,
    // which makes the last call ":null" and not "null".
    EXPECT_EQ(recorder.calls.back(), ":null");
    EXPECT_EQ(TEMCloseDocument(doc), 1);
}

// The text of one number write, from an unbuffered document. Every value
// also goes to a buffered document, where numbers are formatted in place
// while the buffer has room; its whole output is checked at the end.
class NumberText {
public:
    // Both documents keep the address of their recorder, which the callback needs until the
    // document is closed.
    NumberText()
        : doc_(_TEMOpenDocument(0, Recorder::callback, &recorder_, 0)),
          buffered_doc_(_TEMOpenDocument(0, Recorder::callback, &buffered_, 4096))
    {
    }
    // The documents are closed in the body, while the recorders still exist. After check_buffered
    // the second handle is null.
    ~NumberText()
    {
        TEMCloseDocument(doc_);
        TEMCloseDocument(buffered_doc_);
    }
    // A copy would close the same two documents again, and they would still report to the
    // recorders of the original.
    NumberText(const NumberText &) = delete;
    NumberText &operator=(const NumberText &) = delete;

    // Runs the emitter once on each document, so the callable must be repeatable and write exactly
    // one number. Returns the text of that number without its comma.
    template <typename Emit> std::string operator()(Emit emit)
    {
        // Must be cleared first, so that what is left at the end belongs to this call.
        recorder_.calls.clear();
        EXPECT_EQ(emit(doc_), 1);
        EXPECT_EQ(emit(buffered_doc_), 1);
        // An unbuffered number arrives as one write, after the separator, so the last call is the
        // bare text. The comma is added here as the buffered document writes it between top-level
        // values: 1, 2 and 3 give "1,2,3".
        joined_ += (joined_.empty() ? "" : ",") + recorder_.calls.back();
        return recorder_.calls.back();
    }
    // The radix has to change on both documents together, or the buffered output no longer matches
    // the joined texts.
    void radix(int32_t value)
    {
        TEMSetRadix(value, doc_);
        TEMSetRadix(value, buffered_doc_);
    }
    // The buffered document's output equals the unbuffered texts in a row.
    void check_buffered()
    {
        // Closing comes first because text may still be waiting in the buffer. Call this after the
        // last number: the handle is null from then on, and a further number would return 0 and
        // fail.
        EXPECT_EQ(TEMCloseDocument(buffered_doc_), 1);
        // Keeps the destructor from closing the same document a second time.
        buffered_doc_ = nullptr;
        // Compared as a plain condition, so a mismatch does not print both strings, which grow
        // very long in the tests with many values.
        EXPECT_TRUE(buffered_.output == joined_);
    }

private:
    // The recorders are declared before the handles, so they are constructed before the documents
    // are opened on them.
    Recorder recorder_;
    Recorder buffered_;
    TEMDocument *doc_;
    TEMDocument *buffered_doc_;
    std::string joined_;
};

// Fixed examples of each radix, at the limits of both widths. Each lambda fixes one emitter, so
// that the lines below show just value and text.
TEST(Numbers, RadixForms)
{
    NumberText text;
    auto i32 = [&](int32_t v) { return text([v](TEMDocument *d) { return TEMInt32(nullptr, v, d); }); };
    auto u32 = [&](uint32_t v) { return text([v](TEMDocument *d) { return TEMUInt32(nullptr, v, d); }); };
    auto i64 = [&](int64_t v) { return text([v](TEMDocument *d) { return TEMInt64(nullptr, v, d); }); };
    auto u64 = [&](uint64_t v) { return text([v](TEMDocument *d) { return TEMUInt64(nullptr, v, d); }); };
    auto dbl = [&](double v) { return text([v](TEMDocument *d) { return TEMDouble(nullptr, v, d); }); };

    // The magnitude 2147483648 does not fit an int32_t. The writer negates the unsigned bits
    // instead: 0 - 0x80000000, cut to 32 bits, is 0x80000000 again, which reads as 2147483648.
    EXPECT_EQ(i32(INT32_MIN), "-2147483648");
    EXPECT_EQ(i32(-1), "-1");
    EXPECT_EQ(u32(UINT32_MAX), "4294967295");
    EXPECT_EQ(i64(INT64_MIN), "-9223372036854775808");
    EXPECT_EQ(u64(UINT64_MAX), "18446744073709551615");
    EXPECT_EQ(u64(0), "0");
    EXPECT_EQ(dbl(0.5), "5.000000e-01");
    EXPECT_EQ(dbl(3.14159265), "3.141593e+00");
    EXPECT_EQ(dbl(1234567890), "1.234568e+09");
    EXPECT_EQ(dbl(1e300), "1.000000e+300");

    text.radix(16);
    // Hexadecimal shows the two's complement bits, padded to the width of the type: 8 digits here,
    // 16 for the 64-bit calls. A negative value gets no minus sign.
    EXPECT_EQ(i32(-1), "0xffffffff");
    EXPECT_EQ(i32(255), "0x000000ff");
    EXPECT_EQ(u32(0), "0x00000000");
    EXPECT_EQ(i64(-1), "0xffffffffffffffff");
    EXPECT_EQ(u64(0xABC), "0x0000000000000abc");
    EXPECT_EQ(dbl(0.5), "5.000000e-01") << "doubles ignore the radix";

    text.radix(8);
    // 32 bits are ten groups of three and two bits over, hence a 3 and ten 7s after the leading 0.
    // For 64 bits one bit is left over, which gives a 1 and twenty-one 7s.
    EXPECT_EQ(i32(-1), "037777777777");
    // The prefix is written for zero too, so the text is the prefix 0 and the digit 0.
    EXPECT_EQ(i32(0), "00");
    EXPECT_EQ(i32(8), "010");
    EXPECT_EQ(i64(-1), "01777777777777777777777");
    EXPECT_EQ(u64(UINT64_MAX), "01777777777777777777777");

    text.radix(2);
    EXPECT_EQ(i32(-12), "-12") << "other radixes write decimal";
    text.check_buffered();
}

// Many values, each compared with the C library's printf of the same
// format (with 32-bit "l": the <cinttypes> macros of the widths).
TEST(Numbers, IntegersMatchPrintf)
{
    // A fixed seed gives the same values on each run, so a failure can be repeated.
    std::mt19937_64 random(20261222);
    std::vector<uint64_t> values = {0, 1, 7, 8, 9, 10, 99, 100, 101, 999, 1000};
    // Values around each power of two catch errors at bit boundaries, and the complement sets the
    // high bits, which makes the signed reading negative.
    for (int shift = 0; shift < 64; ++shift) {
        uint64_t power = uint64_t{1} << shift;
        values.insert(values.end(), {power - 1, power, power + 1, ~power});
    }
    // The bound keeps the multiplication from wrapping: the last power used is 10^18, and the step
    // to 10^19 still fits 64 bits and ends the loop.
    for (uint64_t power = 10; power < UINT64_MAX / 10; power *= 10)
        values.insert(values.end(), {power - 1, power, power + 1, 0 - power});
    // Without the shift nearly all numbers would have 19 or 20 digits. A shift of 0 to 63 spreads
    // them over all lengths and stays below the width of the type, as the language requires.
    for (int i = 0; i < 20000; ++i)
        values.push_back(random() >> (random() % 64));

    NumberText text;
    char expected[64];
    for (int32_t radix : {10, 8, 16}) {
        text.radix(radix);
        // The octal prefix is a literal 0 and not the # flag, which would write zero as "0" where
        // "00" is expected. Signed and unsigned formats differ in decimal alone.
        const char *f32 = radix == 8 ? "0%" PRIo32 : radix == 16 ? "0x%08" PRIx32 : "%" PRId32;
        const char *fu32 = radix == 8 ? "0%" PRIo32 : radix == 16 ? "0x%08" PRIx32 : "%" PRIu32;
        const char *f64 = radix == 8 ? "0%" PRIo64 : radix == 16 ? "0x%016" PRIx64 : "%" PRId64;
        const char *fu64 = radix == 8 ? "0%" PRIo64 : radix == 16 ? "0x%016" PRIx64 : "%" PRIu64;
        for (uint64_t v : values) {
            // Keeps the low 32 bits, so one list serves both widths: 2^31 becomes INT32_MIN, and
            // 2^32 becomes 0.
            auto i32 = static_cast<int32_t>(static_cast<uint32_t>(v));
            auto u32 = static_cast<uint32_t>(v);
            auto i64 = static_cast<int64_t>(v);
            // The decimal format takes a signed argument; octal and hexadecimal take an unsigned
            // one of the same bits.
            if (radix == 10)
                std::snprintf(expected, sizeof expected, f32, i32);
            else
                std::snprintf(expected, sizeof expected, f32, u32);
            ASSERT_EQ(text([=](TEMDocument *d) { return TEMInt32(nullptr, i32, d); }), expected);
            std::snprintf(expected, sizeof expected, fu32, u32);
            ASSERT_EQ(text([=](TEMDocument *d) { return TEMUInt32(nullptr, u32, d); }), expected);
            if (radix == 10)
                std::snprintf(expected, sizeof expected, f64, i64);
            else
                std::snprintf(expected, sizeof expected, f64, v);
            ASSERT_EQ(text([=](TEMDocument *d) { return TEMInt64(nullptr, i64, d); }), expected);
            std::snprintf(expected, sizeof expected, fu64, v);
            ASSERT_EQ(text([=](TEMDocument *d) { return TEMUInt64(nullptr, v, d); }), expected);
        }
    }
    text.check_buffered();
}

TEST(Numbers, DoublesMatchPrintf)
{
    // Zeros of both signs, the ends of the normal and subnormal ranges, infinities, NaNs, and
    // values just around the point where rounding to seven digits carries into the exponent:
    // 9.9999994999 must stay 9.999999e+00.
    std::vector<double> values = {0.0, -0.0, 1.0, -1.0, 0.5, DBL_MAX, -DBL_MAX, DBL_MIN,
                                  DBL_TRUE_MIN, -DBL_TRUE_MIN, DBL_MIN - DBL_TRUE_MIN,
                                  DBL_EPSILON, INFINITY, -INFINITY, NAN, -NAN,
                                  std::numeric_limits<double>::signaling_NaN(),
                                  9.9999995, 9.9999994999, 0.99999995, 999999.95e300};
    // Powers of ten and their neighbours, across the whole range.
    for (int exponent = -324; exponent <= 308; ++exponent) {
        // 1e-324 is below half the smallest subnormal and reads as 0, so its upper neighbour is
        // the smallest subnormal.
        double power = std::strtod(("1e" + std::to_string(exponent)).c_str(), nullptr);
        values.insert(values.end(), {power, std::nextafter(power, 0.0),
                                     std::nextafter(power, INFINITY), -power});
    }
    // Exact decimal ties at the seventh digit: integers of eight digits
    // ending in 5, scaled by powers of two (exact in binary).
    std::mt19937_64 random(1222);
    for (int i = 0; i < 20000; ++i) {
        // The division and multiplication replace the last digit by 5: 12345678 becomes 12345675.
        // Unscaled, that lies halfway between two seven-digit results, and round-half-to-even
        // gives 1.234568e+07.
        double tie = static_cast<double>((10000000 + random() % 90000000) / 10 * 10 + 5);
        values.push_back(std::ldexp(tie, static_cast<int>(random() % 40) - 20));
    }
    // The same ties above 2^53: tie * 10^j is exact while tie * 5^j < 2^53.
    for (int i = 0; i < 2000; ++i) {
        uint64_t tie = (10000000 + random() % 90000000) / 10 * 10 + 5;
        uint64_t five_power = 1;
        // Multiplying by 5^j here and by 2^j in ldexp gives tie * 10^j. The condition tests the
        // next product before it is formed, so the significand stays below 2^53 and converts
        // exactly. For the smallest tie, 10000005, the last j is 12.
        for (int j = 1; j <= 22 && tie * five_power * 5 < (uint64_t{1} << 53); ++j) {
            five_power *= 5;
            values.push_back(std::ldexp(static_cast<double>(tie * five_power), j));
        }
    }
    // Every binary exponent, with the smallest, largest and random
    // significands.
    for (uint64_t exponent = 0; exponent < 2048; ++exponent) {
        // Exponent 0 gives zero and subnormals, 2047 gives infinity and NaNs. Shifting by 12
        // leaves 52 random bits, which cannot spill into the exponent.
        for (uint64_t significand : {uint64_t{0}, uint64_t{1}, (uint64_t{1} << 52) - 1,
                                     random() >> 12, random() >> 12}) {
            uint64_t bits = exponent << 52 | significand;
            double value;
            std::memcpy(&value, &bits, sizeof value);
            values.push_back(value);
        }
    }
    // Any bit pattern: subnormals, NaNs with payloads, everything.
    for (int i = 0; i < 100000; ++i) {
        uint64_t bits = random();
        double value;
        std::memcpy(&value, &bits, sizeof value);
        values.push_back(value);
    }
    // Everyday magnitudes.
    std::uniform_real_distribution<double> everyday(-1e6, 1e6);
    for (int i = 0; i < 50000; ++i)
        values.push_back(everyday(random));

    NumberText text;
    char expected[64];
    for (double v : values) {
        // The documents are not strict, so infinities and NaNs are written as well and must match
        // printf, sign included.
        std::snprintf(expected, sizeof expected, "%e", v);
        ASSERT_EQ(text([=](TEMDocument *d) { return TEMDouble(nullptr, v, d); }), expected)
            << std::hexfloat << v;
    }
    text.check_buffered();
}

struct ShortestCase {
    double value;
    const char *text;
};

TEST(Numbers, ShortestForms)
{
    // In these cases the shorter notation wins and plain digits win a tie: "1e-3" beats "0.001",
    // but "0.01" stays although "1e-2" is as long. Digits beyond those needed to read the value
    // back become zeros, as in 1152921504606847000 for 2^60.
    const std::vector<ShortestCase> cases = {
        {0.0, "0"}, {-0.0, "-0"}, {0.1, "0.1"}, {0.3, "0.3"}, {-1.5, "-1.5"}, {100.0, "100"},
        {123456.0, "123456"}, {1234.5, "1234.5"}, {0.001, "1e-3"}, {0.01, "0.01"}, {0.0025, "0.0025"},
        {1.5e-5, "1.5e-5"}, {1e-7, "1e-7"}, {1e21, "1e21"}, {1e22, "1e22"}, {1e300, "1e300"},
        {-1e-300, "-1e-300"}, {5e-324, "5e-324"}, {DBL_MAX, "1.7976931348623157e308"},
        {DBL_MIN, "2.2250738585072014e-308"}, {9007199254740992.0, "9007199254740992"},
        {1152921504606846976.0, "1152921504606847000"}, {-65.613636999999977, "-65.61363699999998"},
        {48.858370123, "48.858370123"}, {2.5e-3, "0.0025"}, {1e16, "1e16"}, {123e18, "1.23e20"},
    };
    NumberText text;
    for (const ShortestCase &c : cases)
        EXPECT_EQ(text([&](TEMDocument *d) { return TEMDoubleShortest(nullptr, c.value, d); }), c.text)
            << std::hexfloat << c.value;
    text.check_buffered();
}

TEST(Numbers, ShortestRefusesNonFinite)
{
    // The finite check comes before the separator is taken, so the refused calls leave the array
    // empty and the 2 is written as its first item, without a comma.
    std::string out = written([](TEMDocument *d) {
        TEMOpenArray(nullptr, d);
        EXPECT_EQ(TEMDoubleShortest("k", INFINITY, d), 0);
        EXPECT_EQ(TEMDoubleShortest(nullptr, -INFINITY, d), 0);
        EXPECT_EQ(TEMDoubleShortest(nullptr, NAN, d), 0);
        EXPECT_EQ(TEMDoubleShortest(nullptr, 2.0, d), 1);
        TEMCloseArray(d);
    });
    EXPECT_EQ(out, "[2]") << "no separator or key before a refused value";
    EXPECT_EQ(TEMDoubleShortest(nullptr, 1.0, nullptr), 0);
}

// Significant digits of a number text: no sign, point, exponent, or
// leading and trailing zeros.
std::string significant_digits(const std::string &text)
{
    std::string digits;
    // Without an exponent the search finds nothing and substr takes the whole text. "-0.00250e3"
    // gives the digits 000250, which the erasures below cut to 25.
    for (char c : text.substr(0, text.find_first_of("eE"))) {
        if (c >= '0' && c <= '9')
            digits += c;
    }
    // For a zero no other digit is found, and the minimum turns that result into the full length,
    // so the string becomes empty.
    digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size()));
    // On an empty string the search returns npos, and adding 1 wraps to 0, a valid position to
    // erase from.
    digits.erase(digits.find_last_not_of('0') + 1);
    return digits;
}

// RFC 8259's number grammar.
bool is_json_number(const std::string &text)
{
    std::size_t i = 0, n = text.size();
    // Moves past a run of digits and returns how many there were; 0 means that a required digit is
    // absent.
    auto digits = [&] {
        std::size_t from = i;
        while (i < n && text[i] >= '0' && text[i] <= '9')
            ++i;
        return i - from;
    };
    if (i < n && text[i] == '-')
        ++i;
    // A leading zero is the whole integer part. In "01" the scan therefore stops at the 1, and the
    // final comparison rejects the text.
    if (i < n && text[i] == '0')
        ++i;
    else if (digits() == 0)
        return false;
    if (i < n && text[i] == '.') {
        ++i;
        if (digits() == 0)
            return false;
    }
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < n && (text[i] == '+' || text[i] == '-'))
            ++i;
        if (digits() == 0)
            return false;
    }
    // Anything left over, such as a second point or a trailing letter, makes the text invalid.
    return i == n;
}

// Every text reads back to the same bits, is a JSON number, is no longer
// than "%.17g", and has as few significant digits as the shortest
// scientific form of std::to_chars.
TEST(Numbers, ShortestReadsBackExactly)
{
    std::mt19937_64 random(20261225);
    std::vector<double> values;
    for (int exponent = -324; exponent <= 308; ++exponent) {
        double power = std::strtod(("1e" + std::to_string(exponent)).c_str(), nullptr);
        values.insert(values.end(), {power, std::nextafter(power, 0.0), std::nextafter(power, INFINITY)});
    }
    // Every binary exponent: the boundaries (where the gap below is
    // smaller) and their neighbours, the largest significand, random ones.
    for (uint64_t exponent = 0; exponent < 2047; ++exponent) {
        for (uint64_t significand : {uint64_t{0}, uint64_t{1}, uint64_t{2}, (uint64_t{1} << 52) - 1,
                                     random() >> 12, random() >> 12, random() >> 12}) {
            uint64_t bits = exponent << 52 | significand;
            double value;
            std::memcpy(&value, &bits, sizeof value);
            values.push_back(value);
        }
    }
    // Subnormals and any finite bit pattern.
    for (int i = 0; i < 20000; ++i) {
        // A shift of 12 to 63 clears the sign and exponent bits, which leaves zero or a subnormal,
        // and its varying size spreads the magnitudes.
        uint64_t bits = random() >> (12 + random() % 52);
        double value;
        std::memcpy(&value, &bits, sizeof value);
        values.push_back(value);
    }
    for (int i = 0; i < 300000; ++i) {
        uint64_t bits = random();
        double value;
        std::memcpy(&value, &bits, sizeof value);
        // A refused value would record no call, and NumberText would then read the last entry of
        // an empty list.
        if (std::isfinite(value))
            values.push_back(value);
    }
    // Short decimals, as prices and coordinates are.
    for (int i = 0; i < 50000; ++i) {
        // The cast to signed comes before the subtraction, which would wrap in unsigned
        // arithmetic. The result lies between -10^9 and 10^9 and is then divided by 10^0 to 10^11:
        // 12345 / 100 gives 123.45.
        double value = static_cast<double>(static_cast<int64_t>(random() % 2000000001) - 1000000000);
        values.push_back(value / std::pow(10.0, static_cast<int>(random() % 12)));
    }

    NumberText text;
    char longest[64], reference[64];
    for (double v : values) {
        std::string got = text([=](TEMDocument *d) { return TEMDoubleShortest(nullptr, v, d); });
        double back = std::strtod(got.c_str(), nullptr);
        // Comparing bits tells -0 from 0, which == would treat as equal.
        ASSERT_EQ(std::memcmp(&back, &v, sizeof v), 0) << got << " " << std::hexfloat << v;
        ASSERT_TRUE(is_json_number(got)) << got;
        // Seventeen significant digits are enough to read any double back, so this text is an
        // upper bound for the length.
        std::snprintf(longest, sizeof longest, "%.17g", v);
        ASSERT_LE(got.size(), std::strlen(longest)) << got << " against " << longest;
        // to_chars writes no terminator, so the end of the text is taken from r.ptr below.
        std::to_chars_result r = std::to_chars(reference, reference + sizeof reference, v,
                                               std::chars_format::scientific);
        // Digits alone are compared because the notations differ: "0.0025" and "2.5e-03" both
        // reduce to 25.
        ASSERT_EQ(significant_digits(got), significant_digits(std::string(reference, r.ptr)))
            << got << " " << std::hexfloat << v;
    }
    text.check_buffered();
}

// The point stays "." in a locale whose decimal point is ",". The locale is
// built into a scratch directory; without localedef the test is skipped.
TEST(Numbers, DoublesIgnoreTheLocale)
{
    namespace fs = std::filesystem;
    // The process id keeps test processes that run at the same time out of each other's directory.
    fs::path dir = fs::temp_directory_path() / ("tarnemit-locale-" + std::to_string(getpid()));
    fs::create_directories(dir);
    std::string command = "localedef -i de_DE -f UTF-8 '" + (dir / "de_DE.UTF-8").string() +
                          "' >/dev/null 2>&1";
    int built = std::system(command.c_str());
    // Has to be set before setlocale, which looks there for the locale just built.
    setenv("LOCPATH", dir.c_str(), 1);
    const char *set = built == 0 ? std::setlocale(LC_ALL, "de_DE.UTF-8") : nullptr;
    char check[32] = "";
    // Proves that the C library itself now writes a comma. Without this check the test could pass
    // under a locale that changes nothing.
    if (set != nullptr)
        std::snprintf(check, sizeof check, "%e", 0.5);
    std::string result;
    if (set != nullptr && std::strcmp(check, "5,000000e-01") == 0)
        result = written([](TEMDocument *d) { TEMDouble("d", 0.5, d); });
    // The locale holds for the whole process. Left in place, it would put commas into the printf
    // texts that other tests compare with.
    std::setlocale(LC_ALL, "C");
    unsetenv("LOCPATH");
    fs::remove_all(dir);
    // Locale, environment and directory are restored above because the skip returns from the test
    // at once.
    if (result.empty())
        GTEST_SKIP() << "no locale with a decimal comma could be built";
    EXPECT_EQ(result, "\"d\":5.000000e-01");
}

} // namespace
