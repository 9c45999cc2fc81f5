// String values and member names: escapes, the UTF-8 check, pieces, and
// the runs and escapes as the callback sees them.
#include "recorder.h"

#include <gtest/gtest.h>

#include <tarnemit.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

using emit_test::Recorder;
using emit_test::written;
using Calls = std::vector<std::string>;

namespace {

std::string as_string_value(const std::string &bytes, std::size_t block_size = 4096)
{
    return written([&](TEMDocument *d) { TEMStringN(nullptr, bytes.data(), bytes.size(), 1, d); },
                   0, block_size);
}

struct EscapeCase {
    std::string input;
    std::string body;  // between the quotes
};

TEST(Escapes, Table)
{
    const std::vector<EscapeCase> cases = {
        {"plain / text \x7f", "plain / text \x7f"},
        {"\b\t\n\v\f\r", R"(\b\t\n\v\f\r)"},
        {"a\"b\\c", R"(a\"b\\c)"},
        {std::string("\x01\x1f\x00\x07\x0e", 5), R"(\u0001\u001f\u0000\u0007\u000e)"},
        {"\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
        {"\xC3" "A", R"(\xc3A)"},
        {"\xE2\x82" "A", R"(\xe2\x82A)"},
        {"\xC0\x80", R"(\xc0\x80)"},
        {"\xC1\xBF", R"(\xc1\xbf)"},
        {"\xFF", R"(\xff)"},
        {"\xF5\x80\x80\x80", R"(\xf5\x80\x80\x80)"},
        {"\x80" "a\xBF", R"(\x80a\xbf)"},
        // Only lead and continuation bytes are checked.
        {"\xED\xA0\x80", "\xED\xA0\x80"},
        {"\xE0\x80\x80", "\xE0\x80\x80"},
        {"\xF4\x90\x80\x80", "\xF4\x90\x80\x80"},
        // Cut off by the end of the data: copied as far as it goes; a lone
        // lead byte at the very end is written as \u00XX.
        {"ab\xE2\x82", "ab\xE2\x82"},
        {"ab\xF0\x9F\x98", "ab\xF0\x9F\x98"},
        {"ab\xE2", R"(ab\u00e2)"},
        {"\xC2", R"(\u00c2)"},
        {"\xF4", R"(\u00f4)"},
        {"\xC2" "a", R"(\xc2a)"},
        // Runs longer than a word, with the odd byte at every offset.
        {"0123456789abcdef\"0123456789", R"(0123456789abcdef\"0123456789)"},
        {"01234567\xE2\x82\xAC" "89abcdef\t", "01234567\xE2\x82\xAC" "89abcdef\\t"},
    };
    for (const EscapeCase &c : cases)
        EXPECT_EQ(as_string_value(c.input), "\"" + c.body + "\"") << c.body;
}

TEST(Escapes, MemberNamesAreEscapedLikeValues)
{
    std::string out = written([](TEMDocument *d) {
        TEMOpenObject(nullptr, d);
        TEMString("k", "a\"b", 1, d);
        TEMString("\t\x02\xFF", "v", 1, d);
        TEMCloseObject(d);
    });
    EXPECT_EQ(out.substr(1, 10), R"("k":"a\"b")");
    EXPECT_EQ(out, R"({"k":"a\"b","\t\u0002\xff":"v"})");
}

TEST(Strings, NullAndEmpty)
{
    EXPECT_EQ(written([](TEMDocument *d) { TEMString(nullptr, nullptr, 1, d); }), "\"\"");
    EXPECT_EQ(written([](TEMDocument *d) { TEMStringN(nullptr, "x", 0, 1, d); }), "\"\"");

    Recorder recorder;
    TEMDocument *doc = _TEMOpenDocument(0, Recorder::callback, &recorder, 0);
    EXPECT_EQ(TEMStringN("k", nullptr, 3, 1, doc), 0);
    EXPECT_TRUE(recorder.calls.empty());
    EXPECT_EQ(TEMString(nullptr, nullptr, 1, doc), 1);
    EXPECT_EQ(recorder.calls, (Calls{"\"", "", "\""})) << "no comma: the null data changed nothing";
    TEMCloseDocument(doc);
}

// A buffered document that dies in the separator or key reports it, and
// so does one that dies inside the text: the string was not written.
TEST(Strings, BufferedDeathDuringAString)
{
    Recorder recorder;
    recorder.accept = emit_test::refuse_call(0);
    TEMDocument *doc = _TEMOpenDocument(0, Recorder::callback, &recorder, 81);
    TEMOpenArray(nullptr, doc);
    EXPECT_EQ(TEMString("k", "v", 1, doc), 0);
    EXPECT_EQ(TEMCloseDocument(doc), 0);

    recorder = Recorder{};
    recorder.accept = emit_test::refuse_call(0);
    doc = _TEMOpenDocument(0, Recorder::callback, &recorder, 84);
    EXPECT_EQ(TEMString(nullptr, "a\tb", 1, doc), 0);
    EXPECT_EQ(recorder.calls, Calls{"\"a\\t"}) << "refused when \"b\" no longer fits";
    EXPECT_EQ(TEMCloseDocument(doc), 0);
}

// Unbuffered, every run is a call, the empty ones included.
TEST(Strings, RunsAndEscapesAsCalls)
{
    struct Case {
        std::string input;
        Calls calls;
    };
    const std::vector<Case> cases = {
        {"", {"\"", "", "\""}},
        {"\tab", {"\"", "", "\\t", "ab", "\""}},
        {"ab\t", {"\"", "ab", "\\t", "", "\""}},
        {"\t\n", {"\"", "", "\\t", "", "\\n", "", "\""}},
        {"a\xFF\x01" "b", {"\"", "a", "\\xff", "", "\\u0001", "b", "\""}},
        {"caf\xC3\xA9!", {"\"", "caf\xC3\xA9!", "\""}},
    };
    for (const Case &c : cases) {
        Recorder recorder;
        TEMDocument *doc = _TEMOpenDocument(0, Recorder::callback, &recorder, 0);
        EXPECT_EQ(TEMStringN(nullptr, c.input.data(), c.input.size(), 1, doc), 1);
        EXPECT_EQ(recorder.calls, c.calls);
        TEMCloseDocument(doc);
    }
}

TEST(Strings, Pieces)
{
    auto pieces = [](TEMDocument *d) {
        TEMOpenObject(nullptr, d);
        TEMString("k", "ab", 0, d);
        TEMString("ignored", "cd", 1, d);
        TEMString("next", "e", 1, d);
        TEMCloseObject(d);
    };
    EXPECT_EQ(written(pieces, 0), R"({"k":"abcd","next":"e"})");
    EXPECT_EQ(written(pieces, 1), "{\n\t\"k\":\"abcd\",\n\t\"next\":\"e\"\n}");

    // A character split inside: the bytes that continue it are invalid on
    // their own.
    EXPECT_EQ(written([](TEMDocument *d) {
                  TEMString(nullptr, "\xE2\x82", 0, d);
                  TEMString(nullptr, "\xAC", 1, d);
              }),
              "\"\xE2\x82\\xac\"");
    // A piece with finish 0 that is empty still opens the string.
    EXPECT_EQ(written([](TEMDocument *d) {
                  TEMString("k", "", 0, d);
                  TEMString(nullptr, "", 0, d);
                  TEMString(nullptr, "z", 1, d);
              }),
              R"("k":"z")");
}

// The writer's runs and escapes, byte by byte, for comparison with the
// word-at-a-time walk: the calls an unbuffered document makes for `bytes`.
Calls reference_calls(const std::string &bytes)
{
    Calls calls = {"\""};
    std::string run;
    auto escape = [&](std::string text) {
        calls.push_back(run);
        calls.push_back(std::move(text));
        run.clear();
    };
    char text[8];
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        auto b = static_cast<unsigned char>(bytes[i]);
        const char *letters = "btnvfr";
        if (b >= 0x08 && b <= 0x0D) {
            escape(std::string("\\") + letters[b - 0x08]);
        } else if (b == '"' || b == '\\') {
            escape(std::string("\\") + static_cast<char>(b));
        } else if (b < 0x20) {
            std::snprintf(text, sizeof text, "\\u00%02x", b);
            escape(text);
        } else if (b < 0x80) {
            run += static_cast<char>(b);
        } else {
            std::size_t n = b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3
                          : b >= 0xF0 && b <= 0xF4 ? 4 : 0;
            std::size_t have = std::min(n, bytes.size() - i);
            bool valid = n != 0;
            for (std::size_t k = 1; valid && k < have; ++k)
                valid = (static_cast<unsigned char>(bytes[i + k]) & 0xC0) == 0x80;
            if (valid && have > 1) {
                run += bytes.substr(i, have);
                i += have - 1;
            } else {
                std::snprintf(text, sizeof text, valid ? "\\u00%02x" : "\\x%02x", b);
                escape(text);
            }
        }
    }
    calls.push_back(run);
    calls.push_back("\"");
    return calls;
}

TEST(Strings, WordWalkMatchesByteWalk)
{
    std::mt19937 random(4);
    const std::string interesting = "\"\\\t\x01\x7f\x80\xbf\xc2\xdf\xe0\xef\xf0\xf4\xf5\xff";
    for (int i = 0; i < 20000; ++i) {
        std::string bytes(random() % 48, 'a');
        for (char &b : bytes) {
            unsigned pick = random() % 8;
            if (pick == 0)
                b = static_cast<char>(random());
            else if (pick == 1)
                b = interesting[random() % interesting.size()];
            else if (pick == 2)
                b = static_cast<char>(0x80 + random() % 0x40);
            else
                b = static_cast<char>(0x20 + random() % 0x5F);
        }
        Recorder recorder;
        TEMDocument *doc = _TEMOpenDocument(0, Recorder::callback, &recorder, 0);
        TEMStringN(nullptr, bytes.data(), bytes.size(), 1, doc);
        TEMCloseDocument(doc);
        ASSERT_EQ(recorder.calls, reference_calls(bytes)) << i;
    }
}

// ---- Strict output ----

const std::string fffd = "\xEF\xBF\xBD";

// Writes `pieces` as one string value of a strict document; the text and
// the count of replaced bytes.
std::pair<std::string, uint64_t> strict_string(const std::vector<std::string> &pieces,
                                               std::size_t block_size = 4096)
{
    uint64_t replaced = 0;
    std::string out = written(
        [&](TEMDocument *d) {
            EXPECT_EQ(TEMSetStrict(1, d), 1);
            for (std::size_t i = 0; i < pieces.size(); ++i)
                EXPECT_EQ(TEMStringN(nullptr, pieces[i].data(), pieces[i].size(),
                                     i + 1 == pieces.size(), d),
                          1);
            replaced = TEMReplacedBytes(d);
        },
        0, block_size);
    return {out, replaced};
}

struct StrictCase {
    std::string input;
    std::string body;
    uint64_t replaced;
};

TEST(Strict, Table)
{
    const std::vector<StrictCase> cases = {
        {"\v", R"(\u000b)", 0},
        {"\b\t\n\f\r\"\\\x01", R"(\b\t\n\f\r\"\\\u0001)", 0},
        {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", 0},
        // The edges of the valid ranges.
        {"\xC2\x80\xDF\xBF\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80\xF0\x90\x80\x80\xF4\x8F\xBF\xBF",
         "\xC2\x80\xDF\xBF\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80\xF0\x90\x80\x80\xF4\x8F\xBF\xBF", 0},
        // Each byte that begins no valid character, the next judged afresh.
        {"\xC3" "A", fffd + "A", 1},
        {"\xE2\x82" "A", fffd + fffd + "A", 2},
        {"\xE2\xE2\x82\xAC", fffd + "\xE2\x82\xAC", 1},
        {"\xC0\x80", fffd + fffd, 2},
        {"\xE0\x80\xAF", fffd + fffd + fffd, 3},              // overlong
        {"\xED\xA0\x80", fffd + fffd + fffd, 3},              // encoded surrogate
        {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd, 4},   // above U+10FFFF
        {"\xF0\x8F\xBF\xBF", fffd + fffd + fffd + fffd, 4},   // overlong
        {"\xF5\x80", fffd + fffd, 2},
        {"\xFF" "a\x80", fffd + "a" + fffd, 2},
        // Cut off by the end of a finished string.
        {"ab\xE2", "ab" + fffd, 1},
        {"ab\xF0\x9F\x98", "ab" + fffd + fffd + fffd, 3},
    };
    for (const StrictCase &c : cases) {
        auto [out, replaced] = strict_string({c.input});
        EXPECT_EQ(out, "\"" + c.body + "\"") << c.body;
        EXPECT_EQ(replaced, c.replaced) << c.body;
        EXPECT_EQ(strict_string({c.input}, 0).first, out) << "unbuffered, " << c.body;
    }
}

// However a text is cut into two or three pieces, strict output is that of
// the whole text: a character cut at a piece's end is completed by the
// next piece, and what can never be completed is replaced as it would be.
TEST(Strict, PiecesCutAnywhereMatchTheWhole)
{
    const std::vector<std::string> texts = {
        "a\xE2\x82\xAC" "b\xF0\x9F\x98\x80\xC3\xA9",
        "\xE2\x82" "A\xE2\xE2\x82\xAC\xF0\x9F\x98",
        "\xED\xA0\x80\xF4\x90\x80\x80\xC0\xAF\xE0\xA0\x80\xFF\v",
        "\xF0\x9F\xC3\xA9\xE2\x82\xF0\x9F\x98\x80",
    };
    for (const std::string &text : texts) {
        auto whole = strict_string({text});
        for (std::size_t i = 0; i <= text.size(); ++i) {
            ASSERT_EQ(strict_string({text.substr(0, i), text.substr(i)}), whole) << i;
            for (std::size_t j = i; j <= text.size(); ++j)
                ASSERT_EQ(strict_string({text.substr(0, i), text.substr(i, j - i), text.substr(j)}, 0),
                          whole)
                    << i << " " << j;
        }
    }
}

TEST(Strict, HeldBytesAndNames)
{
    // A finishing piece that is empty replaces what is held.
    EXPECT_EQ(strict_string({"\xE2\x82", ""}).first, "\"" + fffd + fffd + "\"");
    // Held across empty pieces, then completed.
    EXPECT_EQ(strict_string({"\xF0", "", "\x9F", "", "\x98\x80"}).first, "\"\xF0\x9F\x98\x80\"");
    // A raw piece that continues the string replaces them before its text.
    EXPECT_EQ(written([](TEMDocument *d) {
                  TEMSetStrict(1, d);
                  TEMString(nullptr, "x\xE2\x82", 0, d);
                  TEMRawValue(nullptr, "\xAC\"", 1, d);
                  EXPECT_EQ(TEMReplacedBytes(d), 2u);
              }),
              "\"x" + fffd + fffd + "\xAC\"");
    // Names are whole strings: nothing is held from them.
    EXPECT_EQ(written([](TEMDocument *d) {
                  TEMSetStrict(1, d);
                  TEMOpenObject(nullptr, d);
                  TEMNull("k\v\xE2\x82", d);
                  TEMString("\xFF", "v", 1, d);
                  TEMCloseObject(d);
                  EXPECT_EQ(TEMReplacedBytes(d), 3u);
              }),
              "{\"k\\u000b" + fffd + fffd + "\":null,\"" + fffd + "\":\"v\"}");
    // The default output is unchanged, and so is a document strict no longer.
    EXPECT_EQ(written([](TEMDocument *d) {
                  TEMSetStrict(1, d);
                  TEMSetStrict(0, d);
                  TEMString(nullptr, "\v\xFF\xE2\x82", 0, d);
                  TEMString(nullptr, "\xAC", 1, d);
                  EXPECT_EQ(TEMReplacedBytes(d), 0u);
              }),
              "\"\\v\\xff\xE2\x82\\xac\"");
}

TEST(Strict, NumbersAndHandles)
{
    EXPECT_EQ(TEMSetStrict(1, nullptr), 0);
    EXPECT_EQ(TEMReplacedBytes(nullptr), 0u);
    EXPECT_EQ(written([](TEMDocument *d) {
                  TEMSetRadix(16, d);
                  TEMSetStrict(1, d);
                  TEMOpenArray(nullptr, d);
                  EXPECT_EQ(TEMDouble("k", INFINITY, d), 0);
                  EXPECT_EQ(TEMDouble(nullptr, NAN, d), 0);
                  EXPECT_EQ(TEMInt32(nullptr, -1, d), 1);
                  EXPECT_EQ(TEMUInt64(nullptr, 255, d), 1);
                  EXPECT_EQ(TEMDouble(nullptr, 0.5, d), 1);
                  TEMSetStrict(0, d);
                  TEMInt32(nullptr, -1, d);
                  TEMDouble(nullptr, INFINITY, d);
                  TEMCloseArray(d);
              }),
              "[-1,255,5.000000e-01,0xffffffff,inf]");
}

} // namespace
