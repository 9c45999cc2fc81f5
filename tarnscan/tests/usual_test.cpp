// The reader's usual steps against its general path.
//
// Two documents read the same text through the same calls, one taking the
// usual steps where they apply and one always taking the general path.
// After every call both must have returned the same (pointers as offsets in
// their block) and both blocks must be equal byte for byte: the record, its
// pointers as offsets and the source's own pointer left out, and everything
// after it, the stack's stale bytes and the window's consumed ones included.
// The calls are chosen by a seeded generator: enter a container or pass
// over it, leave one early, read a value with its accessor, in part, with
// an accessor of another type, or not at all.
#include "lockstep.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;
using tarn_test::Lockstep;
using tarn_test::Reading;

std::string read_file(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

const fs::path kData = fs::path(TARN_SOURCE_DIR) / "tarnscan" / "tests" / "data";

const Reading kReadings[] = {
    {3072, 64, SIZE_MAX, 1024}, {600, 8, 1, 1024},  {700, 3, 7, 3},     {600, 17, SIZE_MAX, 0},
    {640, 40, 5, 16},           {3072, 1000, 3, 40}, {620, 100, 64, 20},
};

// Texts near the edges of the usual steps: names and white space around
// 16 and 32 bytes, empty containers, nesting up to the reserve, escapes,
// comments, NULs, stray separators, bytes that are white space elsewhere.
std::vector<std::string> edge_texts()
{
    std::vector<std::string> texts = {
        "[]", "{}", "[[],{},[[]],{\"a\":{}}]", "[1,]", "[,1]", "{\"a\":1,}", "[1 2]", "{\"a\" 1}",
        "{\"a\":1 \"b\":2}", "{} xy", "[[[[[[[[[[1]]]]]]]]]]", "{\"a\":{\"b\":{\"c\":{\"d\":[1,[2]]}}}}",
        "[1,\x0b 2,\x0c 3]", "[1,\x7f]", "{\"a\":\x0b 1}", "[# c\n1,# d\n2]", "{\"a\"x:1,\"b\" :2}",
        "{\"\\u0041b\":1,\"c\\\"d\":2}", "[\"a\\\"b\",\"\\u00e9\"]", "[tru, nul, fals, true1]",
        "{\"a\":-,\"b\":-1.5e3,\"c\":+2}", "[1,\0002]", "{\"a\":\"x\"y,\"b\":1}", "[\"\xc3\xa9\", \"\"]",
        "{\"a\":[],\"b\":{},\"\":1}", "[{]", "{[}", "[\n\r\t 1 \n\r\t ,\n\r\t 2\n\r\t ]",
        "{\"a\":{\"b\":1,},\"c\":2}", "{\"a\":1, x\"b\":2}", "{\"a\":1,\n 7\"b\":2}",
    };
    // Each again with room behind it for the steps that look 64 bytes ahead.
    for (size_t i = 0, n = texts.size(); i < n; ++i)
        texts.push_back(texts[i] + std::string(70, ' '));
    // Built by appending: g++ 12 warns falsely on chains of operator+.
    auto join = [](std::initializer_list<std::string_view> parts) {
        std::string s;
        for (std::string_view p : parts)
            s.append(p);
        return s;
    };
    for (size_t n : {0, 1, 3, 4, 7, 8, 15, 16, 17, 31, 32, 33, 40}) {
        std::string name(n, 'n');
        for (size_t i = 0; i < n; ++i)
            name[i] = char('a' + i % 26);
        std::string ws(n, ' ');
        texts.push_back(join({"{\"", name, "\":1,\"", name, "\":[true],\"", name, "\":{\"", name, "\":null}}"}));
        texts.push_back(join({"[", ws, "1,", ws, "\n", ws, "2", ws, ",", ws, "[", ws, "]", ws, "]"}));
        texts.push_back(join({"{\n", ws, "\"", name, "\"", ws, ":", ws, "\"", name, "\"", ws, "\n}"}));
    }
    // A member's indentation and name together around the 64 bytes a
    // member's step looks at once, the name around its 32; TAB and CR in
    // the indentation, escapes in the name and just after it.
    for (size_t indent : {0, 14, 15, 30, 31, 32, 33, 47, 62, 63, 64}) {
        std::string text = "{\"a\":0";
        for (const char *blank : {"\n", "\n\t", "\r\n"}) {
            for (size_t n : {0, 1, 30, 31, 32, 33}) {
                std::string name(n, 'k');
                for (const char *tail : {"", "\\\"", "\\n", "\":\"\\\\"}) {
                    std::string ws = blank + std::string(indent, ' ');
                    text.append(join({",", ws, "\"", name, tail, "\":", std::to_string(n)}));
                }
            }
        }
        texts.push_back(text + "\n}");
    }
    // Containers to pass over whose strings and white space hold, somewhere
    // around a 64-byte edge, a byte that ends or changes them: NUL, an
    // escaped quote or backslash, TAB, CR, VT.
    const std::string_view odd[] = {"\\\"", "\\\\", {"\0", 1}, "\t", "\r", "\x0b"};
    for (std::string_view bad : odd) {
        for (size_t at : {50, 60, 62, 63, 64, 65, 70, 126, 127, 128}) {
            std::string pad(at % 61, 's'), indent(at % 17, ' '), lead(at - at % 61, ' ');
            std::string inner = join({"{\"k\":\"", pad, bad, "x\",\n", indent, bad, "\"m\": [1, \"y\"]}"});
            texts.push_back(join({"[", lead, inner, ",\n  [", inner, "], 7]", std::string(70, ' ')}));
        }
    }
    // Numbers in containers to pass over, each followed by bytes that end
    // it or by ones that do not, with room behind for a 32-byte look.
    for (std::string_view after : {",", "]", " ,", "\t,", "\x0b,", "\x0c,", "\x01,", ":", "\"x\",", "x,", ".5,",
                                   "e5,", "E+5,", ".,", "}", "/c/,", "(1),"}) {
        for (std::string_view number : {"0", "-1", "12.5", "-0.25", "01", "-", "1e", "-.5",
                                        "123456789012345678901234567890"}) {
            texts.push_back(join({"[[", number, after, "7],{\"a\":", number, after, "\"b\":1},", number, after, "3]",
                                  std::string(40, ' ')}));
        }
    }
    std::string many = "[";
    for (int i = 0; i < 400; ++i)
        many.append(join({i ? "," : "", "{\"id\":", std::to_string(i * 7919),
                          ",\"name\":\"item\",\"tags\":[\"a\",[]],\"ok\":", i % 2 ? "true" : "false", "}"}));
    texts.push_back(many + "]");
    return texts;
}

// Scalars for the usual pass over a value left unread, each at the edges
// of what it takes: digit runs around the two 8-byte words and the 32
// bytes it looks at, a leading zero, points and exponents, bytes after a number that
// a conversion looks at or that are white space elsewhere; strings with
// escapes (a backslash last before the closing quote or the window's end),
// NULs, text between the closing quote and the delimiter, white space first;
// literals that go on in letters, digits or bytes from 0x80. Each stands in
// an array, in an object, and at the top level, with room behind it for the
// looks ahead, and cut by pieces wherever the readings cut them.
std::vector<std::string> pass_texts()
{
    // Built by appending: g++ 12 warns falsely on chains of operator+.
    auto join = [](std::initializer_list<std::string_view> parts) {
        std::string s;
        for (std::string_view p : parts)
            s.append(p);
        return s;
    };
    std::vector<std::string> scalars = {
        "0", "-0", "01", "00", "0.5", "0.", "-.5", "+1", "- 1", "1.", "1.e5", "1e5", "1E+5", "1e-", "12.5e3", "0x1F",
        "1.2.3", "1..2", "5./", "0/", "12345678901234567.5", "0.00000000000000000000000001",
        "\"\"", "\"a\"", "\"\\\\\"", "\"a\\\"b\"", "\"\\u00e9\\n\"", "\"  x\"", "\" \"", "\"\x0b x\"",
        "\"x\"y", "\"x\" ", "\"x\"\t", "\"\xc3\xa9\"",
        "true", "false", "null", "truex", "truez", "nullZ", "null1", "nul", "True", "false\xc3\xa9", "tru", "null\x0b",
    };
    for (size_t n : {1, 7, 8, 9, 15, 16, 17, 23, 24, 25, 29, 30, 31, 32, 40}) {
        std::string digits(n, '7');
        scalars.push_back(digits);
        scalars.push_back(join({"-", digits, ".", digits}));
        scalars.push_back(join({"3.", digits}));
        scalars.push_back(join({digits, "e", digits.substr(0, 2)}));
        scalars.push_back(join({"\"", std::string(n * 3, 's'), "\\\"", std::string(n, 't'), "\""}));
    }
    scalars.push_back(std::string("\"a\0b\"", 5));
    scalars.push_back(std::string("1\0", 2));
    std::vector<std::string> texts;
    for (const std::string &v : scalars) {
        for (std::string_view after : {",", "]", " ,", "\n  ,", "\x0b,", "x,", ":", "}"}) {
            texts.push_back(join({"[", v, after, v, ",", v, "]", std::string(60, ' ')}));
            texts.push_back(join({"{\"k\":", v, after, "\"m\": ", v, ",\n  \"n\":[", v, "]}", std::string(60, ' ')}));
            texts.push_back(join({v, after, v}));
        }
    }
    return texts;
}

// Numbers below a long kept name, where the room a refill can always make
// for them runs short (kRoomReadings): one that does not fit is cut
// whichever way TSCNext meets it, and the document ends.
const Reading kRoomReadings[] = {{600, 40, 1, 1024}, {600, 40, 7, 1024}, {600, 40, SIZE_MAX, 1024}};

std::vector<std::string> room_texts()
{
    std::vector<std::string> texts;
    for (size_t n : {430, 440, 450, 455, 460, 470}) {
        for (const char *number : {"65.61363699", "65.613636999", "65.613636999999977", "12345678901234"}) {
            for (const char *open : {"[", "{\"b\":[", "[[", "{\"b\":{\"c\":"}) {
                std::string text = "{\"";
                text.append(n, 'a').append("\":").append(open).append("-").append(number);
                text.append(",43.42, \"x\", true]}]}}");
                texts.push_back(text);
            }
        }
    }
    return texts;
}

template <size_t N = std::size(kReadings)>
void run_all(const std::string &name, const std::string &text, size_t most_calls, uint32_t leave_share = 0,
             const Reading (&readings)[N] = kReadings)
{
    uint64_t seed = 1;
    for (const Reading &r : readings) {
        for (int walk = 0; walk < 2; ++walk) {
            Lockstep step(text, r, name + " (block " + std::to_string(r.block) + ", reserve " +
                                       std::to_string(r.reserve) + ", piece " + std::to_string(r.piece) +
                                       ", walk " + std::to_string(walk) + ")");
            step.leave_share = leave_share;
            step.walk(seed++ * 0x2545F4914F6CDD1Du, most_calls);
            if (step.diverged) {
                ADD_FAILURE() << step.failure;
                return;
            }
        }
    }
}

TEST(UsualSteps, EdgeTextsAsTheGeneralPath)
{
    int i = 0;
    for (const std::string &text : edge_texts())
        run_all("edge text " + std::to_string(i++), text, 100000);
}

// Scalars left unread: most or all of them passed over by TSCNext, the
// usual pass against the general path's.
TEST(UsualSteps, ScalarsPassedOverAsTheGeneralPath)
{
    int i = 0;
    for (const std::string &text : pass_texts()) {
        run_all("pass text " + std::to_string(i), text, 100000, 100);
        run_all("pass text " + std::to_string(i++), text, 100000, 60);
    }
    i = 0;
    for (const std::string &text : room_texts())
        run_all("room text " + std::to_string(i++), text, 100000, 100, kRoomReadings);
    i = 0;
    for (const std::string &text : edge_texts())
        run_all("edge text " + std::to_string(i++), text, 100000, 100);
    for (const char *name : {"canada.json", "citm_catalog.json", "twitter.json"}) {
        std::string text = read_file(fs::path(TARN_SOURCE_DIR) / "bench" / "data" / name);
        for (const Reading &r : {kReadings[0], kReadings[1]}) {
            Lockstep step(text, r, std::string(name) + ", scalars left, block " + std::to_string(r.block));
            step.leave_share = 100;
            step.walk(13, r.block == 600 ? 200000 : SIZE_MAX);
            EXPECT_FALSE(step.diverged) << step.failure;
        }
    }
}

TEST(UsualSteps, ConformanceSuiteAsTheGeneralPath)
{
    for (const auto &entry : fs::directory_iterator(kData / "JSONTestSuite" / "test_parsing"))
        run_all(entry.path().filename().string(), read_file(entry.path()), 100000);
}

TEST(UsualSteps, CorpusAsTheGeneralPath)
{
    for (const char *name : {"canada.json", "citm_catalog.json", "twitter.json"}) {
        std::string text = read_file(fs::path(TARN_SOURCE_DIR) / "bench" / "data" / name);
        ASSERT_FALSE(text.empty()) << name;
        Lockstep step(text, kReadings[0], name);
        step.walk(7, SIZE_MAX);
        EXPECT_FALSE(step.diverged) << step.failure;
        Lockstep small(text, kReadings[1], std::string(name) + " in a 600-byte block");
        small.walk(11, 200000);
        EXPECT_FALSE(small.diverged) << small.failure;
    }
}

} // namespace
