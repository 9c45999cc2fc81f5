// Numbers, booleans and null: the accessors, their failure values, the sign,
// the number's own text, and numbers cut by the way the input arrives.
#include "numbers/numbers_decimal.h"
#include "recording_source.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

namespace {

using tarn_unit::cat;
using tarn_unit::Reader;

// Opens `text` and steps to its first top-level value.
struct First : Reader {
    const char *entry;
    explicit First(const std::string &text, size_t piece = SIZE_MAX, uint64_t block = 0)
        : Reader(text, block, 8, piece), entry(next(nullptr))
    {
    }
    std::string rest() const { return doc->cursor; }
};

TEST(Scalars, IntegerAccessors)
{
    struct Case {
        const char *text;
        int32_t i32;
        uint32_t u32;
        int64_t i64;
        uint64_t u64;
        int negative;
    };
    const Case cases[] = {
        {"5", 5, 5, 5, 5, 0},
        {"-5", 5, 5, 5, 5, 1},
        {"+7", 7, 7, 7, 7, 0},
        {"0x1F", 31, 31, 31, 31, 0},
        {"010", 8, 8, 8, 8, 0},
        {"-2147483648", 2147483647, 2147483648u, 2147483648, 2147483648u, 1},
        {"4294967296", 2147483647, 4294967295u, 4294967296, 4294967296u, 0},
        {"99999999999999999999", 2147483647, 4294967295u, INT64_MAX, UINT64_MAX, 0},
        {"-x", 0, 0, 0, 0, 1},
    };
    for (const Case &c : cases) {
        { First f(c.text); EXPECT_EQ(TSCInt32(f.doc), c.i32) << c.text; EXPECT_EQ(TSCNegative(f.doc), c.negative); }
        { First f(c.text); EXPECT_EQ(TSCUInt32(f.doc), c.u32) << c.text; }
        { First f(c.text); EXPECT_EQ(TSCInt64(f.doc), c.i64) << c.text; }
        { First f(c.text); EXPECT_EQ(TSCUInt64(f.doc), c.u64) << c.text; }
    }
}

TEST(Scalars, DoubleAndWhatIsLeft)
{
    struct Case {
        const char *text;
        double value;
        const char *rest;  // at the cursor after reading
    };
    const Case cases[] = {
        {"[2.5]", 2.5, "]"},
        {"[010]", 10.0, "]"},
        {"[-0.5e1, 3]", 5.0, ", 3]"},
        {"[1E400]", HUGE_VAL, "]"},
        {"[0x1p4]", 16.0, "]"},
        {"[1.5   ,2]", 1.5, ",2]"},  // white space after it is passed
    };
    for (const Case &c : cases) {
        Reader r(c.text);
        const char *a = r.next(nullptr);
        ASSERT_STREQ(r.next(a), "N");
        EXPECT_EQ(TSCDouble(r.doc), c.value) << c.text;
        EXPECT_STREQ(r.doc->cursor, c.rest) << c.text;
        EXPECT_EQ(r.stack(), "A|A");
    }
    Reader r("[1.5]");
    const char *a = r.next(nullptr);
    r.next(a);
    EXPECT_EQ(TSCInt32(r.doc), 1);
    EXPECT_STREQ(r.doc->cursor, "]");  // the whole number is consumed
}

TEST(Scalars, IntOrDouble)
{
    struct Case {
        const char *text;
        int result;
        uint64_t integer;
        double value;
        const char *rest;
    };
    const Case cases[] = {
        {"2.5", 1, 2, 2.5, ""},
        {"7", 0, 7, 7.0, ""},
        {"1.5e3", 1, 1500, 1500.0, ""},
        {"1e5", 0, 1, 1.0, ""},  // the integer reading; e5 is consumed with it
        {"1.0e300", 1, uint64_t(1) << 63, 1.0e300, ""},
        {"4294967296", 0, 4294967295u, 4294967295.0, ""},
    };
    for (const Case &c : cases) {
        First f(c.text);
        uint64_t n = 12345;
        double v = -1;
        EXPECT_EQ(TSCIntOrDouble(f.doc, &n, &v), c.result) << c.text;
        EXPECT_EQ(n, c.integer) << c.text;
        EXPECT_EQ(v, c.value) << c.text;
        EXPECT_EQ(f.rest(), c.rest) << c.text;
    }
    First f("2.5");
    EXPECT_EQ(TSCIntOrDouble(f.doc, nullptr, nullptr), 1);
    uint64_t n = 1;
    double v = 1;
    EXPECT_EQ(TSCIntOrDouble(nullptr, &n, &v), 0);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(v, 0.0);
}

TEST(Scalars, Literals)
{
    struct Case {
        const char *text;
        int value;
    };
    const Case cases[] = {
        {"[true]", 1}, {"[false]", 0}, {"[TRUE]", 1}, {"[True]", 1}, {"[t]", 1},
        {"[truex]", 1}, {"[null]", 0}, {"[nil]", 0}, {"[F]", 0},
    };
    for (const Case &c : cases) {
        for (size_t piece : {size_t(1), SIZE_MAX}) {
            Reader r(c.text, 0, 8, piece);
            const char *a = r.next(nullptr);
            ASSERT_TRUE(r.next(a));
            EXPECT_EQ(TSCBoolean(r.doc), c.value) << c.text;
            EXPECT_EQ(r.next(a), nullptr) << c.text;  // the whole word was consumed
            EXPECT_EQ(r.next(nullptr), nullptr);
            EXPECT_EQ(r.doc->balance, 0) << c.text;
        }
    }
}

// Every accessor on every type of entry, in an array and as a member, each
// in whole text and in 1-byte pieces: a mismatched accessor returns its
// failure value and passes over the value whole (a container with all it
// holds), so the value after it is still read and the document stays whole.
// TSCStringEx leaves another type on top, for TSCNext to pass over.
TEST(Scalars, EveryAccessorOnEveryTypeKeepsTheWalk)
{
    struct Value {
        const char *text;
        char type;
    };
    const Value values[] = {
        {"[1,[2,{\"x\":[3]}],\"]\"]", 'A'}, {"{\"k\":{\"x\":[1,2]},\"m\":\"}\"}", 'O'},
        {"\"s\\\"]\"", 'S'}, {"2.5e1", 'N'}, {"true", 'T'}, {"false", 'F'}, {"null", '0'},
    };
    enum Accessor { string, boolean, dbl, i32, u32, i64, u64, int_or_double, text, count };
    auto matches = [](int a, char type) {
        if (a == string)
            return type == 'S';
        if (a == boolean)
            return type == 'T' || type == 'F' || type == '0';
        return type == 'N';
    };
    // Calls accessor `a`; true when it returned its failure value.
    auto call = [](Reader &r, int a) {
        uint64_t n = 7;
        double v = 7;
        switch (a) {
        case string: {
            int complete = 0;
            char *p = TSCStringEx(&complete, &n, r.doc);
            if (!p)
                return complete == 1 && n == 7;
            while (!complete)
                p = TSCStringEx(&complete, &n, r.doc);
            return false;
        }
        case boolean: return TSCBoolean(r.doc) == 0;
        case dbl: return TSCDouble(r.doc) == 0.0;
        case i32: return TSCInt32(r.doc) == 0;
        case u32: return TSCUInt32(r.doc) == 0u;
        case i64: return TSCInt64(r.doc) == 0;
        case u64: return TSCUInt64(r.doc) == 0u;
        case int_or_double: return TSCIntOrDouble(r.doc, &n, &v) == 0 && n == 0 && v == 0.0;
        default: return TSCNumberText(&n, r.doc) == nullptr && n == 0;
        }
    };
    for (const Value &value : values) {
        for (int a = 0; a < count; ++a) {
            for (bool member : {false, true}) {
                for (size_t piece : {size_t(1), SIZE_MAX}) {
                    std::string doc = member ? cat({"{\"a\": ", value.text, " , \"b\":42}"})
                                             : cat({"[", value.text, " ,42]"});
                    Reader r(doc, 0, 8, piece);
                    std::string where = cat({doc, " accessor ", std::to_string(a)});
                    const char *parent = r.next(nullptr);
                    const char *e = r.next(parent);
                    ASSERT_TRUE(e) << where;
                    ASSERT_EQ(*e, value.type) << where;
                    bool failed = call(r, a);
                    if (!matches(a, value.type)) {
                        EXPECT_TRUE(failed) << where;
                    }
                    e = r.next(parent);
                    ASSERT_TRUE(e) << where;
                    EXPECT_STREQ(e, member ? "Nb" : "N") << where;
                    EXPECT_EQ(TSCInt32(r.doc), 42) << where;
                    EXPECT_EQ(r.next(parent), nullptr) << where;
                    EXPECT_EQ(r.next(nullptr), nullptr) << where;
                    EXPECT_EQ(r.doc->balance, 0) << where;
                }
            }
        }
    }
}

// A mismatched accessor passes a value over from where TSCNext would: after
// the white space that may follow a minus sign, which in a small window
// decides whether the number fits (block 124, stack reserve 13, 1-byte
// pieces: with its white space the number takes 16 bytes, the room it is
// assured is 16).
TEST(Scalars, WrongTypePassesFromWhereTSCNextWould)
{
    const std::string text = cat({"\f\f\f\f [[[[-\t", std::string(14, ' '), "8]]"});
    std::string passed;
    for (bool call : {false, true}) {
        alignas(8) char block[124];
        Reader r(text, sizeof block, 13, 1, block);
        const char *a = r.next(nullptr);
        const char *b = r.next(a);
        const char *c = r.next(b);
        const char *d = r.next(c);
        ASSERT_STREQ(r.next(d), "N");
        if (call) {
            EXPECT_EQ(TSCBoolean(r.doc), 0);
        }
        std::string walk = r.walk();
        if (!call)
            passed = walk;
        EXPECT_EQ(walk, passed);
    }
    EXPECT_EQ(passed, " #2");
}

// Inside a container already entered, a mismatched accessor passes over the
// rest of it; with the root on top (right after open) it finishes the
// document.
TEST(Scalars, WrongTypeOnAContainerOrTheRoot)
{
    Reader r("[[1,2,3],4]");
    const char *outer = r.next(nullptr);
    const char *inner = r.next(outer);
    ASSERT_STREQ(r.next(inner), "N");
    EXPECT_EQ(TSCInt32(r.doc), 1);
    EXPECT_EQ(TSCBoolean(r.doc), 0);  // the inner array is on top again
    ASSERT_STREQ(r.next(outer), "N");
    EXPECT_EQ(TSCInt32(r.doc), 4);
    EXPECT_EQ(r.next(outer), nullptr);
    EXPECT_EQ(r.next(nullptr), nullptr);
    EXPECT_EQ(r.doc->balance, 0);

    for (int which = 0; which < 3; ++which) {
        Reader s("[1]");
        if (which == 0)
            EXPECT_EQ(TSCInt32(s.doc), 0);
        else if (which == 1)
            EXPECT_EQ(TSCBoolean(s.doc), 0);
        else
            EXPECT_EQ(TSCNumberText(nullptr, s.doc), nullptr);
        EXPECT_EQ(s.doc->top, nullptr);
        EXPECT_EQ(s.next(nullptr), nullptr);
    }
}

// The integer accessors consume the whole number text; the value is what
// the integer conversion gives.
TEST(Scalars, IntegerAccessorsConsumeTheWholeNumber)
{
    struct Case {
        const char *number;
        int64_t value;
    };
    const Case cases[] = {{"2.5", 2}, {"1e5", 1}, {"7.25E+2", 7}, {"0x1p4", 1}, {"0x1F", 31}, {"010.5", 8}};
    for (const Case &c : cases) {
        for (size_t piece : {size_t(1), SIZE_MAX}) {
            std::string doc = cat({"[", c.number, ",3,", c.number, "]"});
            Reader r(doc, 0, 8, piece);
            const char *a = r.next(nullptr);
            ASSERT_STREQ(r.next(a), "N");
            EXPECT_EQ(TSCInt64(r.doc), c.value) << doc;
            ASSERT_STREQ(r.next(a), "N") << doc;
            EXPECT_EQ(TSCUInt32(r.doc), 3u) << doc;
            ASSERT_STREQ(r.next(a), "N") << doc;
            uint64_t n = 0;
            double v = 0;
            TSCIntOrDouble(r.doc, &n, &v);
            EXPECT_EQ(r.next(a), nullptr) << doc;
            EXPECT_EQ(r.next(nullptr), nullptr) << doc;
            EXPECT_EQ(r.doc->balance, 0) << doc;
        }
    }
}

TEST(Scalars, NullHandle)
{
    EXPECT_EQ(TSCInt32(nullptr), 0);
    EXPECT_EQ(TSCUInt32(nullptr), 0u);
    EXPECT_EQ(TSCInt64(nullptr), 0);
    EXPECT_EQ(TSCUInt64(nullptr), 0u);
    EXPECT_EQ(TSCDouble(nullptr), 0.0);
    EXPECT_EQ(TSCBoolean(nullptr), 0);
    EXPECT_EQ(TSCNegative(nullptr), 0);
    uint64_t n = 7;
    EXPECT_EQ(TSCNumberText(&n, nullptr), nullptr);
    EXPECT_EQ(n, 0u);
}

TEST(Scalars, NegativeLastsUntilTheNextPush)
{
    Reader r(R"([-1,"s",[2]])");
    const char *a = r.next(nullptr);
    r.next(a);
    EXPECT_EQ(TSCNegative(r.doc), 1);
    EXPECT_EQ(TSCInt32(r.doc), 1);
    EXPECT_EQ(TSCNegative(r.doc), 1);  // outlives the pop
    ASSERT_STREQ(r.next(a), "S");
    EXPECT_EQ(TSCNegative(r.doc), 0);
}

// The text of numbers as written, and numbers cut by every piece size.
TEST(Scalars, NumberTextAndCutNumbers)
{
    const char *text = "[12345678901234567890,-0,1E400,0x1F,-1.5e-7,1234,7]";
    const char *want[] = {"12345678901234567890", "0", "1E400", "0x1F", "1.5e-7", "1234", "7"};
    const int negative[] = {0, 1, 0, 0, 1, 0, 0};
    for (size_t piece : {size_t(1), size_t(2), size_t(3), size_t(7), SIZE_MAX}) {
        Reader r(text, 600, 8, piece);
        const char *a = r.next(nullptr);
        for (size_t i = 0; i < 7; ++i) {
            ASSERT_STREQ(r.next(a), "N");
            uint64_t n = 0;
            const char *t = TSCNumberText(&n, r.doc);
            ASSERT_TRUE(t);
            EXPECT_EQ(std::string(t, n), want[i]) << piece;
            EXPECT_EQ(TSCNegative(r.doc), negative[i]);
        }
        EXPECT_EQ(r.next(a), nullptr);
        EXPECT_EQ(r.next(nullptr), nullptr);
        EXPECT_EQ(r.doc->balance, 0);
    }
    // The accessors agree, a byte at a time.
    for (size_t piece : {size_t(1), SIZE_MAX}) {
        Reader r("[1234, 5678 ,90.5e1]", 0, 8, piece);
        const char *a = r.next(nullptr);
        r.next(a);
        EXPECT_EQ(TSCInt32(r.doc), 1234);
        r.next(a);
        EXPECT_EQ(TSCUInt64(r.doc), 5678u);
        EXPECT_EQ(*r.doc->cursor, ',');
        r.next(a);
        EXPECT_EQ(TSCDouble(r.doc), 905.0);
    }
}

// The number's text stays intact until the next call even when the white
// space after it reaches the end of the window.
TEST(Scalars, NumberTextSurvivesTheRefillAfterIt)
{
    // 600-byte block: the first window holds 501 bytes; the number's white
    // space runs to its end, and the next delivery would overwrite the digits.
    std::string text = cat({"[", std::string(480, ' '), "987654321", std::string(11, ' '),
                            std::string(20, '\n'), ",42]"});
    Reader r(text, 600, 8);
    const char *a = r.next(nullptr);
    ASSERT_STREQ(r.next(a), "N");
    uint64_t n = 0;
    const char *t = TSCNumberText(&n, r.doc);
    ASSERT_TRUE(t);
    EXPECT_EQ(std::string(t, n), "987654321");
    ASSERT_STREQ(r.next(a), "N");
    EXPECT_EQ(TSCInt32(r.doc), 42);
    EXPECT_EQ(r.next(a), nullptr);
    EXPECT_EQ(r.next(nullptr), nullptr);
    EXPECT_EQ(r.doc->balance, 0);
}

// A number cut by the window's end: refilled and converted whole.
TEST(Scalars, NumberCutByTheWindow)
{
    for (int pad = 490; pad < 502; ++pad) {
        std::string text = cat({"[", std::string(size_t(pad), ' '), "1234,5]"});
        Reader r(text, 600, 8);
        const char *a = r.next(nullptr);
        r.next(a);
        EXPECT_EQ(TSCInt32(r.doc), 1234) << pad;
        EXPECT_EQ(*r.doc->cursor, ',');
    }
}

// Below a kept name of 455 bytes the window can always make room for 12
// bytes at the number's depth (block 600, stack reserve 40): a number of 11 bytes and
// the byte after it reads in every chunking, one of 12 bytes in none: the
// accessor returns its failure value and the document ends.
TEST(Scalars, NumberCutForWantOfRoomIsNoValue)
{
    const std::string name(455, 'a');
    for (size_t piece : {size_t(1), size_t(2), size_t(3), size_t(7), SIZE_MAX}) {
        for (int accessor = 0; accessor < 4; ++accessor) {
            for (const char *number : {"65.61363699", "65.613636999", "65.613636999999977"}) {
                bool fits = std::strlen(number) < 12;
                std::string text = cat({"{\"", name, "\":[-", number, ",43.42]}"});
                Reader r(text, 600, 40, piece);
                const char *o = r.next(nullptr, UINT64_MAX);
                const char *a = r.next(o, UINT64_MAX);
                ASSERT_TRUE(a && *a == 'A');
                ASSERT_STREQ(r.next(a, UINT64_MAX), "N");
                std::string where = cat({number, " accessor ", std::to_string(accessor), " piece ",
                                         std::to_string(piece)});
                double want = fits ? std::strtod(number, nullptr) : 0.0;
                if (accessor == 0) {
                    uint64_t n = 9;
                    const char *t = TSCNumberText(&n, r.doc);
                    EXPECT_EQ(t ? std::string(t, n) : "(none)", fits ? number : "(none)") << where;
                } else if (accessor == 1) {
                    EXPECT_EQ(TSCDouble(r.doc), want) << where;
                } else if (accessor == 2) {
                    EXPECT_EQ(TSCInt64(r.doc), int64_t(want)) << where;
                } else {
                    uint64_t n = 1;
                    double v = 1;
                    EXPECT_EQ(TSCIntOrDouble(r.doc, &n, &v), fits ? 1 : 0) << where;
                    EXPECT_EQ(v, want) << where;
                }
                if (fits) {
                    ASSERT_STREQ(r.next(a, UINT64_MAX), "N") << where;
                    EXPECT_EQ(TSCDouble(r.doc), 43.42);
                    EXPECT_EQ(r.walk(UINT64_MAX), " #0") << where;
                } else {
                    EXPECT_EQ(r.doc->top, nullptr) << where;
                    EXPECT_EQ(r.doc->balance, 3) << where;
                }
            }
        }
    }
    // Passed over unread, alone or in the array not entered, the same
    // number ends the document too.
    for (size_t piece : {size_t(1), size_t(23), SIZE_MAX}) {
        for (bool enter : {false, true}) {
            Reader r(cat({"{\"", name, "\":[-65.613636999,1],\"b\":2}"}), 600, 40, piece);
            const char *o = r.next(nullptr, UINT64_MAX);
            const char *a = r.next(o, UINT64_MAX);
            if (enter) {
                ASSERT_STREQ(r.next(a, UINT64_MAX), "N");
                EXPECT_EQ(r.next(a, UINT64_MAX), nullptr);
            } else {
                EXPECT_EQ(r.next(o, UINT64_MAX), nullptr);
            }
            EXPECT_EQ(r.doc->top, nullptr);
            EXPECT_EQ(r.doc->balance, 3);
        }
    }
}

// What a walk that reads every number leaves after each call: the value's
// bits and sign, every field of the record and the stack, one line per
// value; then every call of the callback.
struct NumberTrace : Reader {
    using Reader::Reader;
    std::string out;
    int count = 0;

    void note(const std::string &what)
    {
        const char *block = reinterpret_cast<const char *>(doc);
        const auto *state = reinterpret_cast<const uint8_t *>(block) + 61;
        out += cat({what, " neg ", std::to_string(TSCNegative(doc)), " cursor ",
                    std::to_string(doc->cursor - block), " end ", std::to_string(doc->data_end - block),
                    " top ", doc->top ? std::to_string(doc->top - block) : "-", " depth ",
                    std::to_string(doc->depth), " balance ", std::to_string(doc->balance), " state ",
                    std::to_string(state[0] | state[1] << 8 | state[2] << 16), " saved ",
                    std::to_string(int(doc->saved_char)), " calls ",
                    std::to_string(source.calls.size()), " ", stack(), "\n"});
    }

    void read(const char *parent)
    {
        while (const char *e = next(parent, UINT64_MAX)) {
            if (*e == 'A' || *e == 'O') {
                read(e);
            } else if (*e == 'N' && ++count % 5 == 0) {
                uint64_t n = 0;
                double v = 0;
                int floating = TSCIntOrDouble(doc, &n, &v);
                note(cat({"mixed ", std::to_string(floating), " ", std::to_string(n), " ",
                          std::to_string(std::bit_cast<uint64_t>(v))}));
            } else if (*e == 'N') {
                note("double " + std::to_string(std::bit_cast<uint64_t>(TSCDouble(doc))));
            } else if (*e == 'S') {
                note("string " + string());
            } else {
                note("literal " + std::to_string(TSCBoolean(doc)));
            }
        }
        note("up");
    }
};

std::string traced_walk(const std::string &text, uint64_t block, uint32_t reserve, size_t piece,
                        bool straight)
{
    bool was = tarn::scan::straight_path;
    tarn::scan::straight_path = straight;
    NumberTrace t(text, block, reserve, piece);
    t.read(nullptr);
    t.out += "closed " + std::to_string(t.close()) + "\n";
    for (const tarn_unit::Call &c : t.calls())
        t.out += cat({std::to_string(c.buffer_at), " ", std::to_string(c.room), " ",
                      std::to_string(c.offset), " ", std::to_string(c.result), "\n"});
    tarn::scan::straight_path = was;
    return t.out;
}

// Arrays and objects of numbers in every form the accessors meet, at many
// offsets from the window's end and cut by refills of many sizes, some
// below a long kept name where the room runs short, and a broken number
// at the end: with the straight path or without it, every call leaves the
// same value and state.
TEST(Scalars, NumbersReadTheSameWithOrWithoutTheStraightPath)
{
    const char *const numbers[] = {
        "-65.613616999999977", "43.420273000000009", "0", "-0", "7", "1.5e+05", "12345678901",
        "505874924095815681", "123456789012345678901", "1.", "-1.e2", "0.000123", "3.14e-2",
        "1.7976931348623157e308", "1e400", "4.9e-324", "0x1p3", "+5", "- 5",
        "9007199254740993", "0.1e1", "1234567.123456789012", "8.5E-7"};
    // Text after which the walk cannot go on: the last value of a document.
    const char *const last[] = {"1.2.3", "1.5x", "7e5e", "-", "1e", "1e+", "2ex", "1.0"};
    const char *const spaces[] = {"", "", " ", "\n  ", "\t", " \n"};
    std::mt19937_64 rng(42);
    auto pick = [&rng](auto &list) { return list[rng() % std::size(list)]; };
    for (int round = 0; round < 60; ++round) {
        std::string name(size_t(round % 3 == 2 ? 410 + round : 0), 'k');
        std::string text = round % 3 == 2 ? cat({"{\"", name, "\":["}) : "[";
        for (int i = 0; i < 120; ++i) {
            if (i)
                text += cat({pick(spaces), ",", pick(spaces)});
            int shape = int(rng() % 10);
            if (shape == 0)
                text += cat({"[", pick(numbers), ",", pick(spaces), pick(numbers), "]"});
            else if (shape == 1)
                text += cat({"{\"n", std::to_string(rng() % 1000), "\"", pick(spaces), ":",
                             pick(spaces), pick(numbers), "}"});
            else if (shape == 2)
                text += rng() % 2 ? "\"s\"" : "true";
            else
                text += pick(numbers);
        }
        text += cat({",", pick(last), round % 3 == 2 ? "]}" : "]"});
        for (uint64_t block : {uint64_t(600), uint64_t(613), uint64_t(1000), uint64_t(3072)}) {
            for (size_t piece : {size_t(1), size_t(5), size_t(31), size_t(200), SIZE_MAX}) {
                uint32_t reserve = round % 3 == 2 ? 40 : 8;
                std::string straight = traced_walk(text, block, reserve, piece, true);
                std::string general = traced_walk(text, block, reserve, piece, false);
                ASSERT_EQ(straight, general) << "round " << round << " block " << block
                                             << " piece " << piece;
            }
        }
    }
}

// Numbers use "." whatever the locale; white space and case still follow it.
TEST(Scalars, CommaDecimalLocaleKeepsThePoint)
{
    const char *names[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8", "nl_NL.UTF-8"};
    std::string old = std::setlocale(LC_ALL, nullptr);
    const char *found = nullptr;
    for (const char *name : names) {
        if (std::setlocale(LC_ALL, name) && *std::localeconv()->decimal_point == ',') {
            found = name;
            break;
        }
    }
    if (!found) {
        std::setlocale(LC_ALL, old.c_str());
        GTEST_SKIP() << "no locale with a comma decimal point is installed";
    }
    Reader r("[0.5,1.25]");
    const char *a = r.next(nullptr);
    r.next(a);
    double first = TSCDouble(r.doc);
    r.next(a);
    uint64_t n = 0;
    double second = 0;
    int floating = TSCIntOrDouble(r.doc, &n, &second);
    std::setlocale(LC_ALL, old.c_str());
    EXPECT_EQ(first, 0.5) << found;
    EXPECT_EQ(floating, 1);
    EXPECT_EQ(second, 1.25);
}

} // namespace
