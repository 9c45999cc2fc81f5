// TSCStringEx: escapes, surrogate pairs, pieces of strings longer than the
// window, and strings cut anywhere by the way the input arrives.
#include "recording_source.h"

#include <gtest/gtest.h>

namespace {

using tarn_unit::cat;
using tarn_unit::Reader;

const size_t kPieces[] = {1, 2, 3, 7, SIZE_MAX};

// The value of the top-level string in `text`, and what follows it.
std::string first_string(const std::string &text, size_t piece = SIZE_MAX, uint64_t block = 0)
{
    Reader r(text, block, 8, piece);
    const char *e = r.next(nullptr);
    if (!e || *e != 'S')
        return "(no string)";
    return r.string();
}

TEST(Strings, Escapes)
{
    struct Case {
        const char *json;
        std::string value;
    };
    const Case cases[] = {
        {R"("plain")", "plain"},
        {R"("")", ""},
        {R"("\b\f\n\r\t")", "\b\f\n\r\t"},
        {R"("\B\F\N\R\T")", "\b\f\n\r\t"},
        {R"("\"\\\/\'\5")", "\"\\/'5"},
        {R"("\v\q")", "vq"},
        {R"("\u0041\u00e9\u20ac")", "A\xC3\xA9\xE2\x82\xAC"},
        {R"("\U0041\u00E9")", "A\xC3\xA9"},
        {R"("a\u0000b")", std::string("a\0b", 3)},
        {R"("\x41\xff\x4G\X61")", "A\xFFPa"},
        {R"("\x00")", std::string("\0", 1)},
        {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},
        {R"("\uD83D\UDE00")", "\xF0\x9F\x98\x80"},
        {R"("\ud83dx")", "x"},           // a high half without its partner
        {R"("\ude00")", ""},             // a low half alone
        {R"("\ud83d\u0041")", "A"},      // high half, then an escape on its own
        {R"("\ud83d\ud83d\ude00")", "\xF0\x9F\x98\x80"},
        {R"("\u12")", ""},               // input ends inside the escape
        {R"("abc)", "abc"},              // input ends inside the string
        {R"("ab\)", "ab"},
        {"\"tab\tand\x01\x7f\xC3\xA9\"", "tab\tand\x01\x7f\xC3\xA9"},
        {R"("\u005C\u0022x")", "\\\"x"},  // decoded quote and backslash are text
    };
    for (const Case &c : cases)
        for (size_t piece : kPieces)
            EXPECT_EQ(first_string(c.json, piece), c.value) << c.json << " piece " << piece;
}

TEST(Strings, PieceAndWhatFollows)
{
    Reader r(R"(["plain",1])");
    r.next(nullptr);
    const char *a = r.doc->top;
    ASSERT_STREQ(r.next(a), "S");
    int complete = -1;
    uint64_t length = 99;
    const char *p = TSCStringEx(&complete, &length, r.doc);
    ASSERT_TRUE(p);
    EXPECT_STREQ(p, "plain");
    EXPECT_EQ(length, 5u);
    EXPECT_EQ(complete, 1);
    EXPECT_EQ(*r.doc->cursor, ',');
    EXPECT_EQ(r.stack(), "A|A");

    // No string on top: null, complete 1, length untouched, nothing popped.
    ASSERT_STREQ(r.next(a), "N");
    complete = -1;
    length = 99;
    EXPECT_EQ(TSCStringEx(&complete, &length, r.doc), nullptr);
    EXPECT_EQ(complete, 1);
    EXPECT_EQ(length, 99u);
    EXPECT_EQ(r.stack(), "A|A|N");
    EXPECT_EQ(TSCInt32(r.doc), 1);
    EXPECT_EQ(TSCStringEx(nullptr, nullptr, nullptr), nullptr);
}

TEST(Strings, TextAfterTheClosingQuoteIsPassed)
{
    Reader r(R"(["abc"  xyz ,"d"])");
    const char *a = r.next(nullptr);
    ASSERT_STREQ(r.next(a), "S");
    EXPECT_EQ(r.string(), "abc");
    EXPECT_EQ(*r.doc->cursor, ',');
    EXPECT_STREQ(r.next(a), "S");
    EXPECT_EQ(r.string(), "d");
}

TEST(Strings, UEscapeTakesInTheClosingQuote)
{
    // \u41 then the quote and the comma as the four characters: E4 80 9C.
    Reader r(R"(["\u41",9,"z"])");
    const char *a = r.next(nullptr);
    ASSERT_STREQ(r.next(a), "S");
    EXPECT_EQ(r.string(), "\xE4\x80\x9C" "9,");
    EXPECT_EQ(*r.doc->cursor, ']');
}

// A string longer than the window comes in pieces, all but the last with
// complete 0, that join to the decoded text, whatever the input's pieces.
TEST(Strings, LongerThanTheWindow)
{
    std::string decoded;
    std::string json = "[\"";
    for (int i = 0; i < 1280; ++i) {
        char c = char('a' + i % 26);
        if (i % 50 == 7) {
            json += "\\n";
            decoded += '\n';
        } else if (i % 97 == 3) {
            json += "\\ud83d\\ude00";
            decoded += "\xF0\x9F\x98\x80";
        } else {
            json += c;
            decoded += c;
        }
    }
    json += "\",true]";
    for (size_t piece : kPieces) {
        Reader r(json, 600, 8, piece);
        const char *a = r.next(nullptr);
        ASSERT_STREQ(r.next(a), "S");
        std::string joined;
        int pieces = 0;
        int complete = 0;
        while (!complete) {
            uint64_t n = 0;
            const char *p = TSCStringEx(&complete, &n, r.doc);
            ASSERT_TRUE(p);
            EXPECT_EQ(p[n], 0);
            joined.append(p, n);
            ++pieces;
            EXPECT_EQ(complete ? "A|A" : "A|A|S", r.stack());
        }
        EXPECT_EQ(joined, decoded) << "piece " << piece;
        EXPECT_GE(pieces, 3);
        ASSERT_STREQ(r.next(a), "T");
        EXPECT_EQ(TSCBoolean(r.doc), 1);
        EXPECT_EQ(r.next(a), nullptr);
        EXPECT_EQ(r.next(nullptr), nullptr);
        EXPECT_EQ(r.doc->balance, 0);
    }
}

// An escape cut by the end of a full window: the piece ends before the
// backslash and the next one begins with the decoded escape.
TEST(Strings, EscapeCutByAFullWindow)
{
    // Window of 600 - 91 - 8 = 501 bytes: "[" and the quote, then text that
    // puts the escape across the window's end.
    for (int before = 490; before < 502; ++before) {
        std::string json = "[\"" + std::string(size_t(before), 'a') + "\\u00e9\\ud83d\\ude00z\"]";
        Reader r(json, 600, 8);
        const char *a = r.next(nullptr);
        ASSERT_STREQ(r.next(a), "S");
        EXPECT_EQ(r.string(), std::string(size_t(before), 'a') + "\xC3\xA9\xF0\x9F\x98\x80z") << before;
        EXPECT_EQ(r.next(a), nullptr);
        EXPECT_EQ(r.next(nullptr), nullptr);
        EXPECT_EQ(r.doc->balance, 0);
    }
}

// The piece stays intact until the next call when the text after the closing
// quote runs to the window's end and needs a refill to reach its delimiter.
TEST(Strings, PieceSurvivesTheRefillAfterIt)
{
    for (int before = 480; before < 502; ++before) {
        std::string value = cat({std::string(size_t(before) - 480, 'p'), "\\n", std::string(20, 'q')});
        std::string json = cat({"[", std::string(480, ' '), "\"", value, "\"", std::string(30, ' '), ",7]"});
        std::string want = cat({std::string(size_t(before) - 480, 'p'), "\n", std::string(20, 'q')});
        for (size_t piece : {size_t(7), SIZE_MAX}) {
            Reader r(json, 600, 8, piece);
            const char *a = r.next(nullptr);
            ASSERT_STREQ(r.next(a), "S");
            int complete = 0;
            uint64_t n = 0;
            const char *p = TSCStringEx(&complete, &n, r.doc);
            ASSERT_TRUE(p);
            ASSERT_EQ(complete, 1) << before;
            EXPECT_EQ(std::string(p, n), want) << before << " piece " << piece;
            ASSERT_STREQ(r.next(a), "N");
            EXPECT_EQ(TSCInt32(r.doc), 7);
            EXPECT_EQ(r.next(a), nullptr);
            EXPECT_EQ(r.next(nullptr), nullptr);
            EXPECT_EQ(r.doc->balance, 0);
        }
    }
}

// A NUL decoded from an escape keeps the text after it when the window is
// compacted while the string is being decoded.
TEST(Strings, DecodedNulSurvivesCompaction)
{
    std::string json = "[\"" + std::string(480, 'x') + "\\u0000" + std::string(100, 'y') + "\",\"after\"]";
    std::string want = std::string(480, 'x') + std::string(1, '\0') + std::string(100, 'y');
    for (size_t piece : kPieces) {
        Reader r(json, 600, 8, piece);
        const char *a = r.next(nullptr);
        ASSERT_STREQ(r.next(a), "S");
        EXPECT_EQ(r.string(), want) << piece;
        ASSERT_STREQ(r.next(a), "S");
        EXPECT_EQ(r.string(), "after");
        EXPECT_EQ(r.next(a), nullptr);
    }
}

// Many escapes through a big block: decoding stays in place and the values
// after the string are intact.
TEST(Strings, ManyEscapesInABigBlock)
{
    std::string json = "[";
    std::string want;
    for (int i = 0; i < 2000; ++i) {
        json += "\"a\\nb\\u00e9\",";
        want += "a\nb\xC3\xA9|";
    }
    json += "7]";
    for (size_t piece : {size_t(3), SIZE_MAX}) {
        Reader r(json, 1 << 20, 8, piece);
        const char *a = r.next(nullptr);
        std::string got;
        while (const char *e = r.next(a)) {
            if (*e == 'S')
                got += r.string() + "|";
            else
                EXPECT_EQ(TSCInt32(r.doc), 7);
        }
        EXPECT_EQ(got, want);
        EXPECT_EQ(r.next(nullptr), nullptr);
        EXPECT_EQ(r.doc->balance, 0);
    }
}

TEST(Strings, StoppingEarlyThenNext)
{
    std::string json = "[\"" + std::string(1000, 'q') + "\\\"" + std::string(1000, 'r') + "\",5]";
    for (size_t piece : kPieces) {
        Reader r(json, 600, 8, piece);
        const char *a = r.next(nullptr);
        ASSERT_STREQ(r.next(a), "S");
        int complete = 1;
        ASSERT_TRUE(TSCStringEx(&complete, nullptr, r.doc));
        EXPECT_EQ(complete, 0);
        ASSERT_STREQ(r.next(a), "N");  // the rest of the string is passed over
        EXPECT_EQ(TSCInt32(r.doc), 5);
        EXPECT_EQ(r.next(a), nullptr);
        EXPECT_EQ(r.next(nullptr), nullptr);
        EXPECT_EQ(r.doc->balance, 0);
    }
}

// A string at the deepest level that the window can never hold more of ends
// the document instead of handing out empty pieces for ever. Through a
// 600-byte block with a stack reserve of 3 the name is kept to the 504 bytes
// the window assures it, which leaves its value one byte: plain text comes
// a byte at a time, an escape never fits.
TEST(Strings, NoRoomEverEndsTheDocument)
{
    for (bool escape : {false, true}) {
        std::string value = cat({escape ? "\\u00e9" : "", std::string(700, 'v')});
        Reader r(cat({"{\"", std::string(700, 'n'), "\":\"", value, "\"}"}), 600, 3);
        const char *o = r.next(nullptr, 1000);
        ASSERT_STREQ(o, "O");
        const char *e = r.next(o, 1000);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(std::string(e), cat({"S", std::string(504, 'n')}));
        EXPECT_EQ(TSCNameCut(r.doc), 1);
        if (!escape) {
            EXPECT_EQ(r.string(), value);
            EXPECT_EQ(r.next(o), nullptr);
            EXPECT_EQ(r.next(nullptr), nullptr);
            EXPECT_EQ(r.doc->balance, 0);
            continue;
        }
        int complete = 0;
        EXPECT_EQ(TSCStringEx(&complete, nullptr, r.doc), nullptr);
        EXPECT_EQ(complete, 1);
        EXPECT_EQ(r.doc->top, nullptr);
        EXPECT_GT(r.doc->balance, 0);
        EXPECT_EQ(r.next(nullptr), nullptr);
    }
}

// The window can always make room for 7 bytes of this name (block 108,
// stack reserve 9): kept to 6 bytes, whatever more the limit asks, it fills
// the window, so the push at the next depth ends the document, however the
// input arrives.
TEST(Strings, NoRoomAtTheNextDepthEndsTheDocument)
{
    const char *json = R"({"abcdefghijklmnopqrstuvwxyz12345678":[true,"x"]})";
    for (size_t piece : {size_t(1), size_t(2), size_t(3), size_t(7), SIZE_MAX}) {
        for (uint64_t limit : {uint64_t(6), uint64_t(16), UINT64_MAX}) {
            alignas(8) char block[108];
            Reader r(json, sizeof block, 9, piece, block);
            EXPECT_EQ(r.walk(limit), "{abcdef:[]} #3") << piece;
            EXPECT_EQ(r.doc->depth, 3);
        }
    }
}

// After a high surrogate's escape, input is fetched only while what has come
// could still be its partner: a byte-wise source must not fill the window and
// cut the name's first piece where whole input does not. Decoded, the
// escape u d 8 0 and a backslash is a high half (the backslash valued 13)
// and the quote after it ends the name; passed over, the same bytes hold an
// escaped quote instead.
TEST(Strings, PartnerFetchStopsWhenRuledOut)
{
    for (int pad = 484; pad < 500; ++pad) {
        std::string json = cat({"{\"", std::string(size_t(pad), 'a'), "\\ud80\\\":1,\"k\":2}"});
        std::string want;
        for (size_t piece : {SIZE_MAX, size_t(1), size_t(2), size_t(3), size_t(7)}) {
            Reader r(json, 600, 8, piece);
            std::string got = r.walk(UINT64_MAX);
            if (want.empty())
                want = got;
            else
                EXPECT_EQ(got, want) << pad << " piece " << piece;
        }
    }
}

// Member names and values cut by every piece size read as when whole.
TEST(Strings, NamesCutAnywhere)
{
    const char *json = R"({"\u00e9t\u00e9":"\ud83d\ude00","k\x41y":"\u20ac","plain":"a\"b"})";
    Reader whole(json);
    std::string want = whole.walk();
    EXPECT_EQ(want, "{\xC3\xA9t\xC3\xA9:\"\xF0\x9F\x98\x80\",kAy:\"\xE2\x82\xAC\",plain:\"a\"b\"} #0");
    for (size_t piece : kPieces) {
        for (uint64_t block : {uint64_t(600), uint64_t(3072), uint64_t(1) << 20}) {
            Reader r(json, block, 8, piece);
            EXPECT_EQ(r.walk(), want) << piece << " " << block;
        }
    }
}

} // namespace
